#include "core/session/Session.h"
#include "jobs/MeasuredSource.h"
#include "jobs/SourceLoad.h"
#include "jobs/tests/Patience.h"
#include "core/session/tests/MeasuredTone.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace orvello::vantrel;
using korvane::session::AnswerCode;
using korvane::session::Session;
using korvane::session::SessionState;
using orvello::vantrel::testing::patience;
using korvane::session::SourceAnalysis;
using namespace std::chrono_literals;

// Two seconds of a stereo 48 kHz tone, declared as a 24-bit file.
std::shared_ptr<const SourceAudio> tone()
{
    auto source = std::make_shared<SourceAudio>();
    source->channels.assign(2, std::vector<float>(96000));
    for (std::size_t i = 0; i < 96000; ++i)
    {
        source->channels[0][i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
        source->channels[1][i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 500.0 * double(i) / 48000.0));
    }
    source->sampleRate = 48000;
    source->bits = 24;
    source->name = "tone.wav";
    return source;
}

// Counts calls and lets the test wait for a number of them, with a generous timeout.
class Calls
{
public:
    void add()
    {
        {
            const std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool reach(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, patience(60s), [&] { return count_ >= n; });
    }
    int count() const
    {
        const std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

THREADED_TEST(MeasuredSource, OneMeasurementIsSharedByEveryWaitingJobAndAdopted)
{
    const auto measured = std::make_shared<MeasuredSource>(tone());
    EXPECT_FALSE(measured->done());
    EXPECT_EQ(measured->fraction(), 0.0);

    const std::atomic<bool> never{false};
    Calls waiting;
    std::vector<std::future<MeasuredSource::Analysis>> jobs;
    for (int i = 0; i < 2; ++i)
        jobs.push_back(std::async(std::launch::async, [&] {
            bool first = true;
            return measured->await(never, [&](double fraction) {
                EXPECT_GE(fraction, 0.0);
                EXPECT_LE(fraction, 1.0);
                if (std::exchange(first, false))
                    waiting.add();
            });
        }));
    // Both jobs wait before the measurement starts.
    ASSERT_TRUE(waiting.reach(2));

    std::vector<double> fractions;
    std::thread worker([&] { measured->measure(never, [&](double f) { fractions.push_back(f); }); });
    worker.join();

    ASSERT_EQ(jobs[0].wait_for(patience(60s)), std::future_status::ready);
    ASSERT_EQ(jobs[1].wait_for(patience(60s)), std::future_status::ready);
    const MeasuredSource::Analysis a = jobs[0].get();
    const MeasuredSource::Analysis b = jobs[1].get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_TRUE(measured->done());
    EXPECT_EQ(a->bitDepth(), 24);

    ASSERT_FALSE(fractions.empty());
    for (const double f : fractions)
    {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    EXPECT_EQ(measured->fraction(), fractions.back());

    // A job that comes after the end gets the stored analysis at once, even when cancelled.
    EXPECT_EQ(measured->await(std::atomic<bool>{true}, {}).get(), a.get());

    // A master session of the same source adopts it instead of measuring again.
    std::fesetenv(FE_DFL_ENV);
    const std::unique_ptr<Session> master = Session::create().session;
    ASSERT_NE(master, nullptr);
    const SourceLoad load(*measured->source());
    ASSERT_EQ(master->loadAnalysed(load.command(1), a.get()).code, AnswerCode::Accepted);
    EXPECT_EQ(master->state(), codeOf(SessionState::Measured));
    EXPECT_EQ(master->sharedAnalysis(), a.get());
}

TEST(MeasuredSource, EveryFailureEndsDoneWithoutAnAnalysis)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<const SourceAudio> source;
        bool cancelled;
        int cancelAfter; ///< progress calls of the measurement before cancel is raised; 0: never
    };
    auto silentMono = std::make_shared<SourceAudio>();
    silentMono->channels.assign(1, {});
    silentMono->sampleRate = 48000;
    const Case cases[] = {
        {"no channels", std::make_shared<SourceAudio>(SourceAudio{{}, 48000, 16, "none.wav"}), false, 0},
        {"no frames", silentMono, false, 0},
        {"no source", nullptr, false, 0},
        {"cancelled before", tone(), true, 0},
        {"cancelled while measuring", tone(), false, 3},
    };
    for (const Case& c : cases)
    {
        MeasuredSource measured(c.source);
        std::atomic<bool> cancel{c.cancelled};
        int calls = 0;
        measured.measure(cancel, [&](double) {
            if (++calls == c.cancelAfter)
                cancel.store(true);
        });
        EXPECT_TRUE(measured.done()) << c.name;
        EXPECT_EQ(measured.await(std::atomic<bool>{false}, {}), nullptr) << c.name;
        if (c.cancelAfter != 0)
            EXPECT_EQ(calls, c.cancelAfter) << c.name;
    }
}

THREADED_TEST(MeasuredSource, ACancelledAwaitEndsEmptyWithinOneSlice)
{
    const auto measured = std::make_shared<MeasuredSource>(tone());

    // Cancelled before it waits: answers at once, without a progress call.
    int calls = 0;
    EXPECT_EQ(measured->await(std::atomic<bool>{true}, [&](double) { ++calls; }), nullptr);
    EXPECT_EQ(calls, 0);

    // Raised during the third look at progress: that slice is the last one.
    std::atomic<bool> cancel{false};
    calls = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(measured->await(cancel,
                              [&](double f) {
                                  EXPECT_EQ(f, 0.0);
                                  if (++calls == 3)
                                      cancel.store(true);
                              }),
              nullptr);
    EXPECT_EQ(calls, 3);
    // Three slices of 50 ms, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, patience(30s));

    // The measurement goes on for the jobs that still wait, and wakes them when it ends.
    const std::atomic<bool> never{false};
    Calls waiting;
    auto job = std::async(std::launch::async, [&] {
        bool first = true;
        return measured->await(never, [&](double) {
            if (std::exchange(first, false))
                waiting.add();
        });
    });
    ASSERT_TRUE(waiting.reach(1));
    EXPECT_FALSE(measured->done());
    const auto analysis = std::make_shared<const SourceAnalysis>();
    measured->finish(analysis);
    ASSERT_EQ(job.wait_for(patience(60s)), std::future_status::ready);
    EXPECT_EQ(job.get().get(), analysis.get());

    // Only the first end counts.
    measured->finish(nullptr);
    EXPECT_EQ(measured->await(never, {}).get(), analysis.get());
}

// A few seconds of a stereo 44.1 kHz programme: tones beating over noise.
std::shared_ptr<const SourceAudio> programme(double seconds)
{
    auto source = std::make_shared<SourceAudio>();
    const auto frames = static_cast<std::size_t>(seconds * 44100.0);
    source->channels.assign(2, std::vector<float>(frames));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < 2; ++c)
        {
            noise = noise * 1664525u + 1013904223u;
            const double beat = (i % 22050) < 2205 ? 1.0 : 0.3;
            const double tone = std::sin(2.0 * M_PI * (110.0 + 55.0 * double(c)) * double(i) / 44100.0);
            source->channels[c][i] =
                static_cast<float>(0.4 * tone * beat + 0.1 * (double(noise >> 8) / 8388608.0 - 1.0));
        }
    source->sampleRate = 44100;
    source->bits = 16;
    source->name = "programme.wav";
    return source;
}

// Threads that run the tasks a measurement spreads: `threads` of them, or none, in which case
// the tasks wait until the helpers are closed and then run late.
class Helpers
{
public:
    explicit Helpers(int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    ~Helpers() { close(); }

    MeasuredSource::Spread spread()
    {
        return [this](std::function<void()> task) {
            {
                const std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
                ++given_;
            }
            wake_.notify_one();
        };
    }

    /** Runs what is left (on this thread when there are no helper threads), then joins. */
    void close()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
        for (auto& task : tasks_)
            task();
        tasks_.clear();
    }

    int given() const
    {
        const std::lock_guard lock(mutex_);
        return given_;
    }

private:
    void serve()
    {
        for (;;)
        {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.erase(tasks_.begin());
            }
            task();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool closing_ = false;
    int given_ = 0;
};

THREADED_TEST(MeasuredSource, AnalysersSpreadOverAnyNumberOfThreadsGiveTheSameAnalysis)
{
    const auto source = programme(8.0);
    const std::atomic<bool> never{false};
    MeasuredSource alone(source);
    alone.measure(never, {});
    const MeasuredSource::Analysis own = alone.await(never, {});
    ASSERT_NE(own, nullptr);

    for (const int threads : {0, 1, 7})
    {
        Helpers helpers(threads);
        MeasuredSource spread(source);
        std::vector<double> fractions;
        spread.measure(never, [&](double f) { fractions.push_back(f); }, helpers.spread());
        helpers.close();
        // A task per unit.
        EXPECT_EQ(helpers.given(), static_cast<int>(korvane::session::SourceAnalyserUnits::kUnits)) << threads;
        const MeasuredSource::Analysis analysis = spread.await(never, {});
        ASSERT_NE(analysis, nullptr) << threads;
        EXPECT_EQ(korvane::session::tests::resultBits(analysis->results()),
                  korvane::session::tests::resultBits(own->results()))
            << threads;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(analysis->measurementPhase().fraction),
                  std::bit_cast<std::uint64_t>(own->measurementPhase().fraction));
        // The fraction rises through the analysers, never falls, and ends at 1.
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << threads;
        EXPECT_GT(std::count_if(fractions.begin(), fractions.end(), [](double f) { return f > 0.2 && f < 0.9; }), 3)
            << threads;
        EXPECT_EQ(fractions.back(), 1.0) << threads;
    }
}

THREADED_TEST(MeasuredSource, ACancelWhileTheAnalysersRunStopsEveryUnitAndLeavesNoAnalysis)
{
    const auto source = programme(20.0);
    // The analysers run as units from the start: a cancel within the first stage's share stops
    // them beside it, one past it while they run alone.
    for (const double at : {0.05, 0.3})
        for (const int threads : {0, 3})
        {
            Helpers helpers(threads);
            MeasuredSource measured(source);
            std::atomic<bool> cancel{false};
            double last = 0.0;
            measured.measure(cancel,
                             [&](double f) {
                                 last = f;
                                 if (f > at)
                                     cancel.store(true);
                             },
                             helpers.spread());
            EXPECT_TRUE(measured.done()) << threads;
            EXPECT_EQ(measured.await(std::atomic<bool>{false}, {}), nullptr) << threads;
            EXPECT_TRUE(cancel.load()) << threads;
            EXPECT_LT(last, 0.9) << threads;
            EXPECT_LT(measured.fraction(), 0.9) << threads;
            // Late helpers find nothing left to run and end at once.
            helpers.close();
            EXPECT_LT(measured.fraction(), 0.9) << threads;
        }
}

} // namespace
