// Deleting masters and projects on a volume no Trash takes from, through the program's own
// window: a tmpfs mounted over the projects root whose ".Trash-<uid>" is a file, so neither the
// home Trash (on another file system) nor the volume's own can take anything. Pictures of the
// cards go under build/artefacts/.
#include "vantrel/app/blocks/BlockStack.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/desk/DeskCards.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/HomeTrash.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

namespace orvello::vantrel
{
namespace
{

namespace fs = std::filesystem;
namespace gui = korvane::appkit::testing;
using program_test::click;
using program_test::deskOf;
using program_test::DesktopProgram;
using program_test::openAndWait;
using program_test::picture;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

fs::path pathOf (juce::File const& file) { return file.getFullPathName().toStdString(); }

/** The wait for the project's stored masters to be shown made: 60 s, stretched by the patience
    factor (the race run's slow threads restore them many times slower). */
int const kRestoring = static_cast<int> (vantrel::testing::patience (std::chrono::seconds (60)).count());

/** A tmpfs over the projects root, with no Trash that can be used on it; the projects of other
    tests are hidden under it while it lives. */
class NoTrashVolume
{
public:
    NoTrashVolume()
    {
        fs::create_directories (top);
        mounted = ::mount ("none", top.c_str(), "tmpfs", 0, "size=64m") == 0;
        if (mounted)
            testing::writeFile (top / (".Trash-" + std::to_string (::getuid())), "not a folder");
    }
    ~NoTrashVolume()
    {
        if (mounted)
            ::umount2 (top.c_str(), MNT_DETACH);
    }
    bool readOnly (bool on)
    {
        return ::mount ("none", top.c_str(), nullptr, MS_REMOUNT | (on ? MS_RDONLY : 0), on ? nullptr : "size=64m") == 0;
    }
    /** Everything on the volume but the planted ".Trash-<uid>" file, names relative to its top. */
    std::vector<std::string> trashes() const
    {
        std::vector<std::string> found;
        for (auto const& entry : fs::directory_iterator (top))
            if (auto const name = entry.path().filename().string(); name.rfind (".Trash", 0) == 0 && ! entry.is_regular_file())
                found.push_back (name);
        return found;
    }

    fs::path top = pathOf (ProjectFolder::root());
    bool mounted = false;
};

/** A finished, measured master n of the song's project, as an earlier run left it. */
juce::File plantMaster (juce::File const& song, int n, std::string const& name)
{
    ProjectFolder const folder (song);
    auto const file = folder.masterFile (n, name);
    testing::writeSource (pathOf (file).string(), testing::programme (20.0, -14.0));
    juce::String error;
    auto const measured = masterfiles::measure (file, error);
    EXPECT_TRUE (measured.has_value()) << error;
    auto store = ProjectStore::open (folder.folder, song, error);
    EXPECT_NE (store, nullptr) << error;
    if (! measured || ! store)
        return file;
    store->put (program_test::madeMaster (n, "spotify", name, file, -14.0, *measured->report.integrated));
    store->putMeasured (n, file, *measured);
    return file;
}

/** Opens the song and waits until its project folder holds its database too. */
void openProject (VantrelApplication& app, juce::File const& song)
{
    openAndWait (app, song);
    auto& screen = deskOf (app);
    ASSERT_TRUE (testing::pumpUntil ([&] { return ProjectFolder::isProject (screen.runner.folder()->folder); }, kRestoring));
}

/** Chooses Delete in master n's block menu, as a click on that item does. */
void deleteFromItsBlock (DeskScreen& screen, int n)
{
    auto* block = screen.stack->blockOf (n);
    ASSERT_NE (block, nullptr);
    auto menu = block->menu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (auto& item = it.getItem(); item.text == "Delete" && item.action)
        {
            item.action();
            testing::pumpPosted();
            return;
        }
    FAIL() << "no Delete in the block's menu";
}

void press (juce::Component& button)
{
    click (button, button.getLocalBounds().getCentre());
    testing::pumpPosted();
}

bool homeTrashIsEmpty()
{
    auto const files = HomeTrash::folder() / "files";
    return ! fs::exists (files) || fs::is_empty (files);
}

THREADED_TEST_F (DesktopProgram, AMasterNoTrashTakesIsDeletedForGoodOnlyOnTheUsersYes)
{
    NoTrashVolume volume;
    if (! volume.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    auto const songBytes = testing::readFile (pathOf (song));
    auto const first = plantMaster (song, 1, "Spotify");
    auto const second = plantMaster (song, 2, "Spotify B");
    VantrelApplication app (nullptr);
    openProject (app, song);
    auto& screen = deskOf (app);
    screen.dialog.cancel();
    auto const folder = screen.runner.folder()->folder;
    ASSERT_TRUE (testing::pumpUntil ([&] {
        return screen.desk.find (1) != nullptr && Desk::done (*screen.desk.find (1)) && screen.desk.find (2) != nullptr
               && Desk::done (*screen.desk.find (2)) && screen.stack->blockOf (2) != nullptr;
    }, kRestoring));

    // Delete asks first: nothing is deleted for good without a yes, and Cancel keeps the file.
    deleteFromItsBlock (screen, 1);
    ASSERT_TRUE (screen.dialog.isVisible());
    EXPECT_EQ (screen.dialog.shown().title, "Delete the master for good?");
    EXPECT_EQ (screen.dialog.shown().text,
               "No Trash on its volume can take " + first.getFullPathName() + ". Deleted, it cannot be brought back.");
    EXPECT_EQ (screen.dialog.shown().actText, "Delete for good");
    EXPECT_TRUE (first.existsAsFile());
    picture (app, "vantrel-master-for-good.png");
    press (screen.dialog.otherButton());
    EXPECT_FALSE (screen.dialog.isVisible());
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_NE (screen.desk.find (1), nullptr);

    // Asked again and answered yes: the file, its rows and its block are gone.
    deleteFromItsBlock (screen, 1);
    ASSERT_TRUE (screen.dialog.isVisible());
    press (screen.dialog.actButton());
    EXPECT_FALSE (screen.dialog.isVisible());
    EXPECT_FALSE (first.exists());
    EXPECT_EQ (screen.desk.find (1), nullptr);
    for (auto const& kept : screen.runner.store()->masters (folder))
        EXPECT_NE (kept.number, 1);
    EXPECT_TRUE (second.existsAsFile());

    // A deletion that fails says why and keeps the master: a file something is mounted on.
    testing::writeFile (volume.top / "over", "over");
    ASSERT_EQ (::mount ((volume.top / "over").c_str(), pathOf (second).c_str(), nullptr, MS_BIND, nullptr), 0);
    deleteFromItsBlock (screen, 2);
    ASSERT_TRUE (screen.dialog.isVisible());
    press (screen.dialog.actButton());
    ASSERT_TRUE (screen.dialog.isVisible());
    EXPECT_EQ (screen.dialog.shown().title, "The master was not deleted");
    EXPECT_EQ (screen.dialog.shown().text,
               "Its file " + second.getFullPathName() + " was not deleted. The system said: " + juce::String (std::strerror (EBUSY)) + ".");
    picture (app, "vantrel-master-not-deleted.png");
    ::umount2 (pathOf (second).c_str(), MNT_DETACH);
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_NE (screen.desk.find (2), nullptr);

    EXPECT_TRUE (volume.trashes().empty()) << "a Trash was made on the volume";
    EXPECT_TRUE (homeTrashIsEmpty());
    EXPECT_EQ (testing::readFile (pathOf (song)), songBytes) << "the source was touched";
    app.shutdown();
}

THREADED_TEST_F (DesktopProgram, AProjectNoTrashTakesIsDeletedForGoodOnlyOnTheUsersYes)
{
    NoTrashVolume volume;
    if (! volume.mounted)
        GTEST_SKIP() << "mounting a tmpfs is refused here";
    auto const songBytes = testing::readFile (pathOf (song));
    plantMaster (song, 1, "Spotify");
    VantrelApplication app (nullptr);
    openProject (app, song);
    auto& screen = deskOf (app);
    screen.dialog.cancel();
    auto const folder = screen.runner.folder()->folder;
    ASSERT_TRUE (testing::pumpUntil ([&] { return screen.desk.find (1) != nullptr && Desk::done (*screen.desk.find (1)); },
                                     kRestoring));

    // Delete project (the two-step card), then the question whether to delete it for good.
    screen.askDeleteProject();
    ASSERT_TRUE (screen.dialog.isVisible());
    press (screen.dialog.actButton());
    auto const from = meter::ConfirmDialog::now();
    auto const wait = static_cast<juce::uint32> (juce::MouseEvent::getDoubleClickTimeout()) + 20;
    ASSERT_TRUE (testing::pumpUntil ([&] { return meter::ConfirmDialog::now() - from > wait; }));
    press (screen.dialog.actButton());
    ASSERT_TRUE (testing::pumpUntil ([&] { return ! screen.hasProject() && screen.dialog.isVisible(); }));
    EXPECT_EQ (screen.dialog.shown().title, "Delete the project for good?");
    EXPECT_EQ (screen.dialog.shown().text, "No Trash on its volume can take the project's folder " + folder.getFullPathName()
                                               + ". Deleted, the project, its copy of the original and its masters cannot be "
                                                 "brought back. The original file stays where it is.");
    EXPECT_TRUE (folder.isDirectory());
    picture (app, "vantrel-project-for-good.png");
    press (screen.dialog.otherButton());
    EXPECT_TRUE (folder.isDirectory()) << "Cancel deleted the folder";
    EXPECT_TRUE (ProjectFolder::isProject (folder));

    // From the recent projects, on a volume now read-only: the yes fails and says why.
    auto const rowOf = [&] {
        for (size_t i = 0; i < screen.recent.rows.size(); ++i)
            if (screen.recent.rows[i].folder == folder)
                return static_cast<int> (i);
        return -1;
    };
    auto const trashFromTheList = [&] {
        ASSERT_TRUE (screen.recent.isVisible());
        int const row = rowOf();
        ASSERT_GE (row, 0) << "the project is not listed";
        click (screen.recent, screen.recent.canArea (row).getCentre());
        ASSERT_TRUE (testing::pumpUntil ([&] { return screen.recent.asking; }));
        press (screen.recent.trashPill);
        ASSERT_TRUE (testing::pumpUntil ([&] { return screen.dialog.isVisible(); }));
        EXPECT_EQ (screen.dialog.shown().title, "Delete the project for good?");
    };
    ASSERT_TRUE (volume.readOnly (true));
    trashFromTheList();
    press (screen.dialog.actButton());
    ASSERT_TRUE (screen.dialog.isVisible());
    EXPECT_EQ (screen.dialog.shown().title, "The project was not deleted");
    EXPECT_EQ (screen.dialog.shown().text, "Its folder " + folder.getFullPathName()
                                               + " was not deleted whole: what is left of it stays. The system said: "
                                               + juce::String (std::strerror (EROFS)) + ".");
    picture (app, "vantrel-project-not-deleted.png");
    press (screen.dialog.actButton());
    EXPECT_TRUE (ProjectFolder::isProject (folder));
    ASSERT_TRUE (volume.readOnly (false));

    // Yes on a writable volume: the folder is gone, the source file where it was.
    trashFromTheList();
    press (screen.dialog.actButton());
    EXPECT_FALSE (screen.dialog.isVisible());
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (rowOf(), -1);
    EXPECT_TRUE (volume.trashes().empty()) << "a Trash was made on the volume";
    EXPECT_TRUE (homeTrashIsEmpty());
    EXPECT_EQ (testing::readFile (pathOf (song)), songBytes) << "the source was touched";
    app.shutdown();
}

} // namespace
} // namespace orvello::vantrel
