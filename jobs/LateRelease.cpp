/*
 * Moves the freeing of large sources off the caller's thread. releaseLater weighs the source and,
 * if it is big enough, queues a closure that owns a share of it; the one Releaser thread runs the
 * closures in turn. A closure that holds the last share gives the sample pages back in small steps
 * first, so that the free that follows has little left to return.
 */
#include "jobs/LateRelease.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvello::vantrel {

namespace {

class Releaser
{
public:
    ~Releaser()
    {
        {
            // loop leaves only once the queue is empty, so the join below waits until the queued
            // releases have run.
            const std::lock_guard lock(mutex);
            ending = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    void add(std::function<void()> release)
    {
        {
            const std::lock_guard lock(mutex);
            if (!thread.joinable()) {
                try {
                    thread = std::thread([this] { loop(); });
                } catch (const std::system_error&) {
                    return; // let go here, as `release` goes
                }
            }
            queue.push_back(std::move(release));
        }
        wake.notify_one();
    }

private:
    void loop()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return ending || !queue.empty(); });
            if (queue.empty())
                return;
            std::function<void()> next = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            // Run and destroyed with the lock dropped: a long release, or the free as the closure
            // dies, would otherwise block add.
            next();
            next = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool ending = false;
    std::thread thread;
};

Releaser& releaser()
{
    static Releaser one;
    return one;
}

/** Gives back the whole pages of `bytes` at `at`, a few megabytes at a time: one large unmapping
    holds the process's memory map for all of its pages at once. */
void givePagesBack(const void* at, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (page == 0 || at == nullptr)
        return;
    constexpr std::uintptr_t kStep = std::uintptr_t(4) << 20;
    // Rounded inwards, since the edge pages may hold other data. With 4096-byte pages, 10000 bytes
    // at 5000 run to 15000, so just 8192 to 12288 is given back.
    const auto from = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(at) + bytes) / page * page;
    for (auto p = from; p < to; p += kStep)
        ::madvise(reinterpret_cast<void*>(p), static_cast<std::size_t>(std::min(kStep, to - p)), MADV_DONTNEED);
}

} // namespace

void releaseLater(std::shared_ptr<const SourceAudio> source)
{
    if (source == nullptr)
        return;
    std::size_t bytes = 0;
    for (const auto& channel : source->channels)
        bytes += channel.size() * sizeof(float);
    if (bytes < kLateReleaseBytes)
        return;
    // `mutable` lets the closure reset its own share.
    releaser().add([source = std::move(source)]() mutable {
        // Held by nobody else, its samples are never read again.
        if (source.use_count() == 1)
            for (const auto& channel : source->channels)
                givePagesBack(channel.data(), channel.size() * sizeof(float));
        source.reset();
    });
}

} // namespace orvello::vantrel
