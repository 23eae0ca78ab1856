/*
 * Kills a mastering process at varying moments and checks that each master it had reported as kept
 * survives byte for byte and is not made again. The parent test starts its own binary as a child
 * that runs only the disabled test; the child masters the targets and writes one line per step to
 * a pipe. The parent follows these lines, kills the child, inspects the project folder, and then
 * opens the same project with its own desk and runner. The child has to be dead before that,
 * because cleaning up leftovers depends on being alone on the project.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "vantrel/app/store/Sqlite.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; `Child` copies the environment from it.
extern char** environ;

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using testing::TempFolder;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

const std::vector<std::string> kTargets{"curve4Dense", "spotify", "curve4Clean"};

// Being done is not enough: the grade must be in, the master settled and no later step under way.
// The parent compares bytes, so "kept" may only be told once the file is final.
bool finished(const Master& m)
{
    return m.state == MasterState::done && m.damage != DamageGrade::none && m.settled && !m.afterProgress;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe is buffered in blocks, and SIGKILL discards what is still buffered. Without
    // the flush the parent would miss steps that had happened.
    std::fflush(stdout);
}

// The child: masters the targets of the source named in its environment, in the parent's
// projects root, and tells each step on its output.
TEST(MasterRunnerCrash, DISABLED_Child)
{
    // Both variables are set only by `Child`, so running the disabled tests by hand skips this
    // one.
    const char* source = std::getenv("VANTREL_RUNNER_CHILD_SOURCE");
    const char* music = std::getenv("VANTREL_RUNNER_CHILD_MUSIC");
    if (source == nullptr || music == nullptr)
        GTEST_SKIP();
    ::setenv("XDG_MUSIC_DIR", music, 1);
    // Told first, so the parent can remove this folder: a killed process cleans up nothing.
    say("home " + testing::testHome().string());

    Desk desk;
    MasterRunner runner(desk);
    // A master moves many times; inserting its number succeeds once, so each line is told once per
    // master.
    std::set<int> writing, kept;
    struct Teller : Desk::Listener
    {
        std::function<void(int)> told;
        void masterMoved(int n) override { told(n); }
    } teller;
    teller.told = [&](int n) {
        const Master* m = desk.find(n);
        if (m == nullptr)
            return;
        if (m->state == MasterState::mastered && writing.insert(n).second)
            say("writing " + std::to_string(n));
        // The path comes last because it contains spaces; the parent reads it to the end of the
        // line.
        if (finished(*m) && kept.insert(n).second)
            say("kept " + std::to_string(n) + " " + m->file.getFullPathName().toStdString());
    };
    desk.listeners.add(&teller);
    runner.open(juce::File(juce::String(source)));
    runner.master(kTargets);
    // A failed wait does not leave the test, so the listener is still removed and "done" still
    // told.
    EXPECT_TRUE(testing::pumpUntil([&] { return kept.size() == kTargets.size(); }, 300000));
    // The listener's callback refers to the locals of this test, so it is taken off before they
    // are destroyed.
    desk.listeners.remove(&teller);
    say("done");
}

/** A running child with its output. */
struct Child
{
    pid_t pid = 0;
    int out = -1;
    std::string pending;

    // Starts this binary again with its standard output on a pipe and the two extra variables in a
    // copy of the environment.
    Child(const juce::File& source)
    {
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end becomes the child's standard output; the read end is of no use there and
        // is closed.
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.emplace_back(*e);
        env.push_back("VANTREL_RUNNER_CHILD_SOURCE=" + source.getFullPathName().toStdString());
        // The music folder lies two levels above the projects root, so the child, given that
        // folder, arrives at the same root.
        env.push_back("VANTREL_RUNNER_CHILD_MUSIC=" + ProjectFolder::root().getParentDirectory().getParentDirectory().getFullPathName().toStdString());
        // Pointers are taken only once `env` is complete, as a growing vector may move its
        // strings. The list has to end with a null pointer.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // On Linux this link names the running program, so parent and child are the same build.
        std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=MasterRunnerCrash.DISABLED_Child";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
        // After this the parent closes its own copy of the write end. While that stayed open,
        // reading would never report the end of a dead child's output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        out = pipeEnds[0];
    }

    ~Child()
    {
        kill();
        if (out >= 0)
            ::close(out);
    }

    /** The next whole line within ms milliseconds; empty when none came or the child ended. */
    std::optional<std::string> line(int ms)
    {
        // The deadline is fixed once, so output arriving in many small pieces cannot stretch the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true)
        {
            // Lines already read come first, even when `ms` is 0. With "home /x\nwri" pending,
            // "home /x" is returned and "wri" waits for its rest.
            if (const auto cut = pending.find('\n'); cut != std::string::npos)
            {
                std::string l = pending.substr(0, cut);
                pending.erase(0, cut + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd p{out, POLLIN, 0};
            // A timeout or an interrupted poll goes round again, and the deadline check above
            // decides.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(out, buffer, sizeof buffer);
            // The child has ended or the read failed. An unfinished line in `pending` is not
            // returned, so a message cut off by the kill is never taken for a whole one.
            if (got <= 0)
                return std::nullopt;
            pending.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // May be called twice, as the destructor calls it too: clearing `pid` keeps the second call
    // from signalling a process that has since been given that number. Waiting makes sure the
    // child is gone on return.
    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = 0;
    }
};

/** Whether a WAV file is whole: its RIFF size covers exactly the file. */
bool wholeWav(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() < 12)
        return false;
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    // The size is stored lowest byte first. The top byte is cast because shifting a value of 128
    // or more by 24 would overflow an int.
    const std::uint32_t riff = b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24);
    // The RIFF size leaves out the first 8 bytes: a file of 1044 bytes states 1036.
    return std::memcmp(b, "RIFF", 4) == 0 && riff + 8 == bytes.getSize();
}

THREADED_TEST(MasterRunnerCrash, KeptMastersSurviveAKillWholeAndTheNextWriteGetsPastALeftPart)
{
    TempFolder outside;
    // A fixed seed gives the same kill delays each time the test runs.
    std::mt19937 chance(20261219);
    for (int run = 0; run < 10; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        const juce::File source = testing::makeSource(outside / ("crash" + std::to_string(run) + ".wav"), 3);
        std::map<int, std::string> kept;
        std::string childHome;
        {
            Child child(source);
            // Even runs die right after a master is handed over for writing, odd ones at random.
            const int killAfterMs = std::uniform_int_distribution<int>(0, 3000)(chance);
            const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMs);
            while (true)
            {
                // Even runs wait up to two minutes for each line; odd runs wait for what is left
                // until `killAt`, never less than 0.
                const int wait = run % 2 == 0 ? 120000
                                               : static_cast<int>(std::max<long long>(
                                                     0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            killAt - std::chrono::steady_clock::now())
                                                            .count()));
                const auto l = child.line(wait);
                if (!l)
                    break;
                std::istringstream words(*l);
                std::string word;
                words >> word;
                if (word == "home")
                    words >> childHome;
                if (word == "kept")
                {
                    int n = 0;
                    words >> n;
                    std::string path;
                    std::getline(words >> std::ws, path);
                    // Read while the child still lives: these are the bytes the reopened project
                    // must still hold.
                    kept[n] = testing::readFile(path);
                }
                // An even run ends at its first "writing", so the kill falls close to the write
                // itself.
                if (word == "done" || (word == "writing" && run % 2 == 0))
                    break;
            }
            child.kill();
        }
        // Stays empty when the child died before its first line.
        if (!childHome.empty())
            std::filesystem::remove_all(childHome);

        const juce::File folder = ProjectFolder::folderFor(source);
        // Checked before a runner opens the project, since opening removes leftovers and would
        // hide what the kill left.
        for (const ProjectFolder::Found& found : ProjectFolder(source).masters())
            EXPECT_TRUE(wholeWav(found.file)) << found.file.getFileName();
        {
            sqlite::Db db(folder.getChildFile("project.db").getFullPathName().toStdString());
            EXPECT_EQ(testing::text(db, "PRAGMA integrity_check"), "ok");
        }

        Desk desk;
        MasterRunner runner(desk);
        runner.open(source);
        // Alone on the project, the window takes back at once what the killed run left half
        // done: its temporaries, its unplaced ".part" files and the numbers it never wrote.
        for (const std::string& name : testing::namesIn(folder))
        {
            EXPECT_FALSE(name.starts_with("#") && name.ends_with(".wav.part")) << name;
            EXPECT_EQ(name.find(".partial-" + files::hostTag() + "-"), std::string::npos) << name;
        }
        for (const int n : runner.store()->numbers())
            EXPECT_NE(desk.find(n), nullptr) << "#" << n << " is reserved but was never written";
        // A master is made again only once the source is read, so checking `job` earlier would
        // prove nothing.
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
        for (const auto& [n, bytes] : kept)
        {
            const Master* m = desk.find(n);
            ASSERT_NE(m, nullptr) << n;
            EXPECT_EQ(m->state, MasterState::done) << n;
            EXPECT_EQ(m->job, 0u) << n << " is not made again";
            EXPECT_EQ(testing::readFile(m->file.getFullPathName().toStdString()), bytes) << n;
        }
        runner.stop();

        // A ".part" that a killed run left (here none: the window was alone) does not keep the
        // next master of that name from being written.
        for (const std::string& name : testing::namesIn(folder))
        {
            if (!name.starts_with("#") || !name.ends_with(".wav.part"))
                continue;
            // Conversion stops at the first character that is no digit, so "12 Loud.wav.part"
            // gives 12.
            const int n = std::stoi(name.substr(1));
            // Cuts out the text between number and ending. In "#12 Loud.wav.part" the space is at
            // 3 and the length is 17, so 17 - 3 - 10 = 4 characters, "Loud"; the 10 are the space
            // and the nine of ".wav.part".
            const std::string target = name.substr(name.find(' ') + 1, name.size() - name.find(' ') - 10);
            if (desk.find(n) == nullptr)
                desk.add("spotify", target, n);
            Master& m = *desk.find(n);
            m.targetName = target;
            m.fitOf = 0;
            m.file = juce::File();
            runner.mastered(n, testing::scriptedResult("spotify"));
            // Waiting for done or a higher state lets a failed write end the wait, and the next
            // check then prints its failure text.
            ASSERT_TRUE(testing::pumpUntil([&] { return desk.find(n)->state >= code(MasterState::done); })) << name;
            EXPECT_EQ(desk.find(n)->state, MasterState::done) << name << ": " << desk.find(n)->failure;
        }
    }
}

} // namespace
} // namespace orvello::vantrel
