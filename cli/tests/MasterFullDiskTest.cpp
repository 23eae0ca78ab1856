// A disk that fills up in the middle of a master run: the run stops at the first write the disk
// refuses, says the disk's reason, and leaves nothing but the masters it names.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace {

using namespace orvello::cli::testing;

/** A small tmpfs mounted at a folder while it lives; mounted() is false where this user may not
    mount one. */
class SmallDisk
{
public:
    SmallDisk(std::filesystem::path const& at, std::string const& size) : at(at)
    {
        std::filesystem::create_directories(at);
        isMounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (isMounted)
            ::umount2(at.c_str(), MNT_DETACH);
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    bool mounted() const { return isMounted; }

private:
    std::filesystem::path at;
    bool isMounted = false;
};

/** Checks a run that met a refusing disk: one master failed with the disk's reason, every other
    one that has no file says the run stopped there, and the folder holds exactly the files the
    report names. */
void expectStoppedAtTheDisk(CliResult const& run, std::filesystem::path const& out, std::string const& reason)
{
    EXPECT_EQ(run.code, 1) << run.err;
    int refused = 0;
    int stopped = 0;
    std::vector<std::string> named;
    for (auto const& line : linesOf(run.out))
    {
        if (line.starts_with("  File        "))
            named.push_back(line.substr(14));
        if (! line.starts_with("  Failed      "))
            continue;
        std::string const problem = line.substr(14);
        if (problem.starts_with("the disk refused "))
            ++refused;
        else if (problem.starts_with("stopped: the disk refused "))
            ++stopped;
        else
            ADD_FAILURE() << line;
        EXPECT_TRUE(problem.ends_with(": " + reason)) << line;
    }
    EXPECT_EQ(refused, 1) << run.out;
    EXPECT_EQ(refused + stopped + static_cast<int>(named.size()), 3) << run.out;
    std::vector<std::string> held;
    for (auto const& entry : std::filesystem::directory_iterator(out))
        held.push_back(entry.path().string());
    std::sort(held.begin(), held.end());
    std::sort(named.begin(), named.end());
    EXPECT_EQ(held, named);
}

TEST(MasterFullDisk, AFullTmpfsStopsTheRunAtTheFirstRefusedWrite)
{
    TempFolder folder;
    writeMusic(folder / "song.wav", 30.0, -20.0);
    SmallDisk const disk(folder / "out", "6m");
    if (! disk.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    auto const run = runCli({ "master", "--target", "cd,spotify,dense", "--out", folder.file("out"), "song.wav" },
                            folder.path());
    expectStoppedAtTheDisk(run, folder / "out", std::strerror(ENOSPC));
}

TEST(MasterFullDisk, AFileSizeLimitStopsTheRunAtTheFirstRefusedWrite)
{
    // Every file at most 6 MB (12288 blocks of 512 bytes), a larger write failing with EFBIG: the
    // 16-bit CD master of 30 s fits, the 24-bit ones do not.
    TempFolder folder;
    writeMusic(folder / "song.wav", 30.0, -20.0);
    std::filesystem::create_directory(folder / "out");
    auto const run = runCliAfter("trap '' XFSZ; ulimit -f 12288",
                                 { "master", "--target", "cd,spotify,dense", "--out", folder.file("out"), "song.wav" },
                                 folder.path());
    expectStoppedAtTheDisk(run, folder / "out", std::strerror(EFBIG));
}

} // namespace
