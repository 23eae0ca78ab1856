/*
 * Checks the pool for file work: settling and destroying drop queued jobs but wait for running
 * ones, and a throwing job leaves the pool working. Gate lets a test hold jobs at a known point,
 * so the order of events does not depend on sleeps, and Token counts the jobs that were destroyed.
 */
#include "vantrel/app/store/IoJobs.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace orvello::vantrel
{
namespace
{

using namespace std::chrono_literals;
// A limit for a broken run, not a delay: the waits end as soon as their condition holds.
constexpr auto generous = 60s;

// A gate that jobs wait on and report through, with generous time-outs instead of sleeps.
class Gate
{
public:
    void arrive()
    {
        const std::lock_guard<std::mutex> held(lock);
        ++arrived;
        changed.notify_all();
    }
    // Returns false if fewer than count arrivals came in time. Arrivals add up over the life of
    // the gate, so a second round waits for the total.
    bool waitArrived(int count)
    {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, generous, [&] { return arrived >= count; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> held(lock);
        opened = true;
        changed.notify_all();
    }
    // Returns after the time-out as well, so a failed test does not leave a job stuck for good.
    void waitOpen()
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait_for(held, generous, [&] { return opened; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int arrived = 0;
    bool opened = false;
};

// Counts the destruction of the job objects that carry it.
struct Token
{
    // Jobs hold their token through a shared_ptr, so copying a job does not count it twice.
    std::atomic<int>* destroyed;
    explicit Token(std::atomic<int>* counter) : destroyed(counter) {}
    ~Token() { ++*destroyed; }
};

THREADED_TEST(IoJobs, SettleDropsWhatHasNotStartedAndWaitsForTheRest)
{
    IoJobs jobs(IoJobs::platform());
    EXPECT_TRUE(jobs.settle(0)) << "nothing queued or running";

    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    // These two occupy the pool's threads, so the three jobs added next stay queued.
    for (int i = 0; i < 2; ++i)
        jobs.addJob([&] { gate.arrive(); gate.waitOpen(); ++ran; });
    ASSERT_TRUE(gate.waitArrived(2));
    for (int i = 0; i < 3; ++i)
        jobs.addJob([&, token = std::make_shared<Token>(&dropped)] { ++ran; });

    // With no time to wait the answer is false, since two jobs still run, but the queue is emptied
    // already.
    EXPECT_FALSE(jobs.settle(0));
    EXPECT_EQ(dropped.load(), 3) << "the queued jobs are destroyed at once";
    gate.open();
    EXPECT_TRUE(jobs.settle(60000));
    EXPECT_EQ(ran.load(), 2);

    Gate after;
    jobs.addJob([&] { after.arrive(); });
    EXPECT_TRUE(after.waitArrived(1)) << "the pool takes work after settling";
}

THREADED_TEST(IoJobs, AFailingJobDoesNotStopThePool)
{
    IoJobs jobs(IoJobs::platform());
    Gate gate;
    jobs.addJob([] { throw std::runtime_error("disk full"); });
    // An int is no std::exception, so catching that type alone would not be enough.
    jobs.addJob([] { throw 42; });
    for (int i = 0; i < 4; ++i)
        jobs.addJob([&] { gate.arrive(); });
    EXPECT_TRUE(gate.waitArrived(4));
}

THREADED_TEST(IoJobs, DestroyingWaitsForTheRunningJobAndDropsTheQueued)
{
    Gate gate;
    std::atomic<bool> finished{false};
    std::atomic<int> dropped{0};
    {
        IoJobs jobs(IoJobs::platform());
        jobs.addJob([&] { gate.arrive(); gate.waitOpen(); finished = true; });
        // Waiting after each job makes sure it is running, not queued, when the pool is destroyed.
        ASSERT_TRUE(gate.waitArrived(1));
        jobs.addJob([&] { gate.arrive(); gate.waitOpen(); });
        ASSERT_TRUE(gate.waitArrived(2));
        jobs.addJob([token = std::make_shared<Token>(&dropped)] {});
        jobs.addJob([token = std::make_shared<Token>(&dropped)] {});
        // Opened before the scope ends, because the destructor waits for both running jobs.
        gate.open();
    }
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(dropped.load(), 2);
}

THREADED_TEST(IoJobs, AJobOutlastingTheDrainRunsToItsEnd)
{
    Gate started;
    Gate release;
    // Shared with the job, which outlives the pool object and still writes to it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto jobs = std::make_unique<IoJobs>(IoJobs::platform());
    jobs->addJob([&, finished] {
        started.arrive();
        release.waitOpen();
        *finished = true;
        // The second arrival comes after the flag is set, so whoever has waited for it sees the
        // flag as true.
        started.arrive();
    });
    ASSERT_TRUE(started.waitArrived(1));
    const auto before = std::chrono::steady_clock::now();
    jobs.reset();
    // The bound is 100 ms below the 10 s, to allow for small differences in timing.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 9900ms) << "the owner waited its 10 s";
    EXPECT_FALSE(finished->load()) << "the job was not cut short";
    release.open();
    EXPECT_TRUE(started.waitArrived(2));
    EXPECT_TRUE(finished->load());
}

} // namespace
} // namespace orvello::vantrel
