#include "jobs/MasterPool.h"

#include <gtest/gtest.h>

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

/** Three seconds of stereo 44.1 kHz: a bass and a lead over noise hits, about -20 LUFS. */
std::shared_ptr<const SourceAudio> song()
{
    constexpr double kRate = 44100;
    const auto frames = static_cast<std::size_t>(3 * kRate);
    auto s = std::make_shared<SourceAudio>();
    s->sampleRate = kRate;
    s->bits = 24;
    s->name = "song.wav";
    s->channels.assign(2, std::vector<float>(frames));
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double hit = std::exp(-std::fmod(t, 0.375) * 24.0);
        for (std::size_t c = 0; c < 2; ++c)
            s->channels[c][i] = static_cast<float>(0.14 * std::sin(2 * M_PI * 73.4 * t) +
                                                   0.06 * std::sin(2 * M_PI * (587.3 + 3.0 * c) * t) +
                                                   0.15 * hit * noise(rng));
    }
    return s;
}

/** Waits for the end of a damage stop. */
struct StopSeen final : MasterObserver
{
    void progress(const MasterProgress&) override {}
    void mastered(MasterResult r) override { add("mastered", [&] { first = std::move(r); }); }
    void settled(SettledResult) override { add("settled", [] {}); }
    void damaged(DamageResult) override { add("damaged", [] {}); }
    void stopped(StopResult r) override { add("stopped", [&] { stop = std::move(r); }); }
    void failed(std::string text, FailReason) override { add("failed " + text, [] {}); }

    template <typename F> void add(std::string call, F keep)
    {
        {
            const std::lock_guard lock(mutex);
            keep();
            calls.push_back(std::move(call));
        }
        changed.notify_all();
    }

    bool awaitStop()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::minutes(5), [&] { return stop.has_value(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::optional<MasterResult> first;
    std::optional<StopResult> stop;
};

TEST(MasterPoolRule4, ADamageStopSearchesUnderLowerCeilingsFromARealRule4Master)
{
    auto seen = std::make_shared<StopSeen>();
    {
        MasterPool pool(2);
        MasterOrder order;
        order.target = "curve4Dense";
        // No master is that clean: every try is over, and the search walks down its bracket.
        order.damageMax = 0.0;
        pool.enqueue(song(), order, seen);
        ASSERT_TRUE(seen->awaitStop()) << "the damage stop did not end";
    }
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(std::count(seen->calls.begin(), seen->calls.end(), "stopped"), 1);
    for (const std::string& c : seen->calls)
        EXPECT_EQ(c.rfind("failed", 0), std::string::npos) << c;
    ASSERT_TRUE(seen->first.has_value());
    ASSERT_TRUE(seen->first->rule4.has_value());

    const StopResult& stop = *seen->stop;
    const std::vector<LogLine>& log = stop.kept >= 1 && stop.master ? stop.master->log : stop.log;
    std::vector<std::string> tries;
    for (const LogLine& l : log)
        if (l.text.rfind("Damage stop, try ", 0) == 0)
            tries.push_back(l.text);
    ASSERT_GE(tries.size(), 2u) << "a gentler master was made";
    EXPECT_EQ(tries[0].rfind("Damage stop, try 0: ", 0), 0u);
    for (std::size_t i = 1; i < tries.size(); ++i) {
        SCOPED_TRACE(tries[i]);
        EXPECT_NE(tries[i].find(" ceiling, damage "), std::string::npos) << "made under a lower ceiling";
    }
    if (stop.kept >= 1) {
        ASSERT_TRUE(stop.master.has_value());
        EXPECT_LT(stop.master->integratedLufs, seen->first->integratedLufs) << "a gentler master is quieter";
    }
}

} // namespace
} // namespace orvello::vantrel
