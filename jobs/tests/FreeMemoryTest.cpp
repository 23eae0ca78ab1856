// The memory a cgroup limit leaves, read from cgroup trees laid out in a temporary folder as a
// container shows them: v2, v1's memory controller, and v2 mounted beside v1's controllers.
#include "jobs/FreeMemory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using orvello::vantrel::FreeMemory;

// A folder that lives as long as the object. The process id in its name keeps test processes
// running side by side apart, but two Trees in one process would share the path, so only one may
// exist at a time.
class Tree
{
public:
    Tree() : root(std::filesystem::temp_directory_path() / ("free_memory_test_" + std::to_string(::getpid())))
    {
        // Clears what an earlier run with the same process id may have left; a missing folder is
        // no error.
        std::filesystem::remove_all(root);
    }
    ~Tree() { std::filesystem::remove_all(root); }

    void write(const std::string& file, const std::string& text)
    {
        const auto path = root / file;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before anything reads it.
        std::ofstream(path) << text;
    }

    const std::filesystem::path root;
};

constexpr double kMiB = 1024.0 * 1024.0;

TEST(FreeMemory, ACgroupLimitLeavesItsLimitLessItsUseTheLeastUpTheTree)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Text in the form of /proc/self/cgroup, which names the group's path below the mounted
        // tree.
        std::string cgroups;
        // Empty means that no limit was found, which differs from 0.0, a limit already used up.
        std::optional<double> left;
    };
    const std::string m = std::to_string(static_cast<long long>(kMiB));
    // Each level leaves its limit less its use, where inactive file pages do not count as use:
    // 1000 - (300 - 100) = 800 MiB. The least level wins: in the v1 tree, a leaves 400 - (350 -
    // 50) = 100 and a/b leaves 900 - 100 = 800, so the answer is 100 MiB.
    const Case cases[] = {
        {"v2, a limit on the own group",
         {{"cgroup.controllers", "memory"},
          {"box/memory.max", std::to_string(1000 * 1048576LL)},
          {"box/memory.current", std::to_string(300 * 1048576LL)},
          {"box/memory.stat", "anon 1\ninactive_file " + std::to_string(100 * 1048576LL) + "\n"}},
         "0::/box\n",
         800 * kMiB},
        {"v2, no limit (max) below a parent's",
         {{"cgroup.controllers", "memory"},
          {"outer/memory.max", std::to_string(500 * 1048576LL)},
          {"outer/memory.current", std::to_string(200 * 1048576LL)},
          {"outer/box/memory.max", "max"},
          {"outer/box/memory.current", std::to_string(100 * 1048576LL)}},
         "0::/outer/box\n",
         300 * kMiB},
        {"v2, no limit anywhere", {{"cgroup.controllers", "memory"}, {"box/memory.max", "max"}}, "0::/box\n",
         std::nullopt},
        {"v1's memory controller, a parent's limit the least",
         {{"memory/memory.limit_in_bytes", "9223372036854771712"},
          {"memory/a/memory.limit_in_bytes", std::to_string(400 * 1048576LL)},
          {"memory/a/memory.usage_in_bytes", std::to_string(350 * 1048576LL)},
          {"memory/a/memory.stat", "cache 5\ntotal_inactive_file " + std::to_string(50 * 1048576LL) + "\n"},
          {"memory/a/b/memory.limit_in_bytes", std::to_string(900 * 1048576LL)},
          {"memory/a/b/memory.usage_in_bytes", std::to_string(100 * 1048576LL)}},
         "4:memory:/a/b\n3:cpu,cpuacct:/a/b\n",
         100 * kMiB},
        {"v1, unlimited (the huge number)",
         {{"memory/a/memory.limit_in_bytes", "9223372036854771712"}},
         "4:memory:/a\n",
         std::nullopt},
        {"v2 beside v1's controllers",
         {{"unified/box/memory.max", std::to_string(64 * 1048576LL)},
          {"unified/box/memory.current", std::to_string(16 * 1048576LL)}},
         "1:cpu:/\n0::/box\n",
         48 * kMiB},
        {"a use over the limit leaves nothing",
         {{"cgroup.controllers", "memory"},
          {"box/memory.max", std::to_string(10 * 1048576LL)},
          {"box/memory.current", std::to_string(12 * 1048576LL)}},
         "0::/box\n",
         0.0},
        {"nothing to read", {}, "garbage\n", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree tree;
        for (const auto& [file, text] : c.files)
            tree.write(file, text);
        // A case without files has written nothing, so its root does not exist yet; for the others
        // this changes nothing.
        std::filesystem::create_directories(tree.root);
        const std::optional<double> left = FreeMemory::groupLeft(c.cgroups, tree.root.string());
        // Has to be an assert: past it both sides hold a value or neither does, so testing `left`
        // alone is enough before both are dereferenced.
        ASSERT_EQ(left.has_value(), c.left.has_value());
        if (left)
            EXPECT_DOUBLE_EQ(*left, *c.left);
    }
}

TEST(FreeMemory, TheFreeMemoryIsNoMoreThanTheSystemHasAvailable)
{
    const std::optional<double> system = FreeMemory::field("/proc/meminfo", "MemAvailable");
    const std::optional<double> free = FreeMemory::available();
    if (!system)
        GTEST_SKIP() << "this system does not tell its available memory";
    ASSERT_TRUE(free.has_value());
    // Only an upper bound, as a cgroup limit may leave far less. The 5 percent allow for memory
    // freed between the two readings.
    EXPECT_LE(*free, *system * 1.05);
}

} // namespace
