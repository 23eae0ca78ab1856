/*
 * Checks the answers of masterPlaceProblem, which returns an empty text where a master may be
 * written and otherwise the reason it may not. One test runs a table of output folders and source
 * names and then lists the folder to show that nothing was created; the other takes write
 * permission away and expects the system's reason.
 */
#include "cli/master/MasterFiles.h"
#include "cli/Echoed.h"
#include "cli/tests/CliRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvello::cli::master {
namespace {

using testing::TempFolder;

std::vector<std::string> entriesOf(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted to be comparable with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MasterPlace, EveryPlaceAMasterCannotGoIsSaidBeforeAnyWorkAndTheCheckLeavesNothing)
{
    TempFolder folder;
    std::ofstream(folder / "song.wav") << "x";
    std::ofstream(folder / "afile") << "x";
    std::filesystem::create_directory(folder / "masters");
    // With " (Spotify).wav" the 235 letters make a 249-byte name, under the common limit of 255. A
    // temporary named as in MasterRunTest, with a leading dot and ".partial-", would need at least
    // 259.
    std::string const longStem(235, 'a');
    std::ofstream(folder / (longStem + ".wav")) << "x";
    // Each added part is 200 bytes, short enough for a single name, so only the whole path is too
    // long. The loop ends at 4040 to 4240 bytes, and the path is never created.
    std::string deep = folder.file("d");
    while (deep.size() < 4040)
        deep += "/" + std::string(200, 'e');

    struct Case {
        std::string out;
        std::string source;
        std::string said; ///< empty: the master may go there
    };
    std::vector<Case> const cases = {
        { "", "song.wav", "" },
        { folder.file("masters"), "song.wav", "" },
        { folder.file("new/deeper"), "song.wav", "" },
        { folder.file("afile"), "song.wav", folder.file("afile") + " is a file, not a folder" },
        { folder.file("afile/sub/more"), "song.wav",
          folder.file("afile/sub/more") + " lies under " + folder.file("afile") + ", which is a file, not a folder" },
        { "/proc/masters", "song.wav",
          "cannot write masters into /proc/masters: /proc is a view of the system that holds no files" },
        { "", longStem + ".wav",
          "the master's name \"" + longStem + " (Spotify).wav\" is 249 bytes long; the file system of "
              + folder.path().string() + " takes names of at most" },
        { deep, "song.wav", "the master's path in " + echoed(deep) + " is " },
    };
    for (auto const& c : cases) {
        MasterAsk ask;
        ask.out = c.out;
        std::string const said = masterPlaceProblem(ask, folder.file(c.source), "Spotify", false);
        // A refusal is compared by its beginning only, as some expected texts stop before a
        // system-dependent number. An empty prefix would match any text, so the allowed cases
        // compare the whole answer.
        if (c.said.empty())
            EXPECT_EQ(said, "") << c.out;
        else
            EXPECT_EQ(said.substr(0, c.said.size()), c.said) << c.out;
    }
    EXPECT_EQ(entriesOf(folder.path()),
              (std::vector<std::string>{ longStem + ".wav", "afile", "home", "masters", "song.wav" }))
        << "no folder, file or temporary is left by the check";
}

TEST(MasterPlace, AFolderThatTakesNoFilesIsSaidWithTheSystemsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes in any folder";
    TempFolder folder;
    std::filesystem::create_directory(folder / "locked");
    // Execute permission still lets names inside be looked up; only creating entries is denied.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    MasterAsk ask;
    ask.out = folder.file("locked");
    EXPECT_EQ(masterPlaceProblem(ask, folder.file("song.wav"), "CD", false),
              "cannot write in the folder " + folder.file("locked") + ": Permission denied");
    ask.out = folder.file("locked/new");
    EXPECT_EQ(masterPlaceProblem(ask, folder.file("song.wav"), "CD", false),
              "cannot make the folder " + folder.file("locked/new") + ": Permission denied");
    // The checks above are EXPECT, which continue after a failure, so the permissions are restored
    // either way.
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
}

} // namespace
} // namespace orvello::cli::master
