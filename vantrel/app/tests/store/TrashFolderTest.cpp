/*
 * Checks where deleted files go and what is recorded about them. The first test builds differing
 * volume tops and looks at which trash folder is chosen; the second moves a file with
 * TrashFolder::put and reads back its record. The last two go through ProjectFiles::trash on a
 * tmpfs, once writable and once remounted read-only, and are skipped where mounting is refused.
 */
#include "vantrel/app/store/TrashFolder.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{

namespace
{

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// lstat does not follow links, so a link to a folder fails the S_ISDIR check instead of passing as
// its target.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat state{};
    EXPECT_EQ(::lstat(path.c_str(), &state), 0) << path;
    return state.st_mode;
}

juce::File fileOf(const std::filesystem::path& path) { return juce::File(juce::String(path.string())); }

/** A tmpfs mounted on a fresh folder: another file system than the test home's. */
class OtherVolume
{
public:
    // Mounting needs privileges the test run may lack; a refusal leaves mounted false, which a
    // test has to check before it relies on top being another volume.
    OtherVolume()
    {
        top = folder / "volume";
        std::filesystem::create_directory(top);
        mounted = ::mount("none", top.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    // The body runs before the members are destroyed, so the volume is detached before the
    // TempFolder goes. MNT_DETACH lets the unmount go through even while something on it is in
    // use.
    ~OtherVolume()
    {
        if (mounted)
            ::umount2(top.c_str(), MNT_DETACH);
    }
    bool readOnly() { return ::mount("none", top.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

    TempFolder folder;
    std::filesystem::path top;
    bool mounted = false;
};

} // namespace

TEST(TrashFolder, AVolumesTrashIsItsStickyTrashOrItsOwn)
{
    const std::string uid = std::to_string(::getuid());
    struct Case
    {
        const char* name;
        // A plain function pointer takes only lambdas without captures, which is why the case that
        // needs the uid calls getuid() again.
        void (*make)(const std::filesystem::path& top);
        const char* expected; // relative to the top; empty: none can be used
    };
    const Case cases[] = {
        { "no .Trash", [](const std::filesystem::path&) {}, ".Trash-" },
        { "a sticky .Trash",
          [](const std::filesystem::path& top) {
              // The mode is set by chmod after creation because the umask does not apply to chmod.
              // The leading 1 in 01777 is the sticky bit.
              std::filesystem::create_directory(top / ".Trash");
              ::chmod((top / ".Trash").c_str(), 01777);
          },
          ".Trash/" },
        { "a .Trash without the sticky bit",
          [](const std::filesystem::path& top) {
              std::filesystem::create_directory(top / ".Trash");
              ::chmod((top / ".Trash").c_str(), 0777);
          },
          ".Trash-" },
        { "a .Trash that is a link to a sticky folder",
          [](const std::filesystem::path& top) {
              // The target is sticky and would qualify by itself, so the fallback is chosen only
              // if the link is not followed.
              std::filesystem::create_directory(top / "elsewhere");
              ::chmod((top / "elsewhere").c_str(), 01777);
              std::filesystem::create_directory_symlink(top / "elsewhere", top / ".Trash");
          },
          ".Trash-" },
        { "a .Trash that is a file",
          [](const std::filesystem::path& top) { writeFile(top / ".Trash", "x"); }, ".Trash-" },
        { "a .Trash-uid that is a link",
          [](const std::filesystem::path& top) {
              // With no .Trash here, the user's own folder is the one choice left, and a link in
              // its place leaves none: the result is an empty path.
              std::filesystem::create_directory(top / "elsewhere");
              std::filesystem::create_directory_symlink(top / "elsewhere",
                                                        top / (".Trash-" + std::to_string(::getuid())));
          },
          "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder top;
        c.make(top.path());
        const auto trash = TrashFolder::ofVolume(top.path(), ::getuid());
        if (std::string(c.expected).empty())
        {
            EXPECT_TRUE(trash.empty()) << trash;
            continue;
        }
        // For uid 1000, ".Trash/" gives .Trash/1000 and ".Trash-" gives .Trash-1000 under the top.
        EXPECT_EQ(trash, top.path() / (c.expected + uid));
        EXPECT_TRUE(S_ISDIR(modeOf(trash)));
        EXPECT_EQ(modeOf(trash) & 07777, 0700u) << "made for this user alone";
    }
}

TEST(TrashFolder, PutRecordsThePathItIsGiven)
{
    TempFolder top;
    writeFile(top / "Song 1" / "#1 Song.wav", "master");
    const auto trash = TrashFolder::ofVolume(top.path(), ::getuid());
    ASSERT_EQ(TrashFolder::put(trash, top / "Song 1" / "#1 Song.wav", "Song 1/#1 Song.wav"), 0);
    EXPECT_FALSE(std::filesystem::exists(top / "Song 1" / "#1 Song.wav"));
    EXPECT_EQ(readFile(trash / "files" / "#1 Song.wav"), "master");
    const auto info = readFile(trash / "info" / "#1 Song.wav.trashinfo");
    // rfind at position 0 is a starts-with test, which leaves the varying date out. In the path a
    // space becomes %20 and # becomes %23, while the slash stays.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=Song%201/%231%20Song.wav\nDeletionDate=", 0), 0u) << info;
    // The first put moved the file away, so this one finds no source. Its name is already taken in
    // the trash, hence the check below for a record numbered 2.
    EXPECT_EQ(TrashFolder::put(trash, top / "Song 1" / "#1 Song.wav", "Song 1/#1 Song.wav"), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(trash / "info" / "#1 Song.wav.2.trashinfo")) << "no record left behind";
}

TEST(TrashFolder, AFileOnAnotherVolumeGoesToThatVolumesTrash)
{
    OtherVolume volume;
    if (!volume.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    const auto master = volume.top / "Song" / "#1 Song.wav";
    writeFile(master, "master");
    EXPECT_EQ(TrashFolder::topdirOf(master), volume.top);
    EXPECT_EQ(TrashFolder::topdirOf(volume.top / "Song"), volume.top);

    int error = -1;
    ASSERT_TRUE(ProjectFiles::trash(fileOf(master), &error));
    EXPECT_EQ(error, 0);
    const auto trash = volume.top / (".Trash-" + std::to_string(::getuid()));
    EXPECT_FALSE(std::filesystem::exists(master));
    EXPECT_EQ(readFile(trash / "files" / "#1 Song.wav"), "master");
    const auto info = readFile(trash / "info" / "#1 Song.wav.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=Song/%231%20Song.wav\n", 0), 0u) << "relative to the volume's top: " << info;
}

TEST(TrashFolder, AFileNoTrashCanTakeStaysAndSaysSo)
{
    OtherVolume volume;
    if (!volume.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    const auto master = volume.top / "#1 Song.wav";
    writeFile(master, "master");
    if (!volume.readOnly())
        GTEST_SKIP() << "remounting read-only is refused here";

    int error = 0;
    // No trash folder can be made on the read-only volume. The call reports EXDEV, the errno of a
    // rename between file systems, and the file must keep its place and content.
    EXPECT_FALSE(ProjectFiles::trash(fileOf(master), &error));
    EXPECT_EQ(error, EXDEV);
    EXPECT_EQ(readFile(master), "master");
}

} // namespace orvello::vantrel
