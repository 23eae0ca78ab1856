// The desktop program killed while a damage stop makes its tries or writes its kept try: the
// next open of the project leaves no temporary, no part and no two files with one number, every
// master file in the folder is one the project names, and a stop cut short is made again.
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/store/Sqlite.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "jobs/DamageRounds.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "jobs/tests/HitsInNoise.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using program_test::DesktopProgram;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

/** Whether the name is of a damage stop's try being written: a try's ".part", or the hidden
    temporary the part is written through. */
bool tryOnItsWay (std::string const& name)
{
    return name.find (").wav.part") != std::string::npos && (name.starts_with ("#") || name.starts_with (".#"));
}

/** `seconds` of stereo 44.1 kHz: a 50 Hz kick twice a second over two faint tones, about -16
    LUFS. Brought up to a quiet target by gain alone, its master is graded over that target's
    maximum, and its stop searches gentler ones. */
files::Channels kicksUnderTones (double seconds)
{
    constexpr double rate = 44100;
    auto const frames = static_cast<std::size_t> (seconds * rate);
    files::Channels channels (2, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
    {
        double const t = static_cast<double> (i) / rate;
        double const k = std::fmod (t, 0.5);
        double const kick = 0.7 * std::exp (-k * 8.0) * std::sin (2 * M_PI * 50.0 * k);
        for (std::size_t c = 0; c < 2; ++c)
            channels[c][i] = static_cast<float> (kick + 0.05 * std::sin (2 * M_PI * 1000.0 * t)
                                                 + 0.03 * std::sin (2 * M_PI * 3000.0 * t + static_cast<double> (c)));
    }
    return channels;
}

/** The seconds of the songs these stops are made of: the race run's short programme takes a quarter. */
double stopSongSeconds()
{
    return vantrel::testing::shortProgramme() ? 2.0 : 8.0;
}

/** The moments of the kills after what each test waits for. Under the race run's slow threads
    ten milliseconds already reach far into the work, so its short programme kills once. */
std::vector<int> killDelaysMs()
{
    if (vantrel::testing::shortProgramme())
        return { 30 };
    return { 10, 30, 50 };
}

/** A project of the source whose store holds a master of the target still to make (its file a
    stand-in of the source's audio): the program makes it, and its damage stop, once it opens
    the song. */
void holdAMasterToMake (ProjectFolder const& folder, juce::File const& source, files::Channels const& audio, double rate,
                        std::string const& target = "curve4Extreme")
{
    folder.folder.deleteRecursively();
    folder.folder.createDirectory();
    juce::String error;
    auto store = ProjectStore::open (folder.folder, source, error);
    ASSERT_NE (store, nullptr) << error;
    Master m;
    m.number = 1;
    m.targetKey = target;
    m.targetName = MasterRunner::nameOf (m.targetKey);
    m.file = folder.masterFile (1, m.targetName);
    ASSERT_EQ (files::write (m.file, audio, rate, { files::Format::wav, 32 }), "");
    store->put (m);
}

/** The desktop program started on the song. */
pid_t startProgram (juce::File const& source)
{
    auto const program = std::string (VANTREL_PROGRAM_PATH);
    auto const path = source.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()), nullptr };
    pid_t child = 0;
    EXPECT_EQ (::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return child;
}

/** Kills the program, unless it ended by itself, and waits for it. */
void killProgram (pid_t child)
{
    if (child == 0)
        return;
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);
}

/** Whether the program ended by itself; `child` becomes 0 then. */
bool ended (pid_t& child)
{
    int status = 0;
    if (child != 0 && ::waitpid (child, &status, WNOHANG) == child)
        child = 0;
    return child == 0;
}

/** No part and no temporary in the folder, one file a number, and each master file the one the
    desk shows for its number. */
void expectOnlyWhatTheProjectNames (ProjectFolder const& folder, Desk const& desk)
{
    for (std::string const& n : testing::namesIn (folder.folder))
    {
        EXPECT_FALSE (n.ends_with (".part")) << n;
        EXPECT_EQ (n.find (".partial-"), std::string::npos) << n;
    }
    std::map<int, int> perNumber;
    for (ProjectFolder::Found const& found : folder.masters())
    {
        ++perNumber[found.number];
        Master const* m = desk.find (found.number);
        ASSERT_NE (m, nullptr) << found.file.getFileName();
        EXPECT_EQ (m->file.getFullPathName().toStdString(), found.file.getFullPathName().toStdString())
            << "a file the project does not name";
    }
    for (auto const& [number, count] : perNumber)
        EXPECT_EQ (count, 1) << "files with number " << number;
}

THREADED_TEST_F (DesktopProgram, KilledWhileAStopWritesItsKeptTryTheNextOpenLeavesOnlyWhatTheProjectNames)
{
    auto const hits = hitsInNoise (stopSongSeconds(), "hits.wav");
    auto const source = testing::writeSource (home / "songs" / "hits.wav", hits->channels);

    for (int const delayMs : killDelaysMs())
    {
        SCOPED_TRACE ("killed " + std::to_string (delayMs) + " ms after the try's temporary came");
        ProjectFolder const folder (source);
        ASSERT_NO_FATAL_FAILURE (holdAMasterToMake (folder, source, hits->channels, hits->sampleRate));
        pid_t child = startProgram (source);
        ASSERT_NE (child, 0);
        // Every name made in the folder is told as it comes: a try's temporary lives only for
        // the milliseconds of its write.
        int const watch = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, folder.folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO), 0);
        bool seen = false;
        auto const end = std::chrono::steady_clock::now() + vantrel::testing::patience (std::chrono::seconds (300));
        while (! seen && ! ended (child) && std::chrono::steady_clock::now() < end)
        {
            pollfd ready { watch, POLLIN, 0 };
            if (::poll (&ready, 1, 100) > 0)
            {
                alignas (inotify_event) char events[8192];
                auto const got = ::read (watch, events, sizeof events);
                for (char const* at = events; got > 0 && at < events + got;)
                {
                    auto const* event = reinterpret_cast<inotify_event const*> (at);
                    seen = seen || (event->len > 0 && tryOnItsWay (event->name));
                    at += sizeof (inotify_event) + event->len;
                }
            }
        }
        ::close (watch);
        if (seen)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        killProgram (child);
        ASSERT_TRUE (seen) << "no try of a damage stop was written: " << ::testing::PrintToString (testing::namesIn (folder.folder));

        Desk desk;
        MasterRunner runner (desk);
        runner.open (source);
        expectOnlyWhatTheProjectNames (folder, desk);
        runner.close();
    }
}

/** Kills the program at each of killDelaysMs() after the first try of its stored master of `target`
    is graded (its stop then makes gentler tries, which write nothing until one is kept), and
    checks the next open: only what the project names in the folder, the master made again and
    its stop run to its end. `quiet`: the master is held at a quiet target, which keeps no
    rule-4 take. */
void killWhileTheStopMakesItsTries (juce::File const& source, files::Channels const& audio, double rate,
                                    std::string const& target, bool quiet)
{
    MasterOrder order;
    order.target = target;
    std::optional<double> const max = DamageRounds::maximumOf (order);
    ASSERT_TRUE (max.has_value());

    for (int const delayMs : killDelaysMs())
    {
        SCOPED_TRACE ("killed " + std::to_string (delayMs) + " ms after the first try's grade was kept");
        ProjectFolder const folder (source);
        ASSERT_NO_FATAL_FAILURE (holdAMasterToMake (folder, source, audio, rate, target));
        std::string const database = folder.folder.getChildFile ("project.db").getFullPathName().toStdString();
        pid_t child = startProgram (source);
        ASSERT_NE (child, 0);
        // The first try's grade reaches the project as its stop begins to make gentler tries,
        // which write nothing until one is kept.
        auto const graded = [&] {
            try
            {
                sqlite::Db db (database, sqlite::Db::ReadOnly {});
                return testing::number (db, "SELECT count(*) FROM masters WHERE number = 1 AND damage IS NOT NULL") == 1;
            }
            catch (sqlite::StoreError const&)
            {
                return false;
            }
        };
        bool seen = false;
        auto const end = std::chrono::steady_clock::now() + vantrel::testing::patience (std::chrono::seconds (300));
        while (! seen && ! ended (child) && std::chrono::steady_clock::now() < end)
            if (! (seen = graded()))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        if (seen)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        killProgram (child);
        ASSERT_TRUE (seen) << "the first try was never graded: " << ::testing::PrintToString (testing::namesIn (folder.folder));
        for (std::string const& n : testing::namesIn (folder.folder))
            ASSERT_FALSE (n.starts_with ("#1 ") && n.find (" (") != std::string::npos) << "a try was already written: " << n;
        {
            // What the kill left: a first try graded over the maximum, its stop never ended.
            juce::String error;
            auto store = ProjectStore::open (folder.folder, source, error);
            ASSERT_NE (store, nullptr) << error;
            auto const stored = store->masters (folder.folder);
            ASSERT_EQ (stored.size(), 1u);
            ASSERT_TRUE (stored[0].facts.has_value());
            ASSERT_EQ (stored[0].facts->rule4.has_value(), ! quiet) << "a master held at a quiet target keeps no take";
            ASSERT_EQ (ProjectStore::stopOf (stored[0], max), ProjectStore::StopReading::cutShort)
                << "the row does not read its stop cut short (or the kill came after it ended): "
                << ::testing::PrintToString (testing::namesIn (folder.folder));
        }

        Desk desk;
        MasterRunner runner (desk);
        runner.open (source);
        expectOnlyWhatTheProjectNames (folder, desk);
        ASSERT_NE (desk.find (1), nullptr);
        // Once the source is read the master is made again, and its stop runs to its end.
        ASSERT_TRUE (testing::pumpUntil ([&] { return desk.find (1)->state <= code (MasterState::running) || desk.find (1)->job != 0; }))
            << "not made again: state " << desk.find (1)->state;
        EXPECT_TRUE (testing::pumpUntil (
            [&] {
                Master const* m = desk.find (1);
                return m->state == MasterState::done && ! m->afterProgress && ProjectStore::stopOf (*m, max) == ProjectStore::StopReading::ended;
            },
            static_cast<int> (vantrel::testing::patience (std::chrono::milliseconds (300000)).count())))
            << "the stop did not end: state " << desk.find (1)->state;
        EXPECT_TRUE (runner.settle (20000));
        testing::pumpPosted();
        expectOnlyWhatTheProjectNames (folder, desk);
        runner.close();
    }
}

THREADED_TEST_F (DesktopProgram, KilledWhileAStopMakesItsTriesTheNextOpenMakesTheStopAgain)
{
    auto const hits = hitsInNoise (stopSongSeconds(), "hits.wav");
    auto const source = testing::writeSource (home / "songs" / "hits.wav", hits->channels);
    killWhileTheStopMakesItsTries (source, hits->channels, hits->sampleRate, "curve4Extreme", false);
}

THREADED_TEST_F (DesktopProgram, KilledWhileTheStopOfAQuietTargetMakesItsTriesTheNextOpenMakesItAgain)
{
    // Spotify's -14 LUFS is a ceiling the kicks are brought up to by gain: no drive is walked.
    auto const kicks = kicksUnderTones (stopSongSeconds());
    auto const source = testing::writeSource (home / "songs" / "kicks.wav", kicks);
    killWhileTheStopMakesItsTries (source, kicks, 44100.0, "spotify", true);
}

} // namespace
} // namespace orvello::vantrel
