/*
 * Keeps one job's lines in the order they are noted and hands out sorted copies. The tellOnce pair
 * shares one set of keys, so a key told through either overload is spent for both.
 */
#include "jobs/JobLog.h"

#include <algorithm>

namespace orvello::vantrel {

JobLog::JobLog(std::chrono::steady_clock::time_point startTime) : start(startTime) {}

double JobLog::now() const
{
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(ticks) / 1e9;
}

void JobLog::note(std::string text, double seconds)
{
    entries.push_back({seconds, std::move(text), {}});
}

void JobLog::note(Said said, double seconds)
{
    // The text is taken first, since `said` is moved from in the next call.
    std::string text = said.text();
    note(std::move(text), std::move(said), seconds);
}

void JobLog::note(std::string text, Said said, double seconds)
{
    entries.push_back({seconds, std::move(text), std::move(said)});
}

bool JobLog::tellOnce(const std::string& key, Said said, double seconds)
{
    if (!told.insert(key).second)
        return false;
    note(std::move(said), seconds);
    return true;
}

bool JobLog::tellOnce(const std::string& key, std::string text, double seconds)
{
    if (!told.insert(key).second)
        return false;
    note(std::move(text), seconds);
    return true;
}

std::vector<LogLine> JobLog::lines(std::size_t from) const
{
    // `from` counts in noted order and the sort touches just the copy, so passing an earlier
    // size() gives the lines noted since. A `from` past the end gives none.
    from = std::min(from, entries.size());
    std::vector<LogLine> copy(entries.begin() + static_cast<std::ptrdiff_t>(from), entries.end());
    std::stable_sort(copy.begin(), copy.end(), [](const LogLine& a, const LogLine& b) { return a.seconds < b.seconds; });
    return copy;
}

} // namespace orvello::vantrel
