/*
 * Checks how many processors a process may use, in three steps. First the CPU quota is read from
 * planted cgroup files, then affinity, quota and machine size are combined as plain numbers, and
 * last a real thread is bound to one processor and asked for its count. The first two steps take
 * everything as arguments, so they give the same result on any machine. The third depends on the
 * real system and therefore expects exact numbers only for the bound thread.
 */
#include "measure/UsableProcessors.h"
#include "measure/TrackMeasurerPool.h"

#include "measure/tests/Fixtures.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <sched.h>

namespace orvello {
namespace {

namespace fs = std::filesystem;

/** A fake cgroup tree: every file of `files` (path relative to the root) with its one line. */
void plant(const fs::path& root, const std::map<std::string, std::string>& files)
{
    for (const auto& [path, line] : files)
    {
        fs::create_directories((root / path).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the line is on
        // disk before anything reads it.
        std::ofstream(root / path) << line << "\n";
    }
}

TEST(UsableProcessors, QuotaIsTheSmallestAlongTheGroupsPathInEitherVersion)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> files;
        const char* cgroups;
        std::optional<double> quota;
    };
    // A quota is the allowed time divided by the period: 250000 / 100000 = 2.5 processors. "max"
    // in version 2 and -1 in version 1 mean no limit. Where several levels or both versions set
    // one, the smallest wins, as in the hybrid case with 2.0 against 6.0. Unreadable or absent
    // files count as no quota, not as an error.
    const Case cases[] = {
        {"v2, a parent's quota", {{"cgroup.controllers", "cpu"}, {"a/b/cpu.max", "max 100000"}, {"a/cpu.max", "250000 100000"}},
         "0::/a/b\n", 2.5},
        {"v2, the group's own below its parent's",
         {{"cgroup.controllers", "cpu"}, {"a/b/cpu.max", "50000 100000"}, {"a/cpu.max", "400000 100000"}}, "0::/a/b\n", 0.5},
        {"v2, no quota anywhere", {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "max 100000"}, {"cpu.max", "max 100000"}},
         "0::/a\n", std::nullopt},
        {"v2 in a container: the group is not under the mount, its root is",
         {{"cgroup.controllers", "cpu"}, {"cpu.max", "100000 100000"}}, "0::/system.slice/docker-1.scope\n", 1.0},
        {"v1 under the joint name",
         {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "150000"}, {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000"}},
         "4:cpu,cpuacct:/docker/x\n2:memory:/docker/x\n", 1.5},
        {"v1 under cpu", {{"cpu/cpu.cfs_quota_us", "300000"}, {"cpu/cpu.cfs_period_us", "100000"}}, "1:cpu:/\n", 3.0},
        {"v1 without a quota", {{"cpu/cpu.cfs_quota_us", "-1"}, {"cpu/cpu.cfs_period_us", "100000"}}, "1:cpu:/\n",
         std::nullopt},
        {"v1 memory only", {{"memory/cpu.cfs_quota_us", "100000"}, {"memory/cpu.cfs_period_us", "100000"}},
         "2:memory:/\n", std::nullopt},
        {"hybrid: v2 mounted apart, the smaller of both",
         {{"unified/cpu.max", "200000 100000"}, {"cpu/cpu.cfs_quota_us", "600000"}, {"cpu/cpu.cfs_period_us", "100000"}},
         "1:cpu:/\n0::/\n", 2.0},
        {"unreadable numbers", {{"cgroup.controllers", "cpu"}, {"cpu.max", "lots 100000"}}, "0::/\n", std::nullopt},
        {"no files at all", {}, "0::/a\n1:cpu:/a\n", std::nullopt},
    };
    for (const Case& c : cases)
    {
        // A new folder for each case, so that no file of an earlier one is found.
        test::TempFolder folder;
        const fs::path root = folder.file("cgroup");
        // Needed for the case without files, where planting creates nothing and the root would not
        // exist.
        fs::create_directories(root);
        plant(root, c.files);
        // The optionals are compared exactly, which holds because all the expected ratios are
        // whole numbers or halves.
        EXPECT_EQ(UsableProcessors::quota(c.cgroups, root.string()), c.quota) << c.what;
    }
}

TEST(UsableProcessors, CountIsTheAffinityUnderTheQuotaRoundedUpAtLeastOne)
{
    struct Case
    {
        unsigned affinity;
        std::optional<double> quota;
        unsigned machine;
        unsigned usable;
    };
    // An affinity of 0 stands for unknown and gives way to the machine's count. A quota rounds up,
    // so 2.5 allows 3, but it never raises the count: 4.0 with two processors in the mask stays 2.
    // With nothing known, or a quota of 0.2, the result is still 1.
    const Case cases[] = {{8, std::nullopt, 15, 8}, {0, std::nullopt, 6, 6}, {8, 2.5, 15, 3}, {2, 4.0, 15, 2},
                          {0, std::nullopt, 0, 1},  {4, 0.2, 8, 1},         {0, 3.0, 16, 3}, {1, std::nullopt, 64, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(UsableProcessors::of(c.affinity, c.quota, c.machine), c.usable)
            << c.affinity << " " << (c.quota ? *c.quota : -1.0) << " " << c.machine;
}

THREADED_TEST(UsableProcessors, AThreadBoundToOneProcessorCountsOne)
{
    // As under `taskset -c 0`: the mask of a thread of its own, so that the other tests keep theirs.
    unsigned inMask = 0, usable = 0;
    int measurers = 0;
    bool bound = false;
    // The thread is joined before its results are read, so the captured locals need no lock. If
    // reading the mask fails, it returns with "bound" still false and the first assertion reports
    // it.
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return;
        // Processor 0 may be outside the mask this process was given, so the first allowed one is
        // looked up; binding to a processor that is not allowed would fail.
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        bound = sched_setaffinity(0, sizeof set, &set) == 0;
        // All three are asked on the bound thread itself and after the binding, as the mask
        // belongs to the thread.
        inMask = UsableProcessors::inAffinity();
        usable = UsableProcessors::count();
        measurers = TrackMeasurerPool::workersOfThisMachine();
    }).join();
    ASSERT_TRUE(bound);
    EXPECT_EQ(inMask, 1u);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(measurers, 1);
    EXPECT_GE(UsableProcessors::count(), 1u);
    // hardware_concurrency may return 0 when the number is not known, hence the lower bound of 1.
    EXPECT_LE(UsableProcessors::count(), std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace
} // namespace orvello
