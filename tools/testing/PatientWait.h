#pragma once

// A wait for another thread that stretches by the time the machine kept the process from running.

#include "tools/testing/Patience.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace orvello::vantrel::testing {

/** Of each of this process's threads by its id, the time it has spent ready to run without a
    processor (the kernel's run delay); empty where the system does not tell it. */
inline std::map<std::string, std::chrono::nanoseconds> runDelays()
{
    std::map<std::string, std::chrono::nanoseconds> delays;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        std::ifstream stat(task.path() / "schedstat");
        unsigned long long ran = 0, waited = 0;
        if (stat >> ran >> waited)
            delays[task.path().filename().string()] =
                std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(waited));
    }
    return delays;
}

/** The longest a thread of this process has stood ready without a processor since `before`. */
inline std::chrono::nanoseconds starvedSince(const std::map<std::string, std::chrono::nanoseconds>& before)
{
    std::chrono::nanoseconds most{0};
    for (const auto& [thread, delay] : runDelays())
    {
        const auto was = before.find(thread);
        most = std::max(most, delay - (was == before.end() ? std::chrono::nanoseconds{0} : was->second));
    }
    return most;
}

/**
    Waits on `changed` (with `lock` held) until `done()` holds, for `usual` of the time the process
    could run: on a loaded machine the time a thread of the process stood ready without a
    processor meanwhile is added to the wait, up to ten times `usual` in all. True once `done()`.
*/
template <typename Done>
bool waitPatiently(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                   std::chrono::milliseconds usual, Done done)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto before = runDelays();
    const auto last = start + 10 * usual;
    auto limit = start + usual;
    while (!done())
    {
        if (changed.wait_until(lock, std::min(limit, last)) != std::cv_status::timeout)
            continue;
        limit = start + usual + std::chrono::duration_cast<Clock::duration>(starvedSince(before));
        if (Clock::now() >= std::min(limit, last))
            return done();
    }
    return true;
}

} // namespace orvello::vantrel::testing
