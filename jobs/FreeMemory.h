#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvello::vantrel {

/** What the system tells of its memory through /proc and the cgroup file systems, read in one
    place. */
class FreeMemory
{
public:
    /** A "Name:  N kB" line of a /proc file (such as /proc/meminfo), in bytes; none when the
        file or the line is absent. */
    static std::optional<double> field(const char* file, const std::string& name);

    /** The memory this process can still take without the system swapping: what the system has
        available (MemAvailable), and no more than an address-space limit or a cgroup memory
        limit (a container's) leaves; in bytes, none when unknown. */
    static std::optional<double> available();

    /** What this process's address-space limit (RLIMIT_AS) leaves once `reserved` bytes more
        are mapped: the limit less the address space mapped now (VmSize) and `reserved`; none
        without a limit. Such a limit counts every mapping, resident or not. */
    static std::optional<double> addressLeft(double reserved = 0.0);

    /** What the cgroup memory limits of this process leave (groupLeft of /proc/self/cgroup
        under /sys/fs/cgroup); none without a limit. The one reader of this process's groups. */
    static std::optional<double> groupLeft();

    /** What the cgroup memory limits of this process's group and of each group above it leave,
        the least of them, in bytes: a group's limit less its use, the file pages it could drop
        at once not counted as use; for cgroup v2 (memory.max, memory.current, memory.stat's
        inactive_file) and v1 (memory.limit_in_bytes, memory.usage_in_bytes, memory.stat's
        total_inactive_file). None when no group sets a limit or none can be read. `cgroups` is
        the text of /proc/self/cgroup, `root` the folder that holds the cgroup file systems
        (/sys/fs/cgroup). */
    static std::optional<double> groupLeft(std::string_view cgroups, const std::string& root);
};

} // namespace orvello::vantrel
