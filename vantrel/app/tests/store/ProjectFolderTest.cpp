/*
 * These tests cover where a source's project folder lies, what counts as a project or a master in
 * it, and how files are placed, copied, trashed and removed. They work on real files under the
 * test home or in temporary folders, with links, pipes and folders set where a regular file is
 * expected. Recorder listens to ProjectFiles, so a test can check that a change is announced once
 * and a refusal not at all. Folders made under the root outlive a ProjectFolder object, so the
 * tests delete them at their end.
 */
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvello::vantrel
{
namespace
{

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

juce::File fileOf(const std::filesystem::path& path)
{
    // The path is read as UTF-8, as names may hold letters outside ASCII.
    return juce::File(juce::String::fromUTF8(path.c_str()));
}

std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// A project folder under the root, removed at the end.
struct Project
{
    std::filesystem::path folder;

    explicit Project(const std::string& name) : folder(pathOf(ProjectFolder::root()) / name)
    {
        std::filesystem::create_directories(folder);
        // An empty file is enough here, because isProject asks for the database by name and not
        // for its contents.
        writeFile(folder / "project.db", "");
    }
    ~Project()
    {
        // The overload with an error code does not throw, which matters in a destructor: an
        // exception leaving it would end the whole test run.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    juce::File file() const { return fileOf(folder); }
};

class Recorder : public ProjectFiles::Listener
{
public:
    Recorder() { ProjectFiles::listen(this); }
    // Takes the listener off again, so that later file changes do not call into a destroyed
    // object.
    ~Recorder() override { ProjectFiles::listen(nullptr); }
    void fileWritten(const juce::File& file) override { heard.push_back("written " + file.getFileName().toStdString()); }
    void fileGone(const juce::File& file) override { heard.push_back("gone " + file.getFileName().toStdString()); }
    std::vector<std::string> heard;
};

TEST(ProjectFolder, TheRootLiesInTheMusicFolder)
{
    EXPECT_EQ(pathOf(ProjectFolder::root()), testing::testHome() / "Music" / "Mirrowen" / "Vantrel");
}

TEST(ProjectFolder, ASourceGetsAFolderNamedAfterItAndItsPath)
{
    const auto root = ProjectFolder::root();
    // The suffix is written out so that a changed hash shows up here. With another hash the same
    // source would be sent to a different folder and its earlier project would not be found.
    EXPECT_EQ(ProjectFolder::folderFor(juce::File("/Volumes/Mixes/Track 1.wav")), root.getChildFile("Track 1 1753d8"));
    // The suffix is the first six hexadecimal digits of the whole path's 64-bit hash, so that the
    // same name with another extension in the same folder gets a folder of its own.
    for (const char* path : {"/Volumes/Mixes/Track 1.wav", "/Volumes/Mixes/Track 1.flac", "/a/b/Take.aiff"}) {
        const juce::File source(path);
        // toHexString leaves out leading zeros. A hash of 00abcdef12345678 prints as 14 digits,
        // and its first six would be abcdef instead of 00abcd without the padding.
        const auto hash = juce::String::toHexString(static_cast<juce::int64>(source.getFullPathName().hashCode64()))
                              .paddedLeft('0', 16);
        EXPECT_EQ(ProjectFolder::folderFor(source),
                  root.getChildFile(source.getFileNameWithoutExtension() + " " + hash.substring(0, 6)))
            << path;
    }
    EXPECT_NE(ProjectFolder::folderFor(juce::File("/Volumes/Mixes/Track 1.flac")), root.getChildFile("Track 1 1753d8"));
    const auto other = ProjectFolder::folderFor(juce::File("/Volumes/Other/Track 1.wav"));
    EXPECT_TRUE(other.getFileName().startsWith("Track 1 "));
    EXPECT_NE(other, root.getChildFile("Track 1 1753d8"));
    // The characters that are not allowed in a name are dropped, not replaced, so a:b#c? becomes
    // abc. The cut at the last space takes the hash suffix off.
    EXPECT_EQ(ProjectFolder::folderFor(juce::File("/x/a:b#c?.flac")).getFileName().upToLastOccurrenceOf(" ", false, false),
              "abc");

    // A source that already lies in a project folder belongs to that folder, whatever the folder
    // is called and even if the source is one of its masters.
    Project project("Anything at all");
    for (const char* inside : {"Song.wav", "#3 Loud.wav"})
        EXPECT_EQ(ProjectFolder::folderFor(project.file().getChildFile(inside)), project.file()) << inside;
}

TEST(ProjectFolder, OnlyAFolderInsideTheRootWithItsDatabaseIsAProject)
{
    TempFolder outside;
    // This folder has a database as well, so its place outside the root is the only thing against
    // it.
    writeFile(outside / "project.db", "");
    Project project("Song 123456");
    const auto root = ProjectFolder::root();
    std::filesystem::create_directories(pathOf(root) / "Bare");
    // The link lies inside the root and leads to a folder with a database, so only resolving it
    // shows that it leaves the root.
    std::filesystem::create_symlink(outside.path(), pathOf(root) / "Link out");

    EXPECT_TRUE(ProjectFolder::isProject(project.file()));
    EXPECT_FALSE(ProjectFolder::isProject(root.getChildFile("Bare")));
    EXPECT_FALSE(ProjectFolder::isProject(fileOf(outside.path())));
    EXPECT_FALSE(ProjectFolder::isProject(fileOf(pathOf(root) / "Link out"))) << "a link out of the root";
    EXPECT_FALSE(ProjectFolder::isProject(juce::File()));
    // The root is shared with the other tests, so both entries are taken away by hand.
    std::filesystem::remove(pathOf(root) / "Link out");
    std::filesystem::remove(pathOf(root) / "Bare");
}

TEST(ProjectFolder, MasterFilesAreNumberedWithLegalNames)
{
    const ProjectFolder folder(juce::File("/Volumes/Mixes/Names.wav"));
    // Constructing a ProjectFolder creates the folder, although the source itself does not exist.
    EXPECT_TRUE(folder.folder.isDirectory());
    EXPECT_EQ(folder.masterFile(12, "Spotify").getFileName(), "#12 Spotify.wav");
    // #, / and : are dropped while the space and the accented letter stay, so the name becomes
    // Abcd é.
    EXPECT_EQ(folder.masterFile(3, "A#b/c:d \xc3\xa9").getFileName(), juce::String::fromUTF8("#3 Abcd \xc3\xa9.wav"));
    EXPECT_EQ(folder.masterFile(3, "x").getParentDirectory(), folder.folder);
    EXPECT_EQ(folder.copyOf(juce::File("/elsewhere/Names.wav")), folder.folder.getChildFile("Names.wav"));
    folder.folder.deleteRecursively();
}

TEST(ProjectFolder, MastersAreTheRegularFilesNamedLikeMasters)
{
    const ProjectFolder project(juce::File("/Volumes/Mixes/Listing.wav"));
    const auto folder = pathOf(project.folder);
    // Only #12 Spotify Warm, #3 Loud and the two #7 files count. The rest fail by a number of 0 or
    // below, no number, no name, a number too large for an int, no leading # or another ending.
    for (const char* name : {"#0 Spotify.wav", "#-2 Spotify.wav", "#x Spotify.wav", "#12.wav", "#12 Spotify Warm.wav",
                             "#3 Loud.WAV", "#7 A.wav", "#7 B.wav", "#99999999999 Big.wav", "Track.wav", "#8 Part.wav.part"})
        writeFile(folder / name, "x");
    // A pipe and a folder with fitting names show that the kind of file is checked too. Opening a
    // pipe to look inside could wait forever for a writer.
    ASSERT_EQ(::mkfifo((folder / "#4 B.wav").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "#5 C.wav");

    const auto found = project.masters();
    std::vector<int> numbers;
    for (const auto& master : found)
        numbers.push_back(master.number);
    // The list is ordered by number and not by text, where #12 would come before #3. Both files
    // numbered 7 stay in it.
    EXPECT_EQ(numbers, (std::vector<int>{3, 7, 7, 12}));
    // Stops the test here if the count is wrong, since the lines below index up to 3.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].name, "Loud");
    EXPECT_EQ(found[0].file, project.folder.getChildFile("#3 Loud.WAV"));
    EXPECT_EQ(found[3].name, "Spotify Warm");
    project.folder.deleteRecursively();
}

TEST(ProjectFolder, MayTrashOnlyWhatTheOpenSourceDoesNotNeed)
{
    Project project("Song 1a2b3c");
    const auto folder = project.file();
    const ProjectFolder bare(juce::File("/Volumes/Mixes/No database.wav"));
    struct Case
    {
        juce::File folder;
        juce::File open;
        bool may;
    };
    // The folder is Song 1a2b3c, so its own source is called Song. An open file elsewhere is no
    // obstacle, nor is Song with any extension directly inside. A master, another name, the folder
    // itself or a file further down is.
    const std::vector<Case> cases = {
        {juce::File(), juce::File("/a/Song.wav"), false},
        {bare.folder, juce::File("/a/Song.wav"), false},
        {folder, juce::File("/a/Song.wav"), true},
        {folder, folder.getChildFile("Song.wav"), true},
        {folder, folder.getChildFile("Song.flac"), true},
        {folder, folder.getChildFile("#1 Song.wav"), false},
        {folder, folder.getChildFile("Other.wav"), false},
        {folder, folder, false},
        {folder, folder.getChildFile("deeper").getChildFile("Song.wav"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectFolder::mayTrash(c.folder, c.open), c.may) << c.folder.getFullPathName() << " / " << c.open.getFullPathName();
    bare.folder.deleteRecursively();
}

TEST(ProjectFolder, KeepCopyCopiesOnceAndNeverReplaces)
{
    TempFolder sources;
    const std::string bytes(300000, 'a');
    writeFile(sources / "Keep.wav", bytes);
    const auto source = fileOf(sources / "Keep.wav");
    const ProjectFolder project(source);
    const auto kept = pathOf(project.copyOf(source));
    const auto part = pathOf(project.folder) / ".Keep.wav.part";

    // A part file from an earlier run must not stand in the way of a new copy, nor end up in it.
    writeFile(part, "left over from a crash");
    Recorder recorder;
    EXPECT_TRUE(project.keepCopy(source));
    EXPECT_EQ(readFile(kept), bytes);
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"written Keep.wav"});

    // Source and target are the same file here, so the answer is true without any copying.
    EXPECT_TRUE(project.keepCopy(fileOf(kept))) << "the kept copy is its own copy";
    // Same length, other bytes: only the size is compared, so the file stays as it is and counts
    // as kept.
    writeFile(kept, std::string(bytes.size(), 'b'));
    EXPECT_TRUE(project.keepCopy(source)) << "a file of equal size counts as the copy";
    EXPECT_EQ(readFile(kept), std::string(bytes.size(), 'b'));

    // 7 bytes against 300000 cannot be the copy. The file is still not replaced, and the stale
    // part file is cleared away even though the copy is refused.
    writeFile(kept, "shorter");
    writeFile(part, "left over again");
    EXPECT_FALSE(project.keepCopy(source));
    EXPECT_EQ(readFile(kept), "shorter");
    EXPECT_FALSE(std::filesystem::exists(part));
    // Still only the first copy was announced. Neither finding a copy in place nor refusing one
    // counts as a write.
    EXPECT_EQ(recorder.heard.size(), 1u);

    // Only regular files are copied. Opening a pipe for reading would block until something writes
    // to it, so it has to be refused before that.
    ASSERT_EQ(::mkfifo((sources / "Pipe.wav").c_str(), 0600), 0);
    EXPECT_FALSE(project.keepCopy(fileOf(sources / "Pipe.wav")));
    EXPECT_FALSE(std::filesystem::exists(pathOf(project.folder) / "Pipe.wav"));
    project.folder.deleteRecursively();
}

TEST(ProjectFolder, AKeptCopyThatCannotBeWrittenWholeIsNotPlaced)
{
    TempFolder sources;
    writeFile(sources / "Big.wav", std::string(100 * 1024, 'z'));
    const auto source = fileOf(sources / "Big.wav");
    const ProjectFolder project(source);

    // The limit holds in a child process only; past it a write fails instead of raising a signal.
    const pid_t child = ::fork();
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        // The source has 100 KB and the limit is 50 KB, so the copy breaks off about halfway.
        const rlimit limit{50 * 1024, 50 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(project.keepCopy(source) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The child turns its answer into an exit code, 1 for true, as an EXPECT failing in the child
    // would not reach the parent's result.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "keepCopy answered true";
    EXPECT_FALSE(std::filesystem::exists(pathOf(project.folder) / "Big.wav"));
    // The unfinished part file has to be gone as well, so a failed copy leaves nothing in the
    // folder.
    EXPECT_FALSE(std::filesystem::exists(pathOf(project.folder) / ".Big.wav.part"));
    project.folder.deleteRecursively();
}

TEST(ProjectFiles, PlaceNeverReplacesAnything)
{
    TempFolder folder;
    writeFile(folder / "new.part", "new bytes");
    writeFile(folder / "taken.wav", "old bytes");
    std::filesystem::create_directories(folder / "empty folder");
    // exists() follows links and would call this name free, although renaming onto it would
    // destroy the link.
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    Recorder recorder;

    for (const char* taken : {"taken.wav", "empty folder", "dangling"})
        EXPECT_FALSE(ProjectFiles::place(fileOf(folder / "new.part"), fileOf(folder / taken))) << taken;
    EXPECT_EQ(readFile(folder / "taken.wav"), "old bytes");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "empty folder"));
    // Placing must not go through the link either, which would create the file it points to.
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
    EXPECT_EQ(readFile(folder / "new.part"), "new bytes");
    EXPECT_TRUE(recorder.heard.empty());

    EXPECT_TRUE(ProjectFiles::place(fileOf(folder / "new.part"), fileOf(folder / "free.wav")));
    EXPECT_EQ(readFile(folder / "free.wav"), "new bytes");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.part"));
    // A missing file cannot be placed. The failure is not announced, as the list of events below
    // shows.
    EXPECT_FALSE(ProjectFiles::place(fileOf(folder / "missing"), fileOf(folder / "other.wav")));

    EXPECT_TRUE(ProjectFiles::remove(fileOf(folder / "free.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder / "free.wav"));
    // written only passes the news on: no project.db exists in this folder. It serves files that
    // were written by other means.
    ProjectFiles::written(fileOf(folder / "project.db"));
    EXPECT_EQ(recorder.heard, (std::vector<std::string>{"written free.wav", "gone free.wav", "written project.db"}));
}

TEST(ProjectFiles, TrashTakesAFolderWholeAndRecordsWhereItLay)
{
    ASSERT_TRUE(ProjectFiles::trashGivesBack());
    const auto trash = testing::testHome() / ".local" / "share" / "Trash";
    // The Trash must lie on the same file system, so the trashed folders live under the home.
    const auto folder = testing::testHome() / "Music" / "Old project 5%";
    writeFile(folder / "project.db", "db");
    writeFile(folder / "#1 Master.wav", "master");
    Recorder recorder;

    ASSERT_TRUE(ProjectFiles::trash(fileOf(folder)));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(readFile(trash / "files" / "Old project 5%" / "#1 Master.wav"), "master");
    const auto info = readFile(trash / "info" / "Old project 5%.trashinfo");
    // rfind with position 0 matches only at the start, so this compares the beginning and leaves
    // the date open. The space becomes %20 and the percent sign %25.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + std::string((testing::testHome() / "Music").string()) + "/Old%20project%205%25\n"
                         "DeletionDate=", 0),
              0u)
        << info;
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"gone Old project 5%"});

    writeFile(folder / "project.db", "second");
    ASSERT_TRUE(ProjectFiles::trash(fileOf(folder)));
    // The name is taken in the Trash by now, so the second folder gets .2, and its info file the
    // same, as the two belong together by name.
    EXPECT_EQ(readFile(trash / "files" / "Old project 5%.2" / "project.db"), "second");
    EXPECT_TRUE(std::filesystem::exists(trash / "info" / "Old project 5%.2.trashinfo"));

    EXPECT_FALSE(ProjectFiles::trash(fileOf(folder))) << "nothing left to trash";
    EXPECT_EQ(recorder.heard.size(), 2u);
}

TEST(ProjectFiles, TrashSaysWhenThereIsNoTrash)
{
    const auto file = testing::testHome() / "Homeless.wav";
    writeFile(file, "x");
    // Both variables must be set at this point, since a std::string cannot be built from a null
    // pointer.
    const std::string home = std::getenv("HOME");
    const std::string data = std::getenv("XDG_DATA_HOME");
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // The answer is held back until the environment is restored, so that the checks and all later
    // tests find their home again.
    const bool trashed = ProjectFiles::trash(fileOf(file));
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_FALSE(trashed);
    EXPECT_EQ(readFile(file), "x");
    std::filesystem::remove(file);
}

TEST(ProjectFiles, RemoveForGoodTakesTheFolderWholeButNeverWhatItsLinksLeadTo)
{
    TempFolder place;
    const auto project = place / "Song";
    writeFile(project / "project.db", "db");
    writeFile(project / "#1 Song.wav", "master");
    writeFile(project / "notes" / "deep.txt", "deep");
    writeFile(place / "elsewhere" / "Song.wav", "the source");
    // One link leads to a file and one to a folder. Following either while deleting would destroy
    // the source outside the project.
    std::filesystem::create_symlink(place / "elsewhere" / "Song.wav", project / "Song.wav");
    std::filesystem::create_directory_symlink(place / "elsewhere", project / "linked");

    // Starts at -1 so that the 0 checked below must have been written by the call.
    int error = -1;
    ASSERT_TRUE(ProjectFiles::removeForGood(fileOf(project / "#1 Song.wav"), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(std::filesystem::exists(project / "#1 Song.wav"));
    ASSERT_TRUE(ProjectFiles::removeForGood(fileOf(project), &error));
    EXPECT_EQ(error, 0);
    // symlink_status looks at the entry itself and does not follow it, so even a leftover link
    // would be noticed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(project)));
    EXPECT_EQ(readFile(place / "elsewhere" / "Song.wav"), "the source");

    // Removing something that is not there is a failure with ENOENT, and an empty file is refused
    // with EINVAL.
    EXPECT_FALSE(ProjectFiles::removeForGood(fileOf(project), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(ProjectFiles::removeForGood(juce::File(), &error));
    EXPECT_EQ(error, EINVAL);
}

} // namespace
} // namespace orvello::vantrel
