// How a finished master gets its name on file systems that cannot link or rename without replacing,
// what a dead process's temporaries become, and a write that is cancelled. The system calls that
// place a file are replaced in this test program by ones that fail as such file systems do.
#include "measure/files/MasterFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <cstring>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/** What the replaced calls do: pass through, or fail with this errno. */
int linkFails = 0;
int renameFails = 0;
/** When set, the replaced link first puts a file at the name, as another writer would. */
bool anotherWriterFirst = false;

} // namespace

extern "C" int link(const char* from, const char* to)
{
    if (anotherWriterFirst) {
        std::ofstream(to) << "the other writer's";
        errno = EEXIST;
        return -1;
    }
    if (linkFails != 0) {
        errno = linkFails;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (renameFails != 0) {
        errno = renameFails;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

namespace {

namespace files = orvello::vantrel::files;

class MasterPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("vantrel-placement-" + std::to_string(::getpid()) + "-"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        linkFails = renameFails = 0;
        anotherWriterFirst = false;
        std::filesystem::remove_all(folder);
    }

    juce::File at(const std::string& name) const { return juce::File((folder / name).string()); }

    std::set<std::string> names() const
    {
        std::set<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            all.insert(entry.path().filename().string());
        return all;
    }

    std::filesystem::path folder;
};

files::Channels tone(int frames)
{
    files::Channels channels(2, std::vector<float>(static_cast<std::size_t>(frames)));
    for (int i = 0; i < frames; ++i)
        channels[0][i] = channels[1][i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
    return channels;
}

std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(MasterPlacement, AMasterIsPlacedWhereLinksOrRenamesAreRefused)
{
    // Each way a file system can refuse: no hard links (FAT, exFAT, many shares), then no
    // rename that refuses to replace either. Every time the same bytes land under the name.
    ASSERT_EQ(files::write(at("reference.wav"), tone(200000), 44100, {files::Format::wav, 24}), "");
    const std::string expected = bytesOf(folder / "reference.wav");
    struct Case
    {
        int link;
        int rename;
    };
    for (const Case c : {Case{EPERM, 0}, Case{EPERM, EINVAL}, Case{ENOTSUP, ENOSYS}, Case{EOPNOTSUPP, EINVAL}}) {
        linkFails = c.link;
        renameFails = c.rename;
        const std::string name = "m-" + std::to_string(c.link) + "-" + std::to_string(c.rename) + ".wav";
        EXPECT_EQ(files::write(at(name), tone(200000), 44100, {files::Format::wav, 24}), "") << name;
        EXPECT_EQ(bytesOf(folder / name), expected) << name;
    }
    linkFails = renameFails = 0;
    EXPECT_EQ(names().size(), 5u) << "no temporary is left";
}

TEST_F(MasterPlacement, WhatAnotherWriterPutAtTheNameIsNeverReplaced)
{
    anotherWriterFirst = true;
    for (const int rename : {0, EINVAL}) {
        renameFails = rename;
        const juce::File file = at("taken-" + std::to_string(rename) + ".wav");
        EXPECT_EQ(files::write(file, tone(1000), 44100, {files::Format::wav, 24}),
                  "cannot write " + file.getFullPathName().toStdString());
        EXPECT_EQ(bytesOf(file.getFullPathName().toStdString()), "the other writer's");
    }
    EXPECT_EQ(names().size(), 2u) << "no temporary is left";
}

TEST_F(MasterPlacement, TemporariesOfDeadProcessesOfThisHostGoAtTheNextWriteAndNothingElse)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getppid());
    const std::string host = files::hostTag();
    const std::string otherHost = host == "00000000" ? "00000001" : "00000000";
    ASSERT_EQ(host.size(), 8u);
    ASSERT_EQ(files::temporaryName("song.wav", 12, 3), ".song.wav.partial-" + host + "-12-3");
    const std::set<std::string> kept = {
        ".song (Dense).wav.partial-" + host + "-" + alive + "-0",      // its writer still runs
        ".song (Dense).wav.partial-" + otherHost + "-" + dead + "-0",  // another machine's or container's
        ".song (Dense).wav.partial-" + dead + "-0",                    // no host: nobody can tell whose
        ".song (Dense).wav.partial-" + host + "-" + dead + "-x",       // not the temporaries' form
        ".song (Dense).wav.partial-" + host + "-" + dead,              // nor this
        "song (Dense).wav.partial-" + host + "-" + dead + "-0",        // not hidden: not ours
        "notes.txt",
    };
    for (const auto& name : kept)
        std::ofstream(folder / name) << "x";
    std::ofstream(folder / files::temporaryName("song (Dense).wav", child, 0)) << "left by a killed write";
    std::ofstream(folder / files::temporaryName("other.flac", child, 12)) << "left by a killed write";
    std::filesystem::create_directory(folder / files::temporaryName("folder.wav", child, 1));

    ASSERT_EQ(files::write(at("new.wav"), tone(100), 44100, {files::Format::wav, 24}), "");
    std::set<std::string> expected = kept;
    expected.insert("new.wav");
    expected.insert(files::temporaryName("folder.wav", child, 1)); // only regular files are removed
    EXPECT_EQ(names(), expected);

    // The same cleaning is there to be called on its own, as a project does when it opens.
    std::ofstream(folder / files::temporaryName("again.wav", child, 0)) << "left by a killed write";
    files::removeDeadTemporaries(folder.string());
    EXPECT_EQ(names(), expected);
}

TEST_F(MasterPlacement, ACancelledWriteLeavesNothing)
{
    for (const int after : {0, 1, 3}) {
        int asked = 0;
        const juce::File file = at("cancelled.wav");
        EXPECT_EQ(files::write(file, tone(300000), 44100, {files::Format::wav, 24}, [&] { return asked++ >= after; }),
                  files::kWriteCancelled);
        EXPECT_FALSE(file.exists());
        EXPECT_TRUE(names().empty()) << "after " << after;
    }
    EXPECT_EQ(files::write(at("kept.wav"), tone(300000), 44100, {files::Format::wav, 24}, [] { return false; }), "");
    EXPECT_EQ(names(), std::set<std::string>{"kept.wav"});
}

TEST_F(MasterPlacement, AFullDiskStopsTheWriteAtItsFirstRefusedBlockWithTheDisksReason)
{
    // A 1 MB tmpfs for about 7 MB of 24-bit stereo: some 6 blocks of 64k frames fit of the 19.
    const std::filesystem::path disk = folder / "disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    int blocks = 0;
    const std::string error = files::write(juce::File((disk / "full.wav").string()), tone(1200000), 44100,
                                           {files::Format::wav, 24}, [&] { return ++blocks, false; });
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(disk))
        left.insert(entry.path().filename().string());
    ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(error, "the disk refused full.wav: " + std::string(std::strerror(ENOSPC)));
    EXPECT_TRUE(files::diskRefused(error));
    EXPECT_LE(blocks, 8) << "blocks asked for after the disk refused one";
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(files::diskRefused("cannot write /a/b.wav"));
    EXPECT_FALSE(files::diskRefused(files::kWriteCancelled));
}

} // namespace

namespace {

TEST_F(MasterPlacement, AStagedMasterWaitsAsATemporaryAndTakesOnlyAFreeName)
{
    // Staged, the master is one hidden temporary of the write's bytes; placing it at a taken
    // name fails and leaves both the other file and the temporary, which a free name then takes.
    ASSERT_EQ(files::write(at("reference.wav"), tone(200000), 44100, {files::Format::wav, 24}), "");
    const std::string expected = bytesOf(folder / "reference.wav");
    std::ofstream(folder / "song.wav") << "someone else's";

    files::Staged staged;
    ASSERT_EQ(files::stage(staged, at("song.wav"), tone(200000), 44100, {files::Format::wav, 24}), "");
    ASSERT_TRUE(staged);
    std::set<std::string> seen = names();
    ASSERT_EQ(seen.size(), 3u);
    const std::string temporary = *seen.begin();
    EXPECT_EQ(temporary.rfind(".song.wav.partial-" + files::hostTag() + "-" + std::to_string(::getpid()) + "-", 0), 0u)
        << temporary;
    EXPECT_EQ(bytesOf(folder / temporary), expected);

    EXPECT_EQ(files::place(staged, at("song.wav")), "cannot write " + at("song.wav").getFullPathName().toStdString());
    EXPECT_TRUE(staged);
    EXPECT_EQ(bytesOf(folder / "song.wav"), "someone else's");
    EXPECT_EQ(files::place(staged, at("song 2.wav")), "");
    EXPECT_FALSE(staged);
    EXPECT_EQ(bytesOf(folder / "song 2.wav"), expected);
    EXPECT_EQ(names(), (std::set<std::string>{"reference.wav", "song 2.wav", "song.wav"}));
}

TEST_F(MasterPlacement, AStagedMasterNeverPlacedOrCancelledLeavesNothing)
{
    {
        files::Staged staged;
        ASSERT_EQ(files::stage(staged, at("left.wav"), tone(1000), 44100, {files::Format::wav, 16}), "");
        files::Staged moved = std::move(staged);
        EXPECT_FALSE(staged);
        EXPECT_TRUE(moved);
        EXPECT_EQ(names().size(), 1u);
    }
    EXPECT_TRUE(names().empty());

    files::Staged staged;
    EXPECT_EQ(files::stage(staged, at("stopped.wav"), tone(300000), 44100, {files::Format::wav, 24}, [] { return true; }),
              files::kWriteCancelled);
    EXPECT_FALSE(staged);
    EXPECT_TRUE(names().empty());
}

} // namespace
