#include "measure/UsableProcessors.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <sched.h>

namespace orvello {

namespace {

/** The first line of a small file; empty when it cannot be read. */
std::string firstLine(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::optional<double> number(const std::string& text)
{
    try
    {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == 0 || !std::isfinite(value))
            return std::nullopt;
        return value;
    }
    catch (...)
    {
        return std::nullopt;
    }
}

/** The CPUs the quota of one group allows: v2's "quota period" or "max period", v1's two files. */
std::optional<double> groupQuota(const std::filesystem::path& group, bool v2)
{
    std::optional<double> quota, period;
    if (v2)
    {
        std::istringstream max(firstLine(group / "cpu.max"));
        std::string q, p;
        if (!(max >> q >> p) || q == "max")
            return std::nullopt;
        quota = number(q);
        period = number(p);
    }
    else
    {
        quota = number(firstLine(group / "cpu.cfs_quota_us"));
        period = number(firstLine(group / "cpu.cfs_period_us"));
    }
    // v1 writes -1 for no quota.
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return std::nullopt;
    return *quota / *period;
}

/** The smallest quota from `path` (relative to `mount`) up to the mount itself. A group that is
    not under the mount (a container that sees its own group as the root) is skipped. */
std::optional<double> smallestUp(const std::filesystem::path& mount, std::string path, bool v2)
{
    std::optional<double> least;
    for (;;)
    {
        const std::filesystem::path group = path.empty() ? mount : mount / path;
        if (const auto q = groupQuota(group, v2))
            least = least ? std::min(*least, *q) : *q;
        if (path.empty())
            return least;
        const auto slash = path.rfind('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
}

} // namespace

unsigned UsableProcessors::inAffinity()
{
    // The mask grows with the machine: a fixed cpu_set_t holds 1,024 CPUs only.
    for (int cpus = 1024; cpus <= 1 << 20; cpus *= 2)
    {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        const bool tooSmall = got != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!tooSmall)
            return static_cast<unsigned>(count);
    }
    return 0;
}

std::optional<double> UsableProcessors::quota(std::string_view cgroups, const std::string& root)
{
    std::optional<double> least;
    const auto take = [&](std::optional<double> q) {
        if (q)
            least = least ? std::min(*least, *q) : *q;
    };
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
        while (!path.empty() && path.front() == '/')
            path.erase(path.begin());
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        std::error_code error;
        if (controllers.empty())
        {
            // A hybrid system mounts the v2 hierarchy beside the v1 controllers.
            const std::filesystem::path unified = std::filesystem::path(root) / "unified";
            const bool apart = !std::filesystem::exists(std::filesystem::path(root) / "cgroup.controllers", error) &&
                               std::filesystem::is_directory(unified, error);
            take(smallestUp(apart ? unified : std::filesystem::path(root), path, true));
            continue;
        }
        std::vector<std::string> names;
        std::istringstream list(controllers);
        for (std::string name; std::getline(list, name, ',');)
            names.push_back(name);
        if (std::find(names.begin(), names.end(), "cpu") == names.end())
            continue;
        // v1 mounts the cpu controller under its joint name ("cpu,cpuacct"), usually linked as "cpu".
        const std::filesystem::path joint = std::filesystem::path(root) / controllers;
        take(smallestUp(std::filesystem::is_directory(joint, error) ? joint : std::filesystem::path(root) / "cpu", path,
                        false));
    }
    return least;
}

unsigned UsableProcessors::of(unsigned affinity, std::optional<double> quota, unsigned machine)
{
    unsigned usable = affinity > 0 ? affinity : machine;
    if (quota && *quota > 0)
    {
        const double allowed = std::ceil(*quota);
        if (allowed < static_cast<double>(usable) || usable == 0)
            usable = static_cast<unsigned>(allowed);
    }
    return std::max(usable, 1u);
}

unsigned UsableProcessors::count()
{
    std::ifstream in("/proc/self/cgroup");
    std::ostringstream text;
    text << in.rdbuf();
    return of(inAffinity(), quota(text.str(), "/sys/fs/cgroup"), std::thread::hardware_concurrency());
}

} // namespace orvello
