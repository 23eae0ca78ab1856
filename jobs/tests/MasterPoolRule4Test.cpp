/*
 * Runs real masters of a short synthetic programme through a two-worker pool and checks what the
 * pool tells about them. One test lets a damage stop search for gentler masters. The other makes a
 * master at a fixed drive, then builds a knee fit from its take record, loudness and damage score.
 * In both, an observer stores each result under its mutex, and the test blocks until the closing
 * call arrives before it reads them.
 */
#include "jobs/MasterPool.h"
#include "jobs/tests/HitsInNoise.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace orvello::vantrel {
namespace {

/** Three seconds of stereo 44.1 kHz (two in the race run's short programme): a bass and a lead
    over noise hits, about -20 LUFS. */
std::shared_ptr<const SourceAudio> song()
{
    return hitsInNoise(testing::shortProgramme() ? 2 : 3, "song.wav");
}

/** Keeps what a master or a fit told, and waits for a call. */
struct Seen final : MasterObserver
{
    void progress(const MasterProgress&) override {}
    void mastered(MasterResult r) override { add("mastered", [&] { first = std::move(r); }); }
    void settled(SettledResult) override { add("settled", [] {}); }
    void damaged(DamageResult r) override { add("damaged", [&] { damage = std::move(r); }); }
    void stopped(StopResult r) override { add("stopped", [&] { stop = std::move(r); }); }
    void fitted(FitResult r) override { add("fitted", [&] { fit = std::move(r); }); }
    // The text becomes part of the call's name, so a wait for another call is not cut short by a
    // failure: it runs until its patience ends.
    void failed(std::string text, FailReason) override { add("failed " + text, [] {}); }

    // Stores the result before the call's name, both under one lock, so whoever finds the name in
    // calls also finds the result it stands for.
    template <typename F> void add(std::string call, F keep)
    {
        {
            const std::lock_guard lock(mutex);
            keep();
            calls.push_back(std::move(call));
        }
        changed.notify_all();
    }

    // Looks through the calls already recorded as well as new ones, so a call that came before the
    // wait still counts. The name must match in full; false means the time ran out.
    bool await(const std::string& call)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, testing::patience(std::chrono::minutes(5)),
                                [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }

    // Takes no lock, as failures() does: the caller must hold the mutex, which is not recursive,
    // so locking it again here would be an error.
    int count(const std::string& call) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    /** Every call that told a failure. */
    std::vector<std::string> failures() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("failed", 0) == 0)
                out.push_back(c);
        return out;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    // Each result stays empty until its call arrives, and a repeated call replaces it.
    std::optional<MasterResult> first;
    std::optional<DamageResult> damage;
    std::optional<StopResult> stop;
    std::optional<FitResult> fit;
};

THREADED_TEST(MasterPoolRule4, ADamageStopSearchesUnderLowerCeilingsFromARealRule4Master)
{
    // Declared outside the pool's scope so that it can be read after the pool is destroyed and its
    // workers have ended; a second "stopped" would be in the count by then.
    auto seen = std::make_shared<Seen>();
    {
        MasterPool pool(2);
        MasterOrder order;
        order.target = "curve4Dense";
        // No master is that clean: every try is over, and the search walks down its bracket.
        order.damageMax = 0.0;
        pool.enqueue(song(), order, seen);
        ASSERT_TRUE(seen->await("stopped")) << "the damage stop did not end";
    }
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->count("stopped"), 1);
    EXPECT_TRUE(seen->failures().empty());
    ASSERT_TRUE(seen->first.has_value());
    ASSERT_TRUE(seen->first->rule4.has_value());

    // Has a value here, since "stopped" is recorded only after its result is stored.
    const StopResult& stop = *seen->stop;
    // The lines about the tries are read from the gentler master's log when one was kept,
    // otherwise from the stop's own.
    const std::vector<LogLine>& log = stop.kept >= 1 && stop.master ? stop.master->log : stop.log;
    std::vector<std::string> tries;
    for (const LogLine& l : log)
        if (l.text.rfind("Damage stop, try ", 0) == 0)
            tries.push_back(l.text);
    ASSERT_GE(tries.size(), 2u) << "a gentler master was made";
    EXPECT_EQ(tries[0].rfind("Damage stop, try 0: ", 0), 0u);
    // Starts at 1 because try 0 is checked by its prefix alone; only the later tries must name a
    // ceiling.
    for (std::size_t i = 1; i < tries.size(); ++i) {
        SCOPED_TRACE(tries[i]);
        EXPECT_NE(tries[i].find(" ceiling, damage "), std::string::npos) << "made under a lower ceiling";
    }
    if (stop.kept >= 1) {
        ASSERT_TRUE(stop.master.has_value());
        EXPECT_LT(stop.master->integratedLufs, seen->first->integratedLufs) << "a gentler master is quieter";
    }
}

THREADED_TEST(MasterPoolRule4, AKneeFitStartsFromARealRule4MastersDriveAndDamage)
{
    // One source object serves both the master and the fit, because the pool shares a measurement
    // by object, not by audio content.
    const auto source = song();
    MasterPool pool(2);
    MasterOrder order;
    order.target = "curve4Dense";
    order.driveDb = 3.0; // a fixed drive: no damage stop, and three gentler drives to try
    auto chosen = std::make_shared<Seen>();
    pool.enqueue(source, order, chosen);
    // Grading follows the master, so once "damaged" is seen the mastered result is stored too.
    ASSERT_TRUE(chosen->await("damaged"));
    FitOrder fit;
    {
        const std::lock_guard lock(chosen->mutex);
        EXPECT_TRUE(chosen->failures().empty());
        ASSERT_TRUE(chosen->first.has_value());
        ASSERT_TRUE(chosen->first->rule4.has_value()) << "the fit starts from this record";
        ASSERT_TRUE(chosen->damage.has_value() && chosen->damage->score.has_value());
        fit.order = order;
        fit.take = *chosen->first->rule4;
        fit.lufs = chosen->first->integratedLufs;
        fit.odg = chosen->damage->score->odg;
    }
    EXPECT_EQ(fit.take.driveDb, 3.0);
    EXPECT_TRUE(fit.take.fixedDrive);
    EXPECT_NEAR(fit.take.startLufs, -14.0, 1e-6);

    // A fresh observer keeps the first master's calls out of the fit's counts.
    auto seen = std::make_shared<Seen>();
    pool.fit(source, fit, seen);
    ASSERT_TRUE(seen->await("fitted"));
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->count("fitted"), 1);
    EXPECT_TRUE(seen->failures().empty());
    const FitResult& r = *seen->fit;
    ASSERT_GE(r.points.size(), 2u) << "gentler masters were made";
    int chosenPoints = 0;
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        const FitPoint& p = r.points[i];
        SCOPED_TRACE(p.drive);
        // Strictly ascending, so two points at the same drive fail too.
        if (i > 0)
            EXPECT_GT(p.drive, r.points[i - 1].drive) << "points ascend by drive";
        EXPECT_TRUE(std::isfinite(p.lufs));
        EXPECT_TRUE(std::isfinite(p.damage));
        // A made of 0 marks the master the fit was given. Its drive and loudness are compared
        // exactly, as they must come back unchanged, while the other points must lie below 3.0.
        // With the ascending order, that puts the given master last.
        if (p.made == 0) {
            ++chosenPoints;
            EXPECT_EQ(p.drive, 3.0);
            EXPECT_EQ(p.lufs, fit.lufs);
        } else {
            EXPECT_LT(p.drive, 3.0);
        }
    }
    EXPECT_EQ(chosenPoints, 1);
    EXPECT_GE(r.kept, 0);
    // Together with the check above, this keeps kept a valid index into points: with four points,
    // 0 to 3.
    EXPECT_LT(r.kept, static_cast<std::int32_t>(r.points.size()));
}

} // namespace
} // namespace orvello::vantrel
