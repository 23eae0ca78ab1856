#include "core/session/Session.h"
#include "core/session/SourceAnalyserUnits.h"
#include "core/session/tests/MeasuredTone.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::tests::resultBits;

// A generated source: a tone over noise at `level` (0 for silence), of `seconds` at 48 kHz.
struct Fixture
{
    const char* name;
    std::uint32_t channels;
    double seconds;
    double level;
};

struct Audio
{
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;

    explicit Audio(const Fixture& f)
    {
        const auto frames = static_cast<std::size_t>(f.seconds * 48000.0);
        std::mt19937 noise(7);
        std::uniform_real_distribution<float> spread(-1.0f, 1.0f);
        data.assign(f.channels, std::vector<float>(frames));
        for (std::uint32_t c = 0; c < f.channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
            {
                const double tone = std::sin(2.0 * M_PI * (220.0 + 110.0 * c) * double(i) / 48000.0);
                // A beat every half second gives the tempo detector onsets.
                const double beat = (i % 24000) < 2400 ? 1.0 : 0.3;
                data[c][i] = static_cast<float>(f.level * (0.5 * tone * beat + 0.2 * spread(noise)));
            }
        for (const auto& channel : data)
            pointers.push_back(channel.data());
    }

    std::unique_ptr<Session> loaded(bool apart) const
    {
        std::unique_ptr<Session> s = Session::create().session;
        s->measureOnly();
        if (apart)
            s->measureApart();
        command::Load l;
        l.id = 1;
        l.pcm = {pointers.data(), static_cast<std::uint32_t>(data.size()), data[0].size(), 48000};
        l.name = "fixture.wav";
        l.fileRate = 48000;
        l.fromFile = 1;
        l.bitDepth = 24;
        EXPECT_EQ(s->apply(l).code, AnswerCode::Accepted);
        return s;
    }
};

// What a measurement leaves and tells: every result, the last progress record, and every event
// but the progress ones (analyser events, sentences) in order.
struct Outcome
{
    std::vector<std::uint64_t> results;
    std::vector<std::uint64_t> phase;
    std::vector<std::uint64_t> events;
    bool usedUnits = false;
};

void record(const Session& s, Outcome& out)
{
    for (const Notification& n : s.events())
    {
        if (n.kind == NotificationKind::progress)
            continue;
        out.events.insert(out.events.end(), {static_cast<std::uint64_t>(n.kind), n.fact.fact.id, n.revision});
        if (n.kind == NotificationKind::analyzer)
            out.events.insert(out.events.end(),
                              {static_cast<std::uint64_t>(n.result.analyzer), n.result.status,
                               static_cast<std::uint64_t>(n.result.reason), n.result.key,
                               static_cast<std::uint64_t>(n.result.frames), static_cast<std::uint64_t>(n.result.total),
                               static_cast<std::uint64_t>(n.result.done), n.result.complete});
    }
}

// Measures to the end; with units, steps them in `order` (each unit a step at a time, round
// robin over the order) before handing them back.
Outcome measure(const Audio& audio, bool apart, const std::vector<std::size_t>& order = {})
{
    Outcome out;
    std::unique_ptr<Session> s = audio.loaded(apart);
    for (int guard = 0; guard < 1000000; ++guard)
    {
        if (std::unique_ptr<SourceAnalyserUnits> units = s->analyserUnits())
        {
            out.usedUnits = true;
            bool all = false;
            while (!all)
            {
                all = true;
                for (const std::size_t i : order)
                    all = units->step(i) && all;
            }
            EXPECT_TRUE(s->adoptAnalyserUnits(std::move(units)));
            continue;
        }
        const StepReport report = s->step(16);
        record(*s, out);
        if (report.idle)
            break;
    }
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    std::unique_ptr<SourceAnalysis> analysis = s->sourceAnalysis();
    EXPECT_NE(analysis, nullptr);
    if (!analysis)
        return out;
    out.results = resultBits(analysis->results());
    const Phase& p = analysis->measurementPhase();
    out.phase = {static_cast<std::uint64_t>(p.kind), std::bit_cast<std::uint64_t>(p.fraction), p.step, p.steps,
                 analysis->measurementStage()};
    return out;
}

TEST(SourceAnalyserUnits, UnitsSteppedInAnyOrderLeaveTheResultsAndEventsOfTheSessionsOwnStage)
{
    const Fixture fixtures[] = {
        {"stereo music", 2, 6.0, 0.5},
        {"mono music", 1, 4.0, 0.5},
        {"quiet stereo", 2, 3.0, 0.01},
        {"too short for tempo", 2, 1.0, 0.5},
    };
    // The crest's channel banks are units 0 and 1, its own unit 9; the low-end trio's spectral
    // unit 2 and its pair 3, either of which may be fed first and close the pair.
    const std::vector<std::vector<std::size_t>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
        {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {3, 9, 0, 6, 1, 5, 2, 4, 8, 7},
        {2, 1, 3, 4, 5, 6, 7, 8, 9, 0},
        {1, 3, 4, 5, 6, 7, 8, 2, 9, 0},
    };
    for (const Fixture& f : fixtures)
    {
        const Audio audio(f);
        const Outcome own = measure(audio, false);
        EXPECT_FALSE(own.usedUnits) << f.name;
        ASSERT_FALSE(own.results.empty()) << f.name;
        for (const auto& order : orders)
        {
            const Outcome apart = measure(audio, true, order);
            EXPECT_TRUE(apart.usedUnits) << f.name;
            EXPECT_EQ(apart.results, own.results) << f.name;
            EXPECT_EQ(apart.phase, own.phase) << f.name;
            EXPECT_EQ(apart.events, own.events) << f.name;
        }
    }
}

// Measures to the end with the units stepped on `threads` threads, each taking the next unit
// nobody has taken and stepping it to its end; with `handBack`, a thread hands its unit back
// after that many steps (as a worker that must leave does) and takes the next, the handed-back
// units taken again in turn.
Outcome measureOnThreads(const Audio& audio, int threads, int handBack)
{
    Outcome out;
    std::unique_ptr<Session> s = audio.loaded(true);
    for (int guard = 0; guard < 1000000; ++guard)
    {
        if (std::unique_ptr<SourceAnalyserUnits> units = s->analyserUnits())
        {
            out.usedUnits = true;
            std::mutex mutex;
            std::deque<std::size_t> queue;
            for (std::size_t i = 0; i < units->count(); ++i)
                queue.push_back(i);
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&] {
                    for (;;)
                    {
                        std::size_t i = 0;
                        {
                            const std::lock_guard lock(mutex);
                            if (queue.empty())
                                return;
                            i = queue.front();
                            queue.pop_front();
                        }
                        bool done = false;
                        for (int n = 0; !done && (handBack == 0 || n < handBack); ++n)
                            done = units->step(i);
                        if (!done)
                        {
                            const std::lock_guard lock(mutex);
                            queue.push_back(i);
                        }
                    }
                });
            for (std::thread& t : pool)
                t.join();
            EXPECT_TRUE(s->adoptAnalyserUnits(std::move(units)));
            continue;
        }
        const StepReport report = s->step(16);
        record(*s, out);
        if (report.idle)
            break;
    }
    EXPECT_EQ(s->state(), codeOf(SessionState::Measured));
    std::unique_ptr<SourceAnalysis> analysis = s->sourceAnalysis();
    if (analysis)
        out.results = resultBits(analysis->results());
    return out;
}

THREADED_TEST(SourceAnalyserUnits, UnitsSteppedOnThreadsLeaveTheResultsOfTheSessionsOwnStage)
{
    for (const Fixture& f : {Fixture{"stereo music", 2, 6.0, 0.5}, Fixture{"mono music", 1, 3.0, 0.5}})
    {
        const Audio audio(f);
        const Outcome own = measure(audio, false);
        ASSERT_FALSE(own.results.empty()) << f.name;
        for (const int threads : {1, 3, 9})
            for (const int handBack : {0, 5})
            {
                const Outcome apart = measureOnThreads(audio, threads, handBack);
                EXPECT_TRUE(apart.usedUnits) << f.name;
                EXPECT_EQ(apart.results, own.results) << f.name << ", " << threads << " threads, hand back " << handBack;
                EXPECT_EQ(apart.events, own.events) << f.name << ", " << threads << " threads, hand back " << handBack;
            }
    }
}

TEST(SourceAnalyserUnits, UnitsAreHandedOutOnceAndOnlyWhenEveryOneHasEndedAreTheyTakenBack)
{
    const Audio audio(Fixture{"stereo music", 2, 3.0, 0.5});
    const Outcome own = measure(audio, false);

    // Units that have not all ended are refused; the stage then runs the analysers itself.
    std::unique_ptr<Session> s = audio.loaded(true);
    Outcome alone;
    std::unique_ptr<SourceAnalyserUnits> units;
    for (int guard = 0; guard < 100000 && !units; ++guard)
    {
        units = s->analyserUnits();
        if (!units)
        {
            s->step(16);
            record(*s, alone);
        }
    }
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->count(), 10u);
    EXPECT_EQ(s->analyserUnits(), nullptr);
    double weights = 0.0;
    for (std::size_t i = 0; i < units->count(); ++i)
    {
        weights += units->weight(i);
        EXPECT_EQ(units->fraction(i), 0.0);
    }
    EXPECT_NEAR(weights, 1.0, 1e-12);
    // The band crest's banks first, which carry its feed and no weight; then the other
    // analysers, the heaviest first; the crest's own unit, the heaviest, last.
    const std::size_t crest = units->count() - 1;
    EXPECT_EQ(units->weight(0), 0.0);
    EXPECT_EQ(units->weight(1), 0.0);
    for (std::size_t i = 2; i < crest; ++i)
    {
        EXPECT_GT(units->weight(i), 0.0) << i;
        EXPECT_GE(units->weight(crest), units->weight(i)) << i;
    }
    // A bank makes the crest when it finds it unmade, then feeds its first stretch.
    units->step(0);
    units->step(0);
    EXPECT_GT(units->fraction(0), 0.0);
    EXPECT_LT(units->fraction(0), 1.0);
    EXPECT_FALSE(s->adoptAnalyserUnits(std::move(units)));
    EXPECT_EQ(s->analyserUnits(), nullptr);

    for (int guard = 0; guard < 1000000; ++guard)
    {
        const StepReport report = s->step(16);
        record(*s, alone);
        if (report.idle)
            break;
    }
    ASSERT_EQ(s->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(resultBits(s->sourceAnalysis()->results()), own.results);
    EXPECT_EQ(alone.events, own.events);

    // Nothing to hand out for a session that measures its analysers itself.
    std::unique_ptr<Session> plain = audio.loaded(false);
    for (int guard = 0; guard < 100000 && plain->state() != codeOf(SessionState::Measured); ++guard)
    {
        EXPECT_EQ(plain->analyserUnits(), nullptr);
        plain->step(16);
    }
}

TEST(SourceAnalyserUnits, UnitsGoOutWithTheLoadAndMayComeBackAtAnyTimeBeforeTheStageNeedsThem)
{
    const Audio audio(Fixture{"stereo music", 2, 4.0, 0.5});
    const Outcome own = measure(audio, false);
    ASSERT_FALSE(own.results.empty());

    // Adopted after this many steps of the session; -1: once the stage waits for them.
    for (const int adoptAfter : {0, 3, -1})
    {
        std::unique_ptr<Session> s = audio.loaded(true);
        Outcome apart;
        // The analysers need nothing of the first stage: they go out before it has run.
        ASSERT_EQ(s->state(), codeOf(SessionState::Loaded));
        std::unique_ptr<SourceAnalyserUnits> units = s->analyserUnits();
        ASSERT_NE(units, nullptr) << adoptAfter;
        EXPECT_EQ(s->analyserUnits(), nullptr);
        for (std::size_t i = 0; i < units->count(); ++i)
            while (!units->step(i))
            {
            }
        int steps = 0;
        for (int guard = 0; guard < 1000000 && units; ++guard)
        {
            if (adoptAfter >= 0 ? steps == adoptAfter : s->awaitsAnalyserUnits())
            {
                // Before the -1 case, still in the first stage.
                if (adoptAfter >= 0)
                    EXPECT_EQ(s->state(), codeOf(SessionState::Loaded)) << adoptAfter;
                ASSERT_TRUE(s->adoptAnalyserUnits(std::move(units))) << adoptAfter;
                break;
            }
            s->step(16);
            record(*s, apart);
            ++steps;
        }
        ASSERT_EQ(units, nullptr) << adoptAfter;
        EXPECT_FALSE(s->awaitsAnalyserUnits());
        if (adoptAfter == -1)
        {
            // While it waited, the stage had closed no analyser.
            EXPECT_EQ(s->state(), codeOf(SessionState::FirstStageMeasured));
            EXPECT_GT(steps, 3);
        }
        for (int guard = 0; guard < 1000000; ++guard)
        {
            const StepReport report = s->step(16);
            record(*s, apart);
            if (report.idle)
                break;
        }
        ASSERT_EQ(s->state(), codeOf(SessionState::Measured)) << adoptAfter;
        EXPECT_EQ(resultBits(s->sourceAnalysis()->results()), own.results) << adoptAfter;
        EXPECT_EQ(apart.events, own.events) << adoptAfter;
    }
}

} // namespace
