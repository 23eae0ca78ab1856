/*
 * Drives the desktop program the way a person does, partly inside the test process through its
 * application object and window, partly as a spawned child process. The in-process tests open a
 * song, ask for masters, wait by pumping messages, shut the application down and then read what is
 * left on disk: the master, the project folder and the settings file. The child-process tests
 * watch for a file to appear or change, send a signal and collect the wait status. Most of them
 * share the fixture's `home` and `song`, and each application is shut down before its scope
 * closes, so that a second start or a check on disk sees the finished state.
 */
#include "vantrel/app/AiClientRepair.h"
#include "vantrel/app/desk/DeskScreen.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/VantrelApplication.h"
#include "vantrel/app/VantrelFace.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "aiclients/SystemPrograms.h"
#include "measure/files/MasterFiles.h"
#include "measure/picture/Theme.h"
#include "targets/TargetKeys.h"
#include "tools/testing/ThreadedTest.h"
#include "tools/testing/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Handed to the spawned programs so that they inherit this process's environment, changes made by
// an EnvironmentValue included.
extern char** environ;

namespace orvello::vantrel
{
namespace
{

namespace fs = std::filesystem;
namespace gui = korvane::appkit::testing;
using program_test::click;
using program_test::deskOf;
using program_test::DesktopProgram;
using program_test::EnvironmentValue;
using testing::TempFolder;

// The variable exists for its initialiser, which registers the environment before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// The face is a plain record, so its fields are compared directly, without a window. The second
// half makes two screens from it, one without a registry and one with, and checks that the desk
// holds exactly the pointer the face was given.
TEST (MasteringFace, FillsTheRecordAndOffersTheAiClientsOnlyWithARegistry)
{
    auto const face = vantrelFace (nullptr);
    EXPECT_EQ (face.nameOf(), "Mirrowen Vantrel");
    EXPECT_EQ (face.card.productName, "Vantrel");
    EXPECT_EQ (face.card.productPage, "https://mirrowen.com/vantrel");
    EXPECT_EQ (face.card.runTogetherName, "Vantrel");
    EXPECT_EQ (face.accent, 0xff9778ffu);
    EXPECT_EQ (std::make_pair (face.width, face.height), std::make_pair (1440, 900));
    EXPECT_EQ (std::make_pair (face.minWidth, face.minHeight), std::make_pair (820, 640));
    EXPECT_TRUE (face.toolbarInHeader && face.titleNamesTrack && face.asksUsageData);
    EXPECT_FALSE (face.showsPlayer || face.playerShowsFile || face.playerShowsListen || face.fileLineShowsForm);
    EXPECT_FALSE (face.web || face.offersOtherProducts || face.fixedAspect || face.screenFillsContent);
    EXPECT_EQ (face.credits, (std::vector<std::string> { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE", "SQLite" }));
    EXPECT_TRUE (face.onStart && face.paintLogo);

    ServiceCatalog const catalogue = ServiceCatalog::standard();
    // The catalogue and the model are declared before the screens and so are destroyed after them.
    meter::TrackModel model (catalogue);
    auto const screen = face.makeScreen (model);
    auto const* desk = dynamic_cast<DeskScreen const*> (screen.get());
    ASSERT_NE (desk, nullptr);
    EXPECT_EQ (desk->registry, nullptr);

    TempFolder bundle;
    // The places lie under a temporary folder, which keeps the registry away from the real
    // settings of whoever runs the test.
    auto const registry = std::make_shared<const mcpclients::Registry> (
        mcpclients::Places::under (bundle.path(), bundle / ".config"), std::make_shared<mcpclients::SystemPrograms>(),
        bundle / "Helpers" / "vantrel-cli");
    auto const offered = vantrelFace (registry).makeScreen (model);
    EXPECT_EQ (dynamic_cast<DeskScreen const*> (offered.get())->registry, registry);
}

// Presence of the variable decides, not its text: an empty value still turns web mode on. A new
// application is constructed for each check, the first before the variable is set.
TEST_F (DesktopProgram, RunsInWebModeWhenTheVariableIsSetEvenEmpty)
{
    EXPECT_FALSE (VantrelApplication (nullptr).face.web);
    EnvironmentValue const empty ("VANTREL_WEB", "");
    EXPECT_TRUE (VantrelApplication (nullptr).face.web);
}

/** The first laid-out item of a list that is the more row, or the row of a target key. */
std::optional<juce::Rectangle<int>> itemOf (TargetList const& list, std::string_view key)
{
    for (auto const& item : list.layout())
    {
        // An empty key stands for the more row, which has no target of its own. A key that is not
        // empty is matched against target rows only, and an item without a row behind it is passed
        // over.
        if (key.empty() && item.kind == TargetList::more)
            return item.bounds();
        if (! key.empty() && item.kind == TargetList::row && item.row != nullptr && item.row->key == key)
            return item.bounds();
    }
    return std::nullopt;
}

/** Clicks the row of a key in whichever of the picker's lists shows it. */
void clickRow (TargetPicker& picker, std::string_view key)
{
    // A hidden list can still have a layout, so only lists that are showing are searched. The
    // first one holding the key takes the click, and the return keeps it to a single click.
    for (auto* list : { &picker.first, &picker.second })
        if (list->isShowing())
            if (auto const at = itemOf (*list, key))
            {
                click (*list, at->getCentre());
                return;
            }
    // This marks the test failed but does not stop it; the caller carries on, and its own later
    // checks fail too.
    ADD_FAILURE() << "no row " << key << " in the picker";
}


THREADED_TEST_F (DesktopProgram, MastersForSpotifyThroughItsRealWindowAndShowsTheMasterOnTheNextStart)
{
    auto const folder = ProjectFolder::folderFor (song);
    // Quoted so that a path with spaces stays one argument.
    auto const quoted = "\"" + song.getFullPathName() + "\"";
    // Kept outside the first application's scope, to compare the file with what the second start
    // shows.
    juce::File made;
    juce::Time madeAt;
    {
        VantrelApplication app (nullptr);
        EXPECT_EQ (app.getApplicationName(), "Mirrowen Vantrel");
        EXPECT_FALSE (app.face.web);
        // Two names are given, a relative one and the quoted full path. Both end in song.wav, so
        // the window title cannot tell which was opened; the project folder checked below belongs
        // to the full path.
        app.initialise ("rel/song.wav " + quoted);
        ASSERT_NE (app.window, nullptr);
        EXPECT_EQ (app.window->getWidth(), 1440);
        // The window is 24 pixels taller than the face asks: 900 becomes 924, and the minimum 640
        // becomes 664. The widths stay as the face gives them.
        EXPECT_EQ (app.window->getHeight(), 924);
        EXPECT_EQ (app.window->getConstrainer()->getMinimumWidth(), 820);
        EXPECT_EQ (app.window->getConstrainer()->getMinimumHeight(), 664);
        EXPECT_EQ (juce::Font (14.0f).getTypefacePtr(), meter::theme::embeddedTypeface (juce::Font::plain));

        auto& screen = deskOf (app);
        auto& model = app.controller()->model;
        // Three things have to be true before the pill is used: the track is loaded, no
        // measurement is still under way, and the desk has its project.
        ASSERT_TRUE (testing::pumpUntil ([&] {
            return model.track().has_value() && model.measuring().empty() && screen.hasProject();
        }, 120000));
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (app.window->getName(), "song.wav \u2014 Vantrel");

        // The modes part of the master pill opens the picker; more, Spotify, the three modes off, GO.
        ASSERT_NE (screen.toolbar, nullptr);
        auto& pill = screen.toolbar->masterPill;
        click (pill, { 12, pill.getHeight() / 2 });
        ASSERT_TRUE (testing::pumpUntil ([&] { return screen.picker->isVisible(); }));
        // Spotify may already be in the first list. The more row is clicked only when it is not,
        // and the second list must be open before its row can be found.
        if (! itemOf (screen.picker->first, "spotify").has_value())
        {
            clickRow (*screen.picker, "");
            ASSERT_TRUE (testing::pumpUntil ([&] { return screen.picker->isMoreOpen(); }));
        }
        clickRow (*screen.picker, "spotify");
        // A click turns a mode over, so this counts on the modes being on at the start. The
        // comparison of the wishes below, with spotify alone, would show it if one were left on.
        for (auto const& mode : kRule4Modes)
            clickRow (*screen.picker, mode);
        testing::pumpPosted();
        EXPECT_EQ (screen.desk.wishes, std::vector<std::string> { "spotify" });
        ASSERT_EQ (pill.state, MasterPill::State::ready);
        click (pill, pill.goArea().getCentre());

        // A failed master ends the wait too, so that the test reports the failure's own text at
        // once and not a timeout after 400 s.
        ASSERT_TRUE (testing::pumpUntil ([&] {
            auto const* m = screen.desk.find (1);
            return m != nullptr && (Desk::done (*m) || m->state == MasterState::failed);
        }, 400000));
        auto const& master = *screen.desk.find (1);
        ASSERT_TRUE (Desk::done (master)) << master.failure;
        EXPECT_EQ (master.targetKey, "spotify");
        made = master.file;
        EXPECT_EQ (made.getParentDirectory(), folder);
        EXPECT_EQ (made.getFileName(), "#1 Spotify.wav");
        madeAt = made.getLastModificationTime();

        auto const form = files::formOf (made);
        EXPECT_EQ (form.bits, 32);
        EXPECT_TRUE (form.isFloat);
        juce::String error;
        // The finished file is measured afresh from disk, so the figures do not rest on what the
        // desk says about its own master.
        auto const measured = masterfiles::measure (made, error);
        ASSERT_TRUE (measured.has_value()) << error;
        ASSERT_TRUE (measured->report.integrated && measured->report.truePeak);
        // The loudness may miss by a tenth either way: -14.08 passes, -13.85 does not. The true
        // peak has a ceiling only, and a lower peak is accepted.
        EXPECT_NEAR (*measured->report.integrated, -14.0, 0.1);
        EXPECT_LE (*measured->report.truePeak, -1.0);

        testing::pumpPosted();
        auto* content = app.window->getContentComponent();
        gui::writeArtefact (content->createComponentSnapshot (content->getLocalBounds()), "vantrel-main-road.png");
        EXPECT_EQ (screen.shownBlocks(), 2);

        app.shutdown();
        EXPECT_EQ (app.window, nullptr);
    }
    // The settings file holds what the desk kept, saved when the window went.
    auto const kept = juce::parseXML (settingsFile());
    ASSERT_NE (kept, nullptr);
    EXPECT_NE (kept->getChildByAttribute ("name", "ownLufs"), nullptr);
    EXPECT_NE (kept->getChildByAttribute ("name", "updateAutoCheck"), nullptr);

    {
        VantrelApplication again (nullptr);
        again.initialise (quoted);
        auto& screen = deskOf (again);
        ASSERT_TRUE (testing::pumpUntil ([&] {
            auto const* m = screen.desk.find (1);
            // No GO is pressed in this run, so a finished master 1 can only come from the project.
            return m != nullptr && Desk::done (*m);
        }, 120000));
        auto const& master = *screen.desk.find (1);
        EXPECT_EQ (master.file, made);
        // No job, no second master and an unchanged modification time together show that the
        // master was loaded and not made again.
        EXPECT_EQ (master.job, 0u);
        EXPECT_EQ (screen.desk.find (2), nullptr);
        EXPECT_EQ (made.getLastModificationTime(), madeAt);
        again.shutdown();
    }
}

THREADED_TEST_F (DesktopProgram, QuitsWhileMasteringWithinItsPartsLimitsAndLeavesNoHalfFile)
{
    auto const folder = ProjectFolder::folderFor (song);
    std::chrono::steady_clock::duration took {};
    {
        VantrelApplication app (nullptr);
        app.initialise ("\"" + song.getFullPathName() + "\"");
        auto& screen = deskOf (app);
        auto& model = app.controller()->model;
        ASSERT_TRUE (testing::pumpUntil ([&] {
            return model.track().has_value() && model.measuring().empty() && screen.hasProject();
        }, 120000));
        screen.desk.setWishes ({ "spotify", "appleMusic" });
        // The callback is called directly here, without the picker or a click. It is checked first
        // because calling an empty std::function throws.
        ASSERT_NE (screen.toolbar->onGo, nullptr);
        screen.toolbar->onGo();
        // Waits for the running state, not merely for the master to exist, so that the shutdown
        // falls in the middle of the work.
        ASSERT_TRUE (testing::pumpUntil ([&] {
            auto const* m = screen.desk.find (1);
            return m != nullptr && m->state == MasterState::running;
        }, 120000));
        // Only the shutdown is timed. The limits named below add up to 10 + 5 + 2 = 17 s, which
        // leaves 13 s of margin under the 30 s allowed.
        auto const started = std::chrono::steady_clock::now();
        app.shutdown();
        took = std::chrono::steady_clock::now() - started;
    }
    // The file-work pool drains for at most 10 s, the loader stops within 5 s, the read-ahead
    // within 2 s: the sum and a margin for a busy machine.
    EXPECT_LT (took, std::chrono::seconds (30));
    for (auto const& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        auto const name = entry.getFile().getFileName();
        EXPECT_FALSE (name.endsWith (".part")) << name;
        // A master that was finished before the quit may stay, but its header must be readable:
        // zero bits would mean a file cut short. If no master was finished, there is nothing to
        // check here.
        if (name.startsWith ("#"))
            EXPECT_GT (files::formOf (entry.getFile()).bits, 0) << name;
    }
    auto const kept = juce::parseXML (settingsFile());
    ASSERT_NE (kept, nullptr);
    EXPECT_NE (kept->getChildByAttribute ("name", "ownLufs"), nullptr);
}

/** Keeps every log line written while it lives, from any thread. */
struct LogLines final : juce::Logger
{
    // JUCE keeps a bare pointer to the current logger and does not own it. The object must
    // therefore outlive whatever logs, and the destructor takes the pointer back.
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (juce::String const& message) override
    {
        // Lines may arrive from a worker thread while the test thread is polling repairs(), so
        // both take the lock.
        std::lock_guard<std::mutex> const hold (lock);
        lines.add (message);
    }
    /** The lines of the AI-client repair. */
    juce::StringArray repairs()
    {
        std::lock_guard<std::mutex> const hold (lock);
        // A copy is returned, so the caller can read it after the lock is released.
        juce::StringArray found;
        for (auto const& line : lines)
            if (line.contains ("'s entry ran a vantrel-cli"))
                found.add (line);
        return found;
    }
    std::mutex lock;
    juce::StringArray lines;
};

THREADED_TEST_F (DesktopProgram, RepairsAStaleAiClientEntryOnAThreadOnceTheWindowIsOpen)
{
    auto const helper = home / "bundle" / "Helpers" / "vantrel-cli";
    testing::writeFile (helper, "#!/bin/sh\n");
    testing::writeFile (home / ".cursor" / "mcp.json",
                        R"({"mcpServers": {"vantrel": {"command": "/gone/vantrel-cli", "args": ["mcp"]}}})");
    auto const registry = registryBeside (juce::File (juce::String::fromUTF8 ((home / "bundle" / "Vantrel").c_str())));
    ASSERT_NE (registry, nullptr);

    // Declared before the application, so that it is still the current logger while the
    // application shuts down.
    LogLines log;
    {
        VantrelApplication app (registry);
        app.initialise ({});
        EXPECT_EQ (deskOf (app).registry, registry);
        // The repair runs on its own thread, so its log line is waited for and not expected right
        // after initialise().
        ASSERT_TRUE (testing::pumpUntil ([&] { return ! log.repairs().isEmpty(); }, 60000));
        app.shutdown();
    }
    // Comparing the whole array also proves that the repair was logged exactly once.
    EXPECT_EQ (log.repairs(), juce::StringArray ("vantrel: Cursor's entry ran a vantrel-cli no longer there; now "
                                              + juce::String::fromUTF8 (helper.c_str())));
    EXPECT_NE (testing::readFile (home / ".cursor" / "mcp.json").find (helper.string()), std::string::npos);
}

/** Waits for a child process to end, up to a time; its wait status, or none. */
std::optional<int> endOf (pid_t child, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        // WNOHANG makes this a poll every 20 ms, so the limit holds even if the child never ends.
        // A returned status means the child has been reaped, and its process id must not be used
        // again.
        if (::waitpid (child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return std::nullopt;
}

/** Starts the program on the song, waits for its project folder, sends the signal and expects
    the program to end by itself with exit code 0 and its project database kept. */
void endsCleanlyAt (int signal, juce::File const& song)
{
    // Both strings are named because argv holds pointers into them, and they must live until the
    // spawn. No shell is involved, so the path needs no quotes.
    auto const program = std::string (VANTREL_PROGRAM_PATH);
    auto const path = song.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()), nullptr };
    pid_t child = 0;
    ASSERT_EQ (::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    auto const folder = ProjectFolder::folderFor (song);
    auto const database = folder.getChildFile ("project.db");
    // Called on the spot, with three ways out: the database appears (true), the child ends first,
    // or the time runs out (both false).
    auto const opened = [&] {
        auto const end = std::chrono::steady_clock::now() + orvello::vantrel::testing::patience (std::chrono::seconds (120));
        while (std::chrono::steady_clock::now() < end)
        {
            if (database.existsAsFile())
                return true;
            int status = 0;
            if (::waitpid (child, &status, WNOHANG) == child)
            {
                // The child is already reaped. Zero marks that, and keeps the code below from
                // signalling it: kill() with process id 0 would reach the test's own process
                // group.
                child = 0;
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return false;
    }();
    // The clean-up comes before the assertion, which returns from the function and would otherwise
    // leave the program running.
    if (! opened && child != 0)
    {
        ::kill (child, SIGKILL);
        endOf (child, std::chrono::seconds (30));
    }
    ASSERT_TRUE (opened) << "no project folder " << folder.getFullPathName();

    ASSERT_EQ (::kill (child, signal), 0);
    auto const status = endOf (child, std::chrono::seconds (15));
    if (! status.has_value())
    {
        ::kill (child, SIGKILL);
        endOf (child, std::chrono::seconds (30));
    }
    ASSERT_TRUE (status.has_value()) << "still running 15 s after signal " << signal;
    // A program that did not handle the signal would be ended by it, and WIFEXITED would be false.
    // The exit code on the next line has a meaning only after this check.
    ASSERT_TRUE (WIFEXITED (*status)) << "ended by signal " << WTERMSIG (*status);
    EXPECT_EQ (WEXITSTATUS (*status), 0);
    EXPECT_TRUE (database.existsAsFile());
}

TEST_F (DesktopProgram, TheProgramMakesTheProjectFolderAndEndsAtAnInterrupt)
{
    endsCleanlyAt (SIGINT, song);
}

TEST_F (DesktopProgram, ATerminationEndsTheProgramAsAnInterruptDoes)
{
    endsCleanlyAt (SIGTERM, song);
}

TEST_F (DesktopProgram, StartedThroughThePathItFindsTheHelperBesideItAndRepairsTheEntries)
{
    // Started by name from elsewhere, as a desktop entry or a shell would: the start command
    // names no folder.
    fs::path const program = fs::canonical (VANTREL_PROGRAM_PATH);
    // Built from the canonical path, free of symbolic links and relative parts, because it is
    // later searched for as plain text in the entries file.
    auto const helper = (program.parent_path() / "Helpers" / "vantrel-cli").string();
    auto const entries = home / ".cursor" / "mcp.json";
    testing::writeFile (entries, R"({"mcpServers": {"vantrel": {"command": "/gone/vantrel-cli", "args": ["mcp"]}}})");

    auto const* const path = std::getenv ("PATH");
    // Must be set before the spawn, which looks the bare name up in this process's PATH. The
    // program's folder goes first so that it wins over another program of the same name, and the
    // old value is kept behind it.
    EnvironmentValue const searched ("PATH", program.parent_path().string() + (path != nullptr ? std::string (":") + path : ""));
    std::string name = program.filename().string();
    std::vector<char*> argv { name.data(), nullptr };
    // The child is started in the test's home folder, so neither its working directory nor its
    // first argument tells it where the program lies.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_addchdir_np (&actions, home.path().c_str());
    pid_t child = 0;
    // The result is stored and checked only after the file actions are destroyed, since a failing
    // assertion returns at once.
    auto const spawned = ::posix_spawnp (&child, name.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy (&actions);
    ASSERT_EQ (spawned, 0);

    auto const repaired = [&] {
        auto const end = std::chrono::steady_clock::now() + orvello::vantrel::testing::patience (std::chrono::seconds (60));
        while (std::chrono::steady_clock::now() < end)
        {
            // The repair is seen from outside only through the file, so its text is polled until
            // the helper's path appears in it.
            if (testing::readFile (entries).find (helper) != std::string::npos)
                return true;
            int status = 0;
            if (::waitpid (child, &status, WNOHANG) == child)
            {
                child = 0;
                return false;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return false;
    }();
    // The program stays open after the repair and has to be ended here, whether or not the repair
    // was seen. It gets an interrupt first and is killed only if it is still running 15 s later.
    if (child != 0)
    {
        ::kill (child, SIGINT);
        if (! endOf (child, std::chrono::seconds (15)).has_value())
        {
            ::kill (child, SIGKILL);
            endOf (child, std::chrono::seconds (30));
        }
    }
    EXPECT_TRUE (repaired) << "the entry still names another program: " << testing::readFile (entries);
}

} // namespace
} // namespace orvello::vantrel
