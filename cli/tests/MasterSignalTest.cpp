// An interrupt or a termination while masters are made stops the run: no master and no temporary is
// left in the folder, and the program ends by that signal.
#include "cli/tests/CliRun.h"
#include "cli/tests/MasterMusic.h"
#include "jobs/tests/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable itself. It is handed to posix_spawn so
// that the child runs with the environment of the test.
extern char** environ;

namespace {

using namespace orvello::cli::testing;
using orvello::vantrel::testing::patience;

TEST(MasterSignal, AnInterruptOrTerminationLeavesNothingAndEndsByItsSignal)
{
    TempFolder folder;
    // The run must still be working when the signal lands. One that finished first would exit
    // normally and fail the WIFSIGNALED check.
    writeMusic(folder / "song.wav", 90.0, -20.0);
    for (int const signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        auto const out = folder / ("out-" + std::to_string(signal));
        auto const errFile = folder / ("err-" + std::to_string(signal));
        std::vector<std::string> words = {VANTREL_CLI_PATH, "master", "--target", "cd,dense,spotify", "--out",
                                          out.string(), folder.file("song.wav")};
        // These pointers lead into the strings of words, so words must not change or go away
        // before the spawn. The array has to end with a null pointer.
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // Standard error goes to a file because its size is what the wait below polls. Input and
        // normal output are discarded.
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child = -1;
        ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Once the run reports progress it is mastering: the signal then comes in mid-work.
        auto const deadline = std::chrono::steady_clock::now() + patience(std::chrono::seconds(120));
        std::error_code ignored;
        while (std::filesystem::file_size(errFile, ignored) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(std::filesystem::file_size(errFile, ignored), 0u);
        ::kill(child, signal);

        int status = 0;
        // Waiting for the child to end comes before the look into the folder, so what is found
        // there is final.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // This holds only when the signal itself ended the process. A handler that called
        // exit(143) after SIGTERM would count as a normal exit and fail here, with 143 in the
        // message.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), signal);
        // The folder itself may remain, only entries in it count. ADD_FAILURE does not stop the
        // test, so each leftover is named.
        if (std::filesystem::exists(out))
            for (auto const& entry : std::filesystem::directory_iterator(out))
                ADD_FAILURE() << "left behind: " << entry.path().filename();
    }
}

} // namespace
