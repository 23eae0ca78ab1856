#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvello {

/**
    The processors this process may keep busy at once: those of its CPU affinity mask (taskset,
    a container's cpuset), fewer when a cgroup CPU quota of its own group or of a parent group
    allows less. Every pool of worker threads sizes itself by it, not by the machine's processor
    count, which also counts the CPUs the process may not use.
*/
class UsableProcessors
{
public:
    /** The usable processors of this process now: at least 1. */
    static unsigned count();

    /** The processors in the calling thread's affinity mask; 0 when it cannot be read. */
    static unsigned inAffinity();

    /** The CPUs a cgroup quota allows (1.5: one and a half), the smallest along the group's path
        up to its hierarchy's root, for cgroup v2 (cpu.max) and v1 (cpu.cfs_quota_us over
        cpu.cfs_period_us); none when no quota is set or none can be read. `cgroups` is the text
        of /proc/self/cgroup, `root` the folder that holds the cgroup file systems
        (/sys/fs/cgroup). */
    static std::optional<double> quota(std::string_view cgroups, const std::string& root);

    /** The usable count of `affinity` processors (0: unknown, then `machine`) under `quota`, a
        quota's fraction rounded up: at least 1. */
    static unsigned of(unsigned affinity, std::optional<double> quota, unsigned machine);
};

} // namespace orvello
