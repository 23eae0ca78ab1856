#include "vantrel/app/store/IoJobs.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvello::vantrel
{

namespace
{
constexpr int threadCount = 2;
constexpr int drainMs = 10000;
} // namespace

// Shared by the owner and the threads, so that a thread still running a job after the owner
// stopped waiting keeps what it uses.
struct IoJobs::Pool
{
    std::mutex lock;
    std::condition_variable wake;   // a job was queued, or the pool is closing
    std::condition_variable idle;   // a running job ended
    std::deque<std::function<void()>> queued;
    int running = 0;
    bool closing = false;

    void work()
    {
        std::unique_lock<std::mutex> held(lock);
        for (;;)
        {
            wake.wait(held, [this] { return closing || !queued.empty(); });
            if (closing)
                return;
            auto job = std::move(queued.front());
            queued.pop_front();
            ++running;
            held.unlock();
            try
            {
                job();
            }
            catch (const std::exception& error)
            {
                juce::Logger::writeToLog(juce::String("vantrel: a file job failed: ") + error.what());
            }
            catch (...)
            {
                juce::Logger::writeToLog("vantrel: a file job failed");
            }
            job = nullptr;
            held.lock();
            --running;
            idle.notify_all();
        }
    }

    // Drops the queued jobs outside the lock, since destroying one may run arbitrary code.
    void dropQueued(std::unique_lock<std::mutex>& held)
    {
        auto dropped = std::move(queued);
        queued.clear();
        held.unlock();
        dropped.clear();
        held.lock();
    }

    bool waitIdle(std::unique_lock<std::mutex>& held, int ms)
    {
        return idle.wait_for(held, std::chrono::milliseconds(std::max(ms, 0)), [this] { return running == 0; });
    }
};

IoJobs::Mode IoJobs::platform()
{
    return Mode::threadPool;
}

IoJobs::IoJobs(Mode) : pool(std::make_shared<Pool>())
{
    for (int i = 0; i < threadCount; ++i)
        std::thread([shared = pool] { shared->work(); }).detach();
}

IoJobs::~IoJobs()
{
    std::unique_lock<std::mutex> held(pool->lock);
    pool->dropQueued(held);
    pool->closing = true;
    pool->wake.notify_all();
    if (!pool->waitIdle(held, drainMs))
        juce::Logger::writeToLog("vantrel: file work still running after 10 s; it ends on its own");
}

void IoJobs::addJob(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> held(pool->lock);
        pool->queued.push_back(std::move(job));
    }
    pool->wake.notify_one();
}

bool IoJobs::settle(int ms)
{
    std::unique_lock<std::mutex> held(pool->lock);
    pool->dropQueued(held);
    return pool->waitIdle(held, ms) && pool->queued.empty();
}

} // namespace orvello::vantrel
