/*
 * Works out how many bytes this process can still take, as the least of three readings: the
 * system's available memory, the address-space limit and the cgroup memory limits. available()
 * gathers them; groupLeft() reads the process's group list and hands it to the overload that
 * parses it, which climbs the group tree with leastUp and leftIn. An empty optional means no bound
 * is known, which differs from 0, nothing left. No state is kept, so the files are read afresh on
 * each call.
 */
#include "jobs/FreeMemory.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

namespace orvello::vantrel {

namespace {

/** A whole number of bytes that starts a small file; none when absent or not a number ("max"). */
std::optional<double> bytesIn(const std::filesystem::path& file)
{
    std::ifstream in(file);
    double value = 0;
    if (!(in >> value) || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

/** A "name N" line of a memory.stat file, in bytes. */
std::optional<double> statOf(const std::filesystem::path& file, const std::string& name)
{
    std::ifstream in(file);
    std::string key;
    double value = 0;
    while (in >> key >> value)
        if (key == name)
            return value;
    return std::nullopt;
}

/** What one group's limit leaves; none without a limit. v1 writes a huge number for none. */
std::optional<double> leftIn(const std::filesystem::path& group, bool v2)
{
    const std::optional<double> limit = bytesIn(group / (v2 ? "memory.max" : "memory.limit_in_bytes"));
    // v1's number for no limit lies just under 2^63, above the 2^62 cut, so it is dropped like
    // v2's "max", which bytesIn can't parse.
    if (!limit || *limit >= 0x1p62)
        return std::nullopt;
    const double used = bytesIn(group / (v2 ? "memory.current" : "memory.usage_in_bytes")).value_or(0.0);
    const double cache = statOf(group / "memory.stat", v2 ? "inactive_file" : "total_inactive_file").value_or(0.0);
    // With a limit of 1000, a use of 900 and 300 of inactive file pages, 1000 - (900 - 300) = 400
    // is left. The inner max covers a cache figure above the use, as the files are read one after
    // another; the outer one gives 0 for a group over its limit.
    return std::max(*limit - std::max(used - cache, 0.0), 0.0);
}

/** The least left from `path` (relative to `mount`) up to the mount itself. */
std::optional<double> leastUp(const std::filesystem::path& mount, std::string path, bool v2)
{
    std::optional<double> least;
    for (;;)
    {
        if (const auto left = leftIn(path.empty() ? mount : mount / path, v2))
            least = least ? std::min(*least, *left) : *left;
        // For "a/b" the rounds test "a/b", "a" and then the mount, whose empty path ends the loop.
        // A limit higher up binds the groups below it too, so no level can be skipped.
        if (path.empty())
            return least;
        const auto slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

} // namespace

std::optional<double> FreeMemory::field(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    // The colon keeps a name from matching a longer one that starts with it. "MemAvailable: 2048
    // kB" gives 2048 * 1024 = 2097152; a matching line without a number is passed over.
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
        {
            std::istringstream fields(line.substr(name.size() + 1));
            double kilobytes = 0;
            if (fields >> kilobytes)
                return kilobytes * 1024.0;
        }
    return std::nullopt;
}

std::optional<double> FreeMemory::groupLeft(std::string_view cgroups, const std::string& root)
{
    std::optional<double> least;
    std::istringstream lines{std::string(cgroups)};
    std::string line;
    while (std::getline(lines, line))
    {
        // "id:controllers:/path"; v2's line is "0::/path".
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        // The leading slash has to go: joining an absolute path to the mount would replace the
        // mount. The root group "/" becomes empty, which leastUp takes as the mount alone.
        while (!path.empty() && path.front() == '/')
            path.erase(path.begin());
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        std::optional<double> left;
        if (controllers.empty())
        {
            // A hybrid system mounts the v2 hierarchy beside the v1 controllers.
            std::error_code error;
            const std::filesystem::path unified = std::filesystem::path(root) / "unified";
            const bool apart = !std::filesystem::exists(std::filesystem::path(root) / "cgroup.controllers", error) &&
                               std::filesystem::is_directory(unified, error);
            left = leastUp(apart ? unified : std::filesystem::path(root), path, true);
        }
        else
        {
            std::istringstream list(controllers);
            bool memory = false;
            for (std::string name; std::getline(list, name, ',');)
                memory = memory || name == "memory";
            if (memory)
                left = leastUp(std::filesystem::path(root) / "memory", path, false);
        }
        if (left)
            least = least ? std::min(*least, *left) : *left;
    }
    return least;
}

std::optional<double> FreeMemory::addressLeft(double reserved)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    // Not clamped at 0: a limit of 1000 with 900 mapped and 200 reserved gives -100.
    return static_cast<double>(limit.rlim_cur) - field("/proc/self/status", "VmSize").value_or(0.0) - reserved;
}

std::optional<double> FreeMemory::groupLeft()
{
    std::ifstream in("/proc/self/cgroup");
    std::ostringstream text;
    text << in.rdbuf();
    return groupLeft(text.str(), "/sys/fs/cgroup");
}

std::optional<double> FreeMemory::available()
{
    std::optional<double> free = field("/proc/meminfo", "MemAvailable");
    for (const std::optional<double> left : {addressLeft(), groupLeft()})
        if (left)
            free = free ? std::min(*free, *left) : *left;
    return free;
}

} // namespace orvello::vantrel
