// The desktop program killed while a damage stop writes its kept try: the next open of the
// project leaves no temporary, no part and no two files with one number, and every master file
// in the folder is one the project names.
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "jobs/tests/HitsInNoise.h"
#include "jobs/tests/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>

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

TEST_F (DesktopProgram, KilledWhileAStopWritesItsKeptTryTheNextOpenLeavesOnlyWhatTheProjectNames)
{
    auto const hits = hitsInNoise (8.0, "hits.wav");
    auto const source = testing::writeSource (home / "songs" / "hits.wav", hits->channels);
    std::string const name = MasterRunner::nameOf ("curve4Extreme");

    for (int const delayMs : { 10, 30, 50 })
    {
        SCOPED_TRACE ("killed " + std::to_string (delayMs) + " ms after the try's temporary came");
        ProjectFolder const folder (source);
        folder.folder.deleteRecursively();
        folder.folder.createDirectory();
        {
            // A master of the project still to make: the program makes it once it opens the song.
            juce::String error;
            auto store = ProjectStore::open (folder.folder, source, error);
            ASSERT_NE (store, nullptr) << error;
            Master m;
            m.number = 1;
            m.targetKey = "curve4Extreme";
            m.targetName = name;
            m.file = folder.masterFile (1, name);
            ASSERT_EQ (files::write (m.file, hits->channels, hits->sampleRate, { files::Format::wav, 32 }), "");
            store->put (m);
        }

        auto const program = std::string (VANTREL_PROGRAM_PATH);
        auto const path = source.getFullPathName().toStdString();
        std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (path.c_str()), nullptr };
        pid_t child = 0;
        ASSERT_EQ (::posix_spawn (&child, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // Every name made in the folder is told as it comes: a try's temporary lives only for
        // the milliseconds of its write.
        int const watch = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE (watch, 0);
        ASSERT_GE (::inotify_add_watch (watch, folder.folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_MOVED_TO), 0);
        bool seen = false;
        auto const end = std::chrono::steady_clock::now() + vantrel::testing::patience (std::chrono::seconds (300));
        while (! seen && child != 0 && std::chrono::steady_clock::now() < end)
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
            int status = 0;
            if (! seen && ::waitpid (child, &status, WNOHANG) == child)
                child = 0;
        }
        ::close (watch);
        if (seen)
            std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        if (child != 0)
        {
            ::kill (child, SIGKILL);
            int status = 0;
            ::waitpid (child, &status, 0);
        }
        ASSERT_TRUE (seen) << "no try of a damage stop was written: " << ::testing::PrintToString (testing::namesIn (folder.folder));

        Desk desk;
        MasterRunner runner (desk);
        runner.open (source);
        std::map<int, int> perNumber;
        for (std::string const& n : testing::namesIn (folder.folder))
        {
            EXPECT_FALSE (n.ends_with (".part")) << n;
            EXPECT_EQ (n.find (".partial-"), std::string::npos) << n;
        }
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
        runner.close();
    }
}

} // namespace
} // namespace orvello::vantrel
