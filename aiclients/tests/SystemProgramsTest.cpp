/*
 * Exercises SystemPrograms with real shell scripts, then CommandLineClient on top of it with a
 * fake "claude" script. The scripts live in a TempHome whose PATH holds just its bin folder, which
 * is why they call tools such as /bin/sleep by full path. An exit code of -1 stands for a program
 * that could not start or was stopped at the time limit, and the client tests show how such a run
 * leads to editing the config file directly. PATH and the current folder belong to the whole
 * process, so these tests must not run side by side in threads.
 */
#include "aiclients/CommandLineClient.h"
#include "aiclients/JsonServers.h"
#include "aiclients/SystemPrograms.h"
#include "TempHome.h"
#include "tools/testing/Patience.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvello::mcpclients
{
namespace
{

namespace fs = std::filesystem;
using testing::TempHome;

constexpr const char* name = "vantrel-test-client-program";

// Each PATH entry before the last is a trap: two empty ones, a relative "bin", a folder whose file
// is not executable, and one where the name is a folder. The last is in quotes, which have to be
// stripped before the lookup.
TEST(SystemPrograms, FindSkipsEmptyRelativeAndNonExecutableEntries)
{
    TempHome home;
    const fs::path plain = home.root / "plain";
    const fs::path dir = home.root / "dir";
    const fs::path good = home.root / "good dir";
    TempHome::write(plain / name, "#!/bin/sh\n");           // no execute bit
    fs::create_directories(dir / name);                    // a folder of that name
    TempHome::write(good / name, "#!/bin/sh\n", true);
    TempHome::write(home.root / "bin" / name, "#!/bin/sh\n", true); // relative "bin" must not find it
    // From here the relative "bin" leads to a real executable, so a search that accepted relative
    // entries would return it ahead of the right one.
    fs::current_path(home.root);
    home.set("PATH", "::bin: " + plain.string() + " :" + dir.string() + ":\"" + good.string() + "\"");
    EXPECT_EQ(SystemPrograms().find(name), good / name);
    home.set("PATH", "'" + good.string() + "'");
    EXPECT_EQ(SystemPrograms().find(name), good / name);
    home.set("PATH", "bin");
    EXPECT_EQ(SystemPrograms().find(name), fs::path());
    ::unsetenv("PATH");
    // PATH missing altogether gives an empty path too. TempHome still restores the old value,
    // which it saved when it first set PATH.
    EXPECT_EQ(SystemPrograms().find(name), fs::path());
    // Leaves the folder before TempHome removes it; otherwise the process would be left with a
    // deleted current folder.
    fs::current_path("/");
}

TEST(SystemPrograms, RunCollectsBothStreamsAndTheExitCode)
{
    TempHome home;
    const fs::path script = home.root / "talk";
    TempHome::write(script, "#!/bin/sh\necho out\necho err >&2\necho \"$1|$2\"\nexit 3\n", true);
    const Programs::Result r = SystemPrograms().run({script.string(), "a b", "$HOME"});
    EXPECT_EQ(r.exitCode, 3);
    // "err" standing between the two lines of standard output shows that both streams are
    // collected in the order written. "a b" stays one argument and $HOME is not expanded, as no
    // shell handles the arguments on the way.
    EXPECT_EQ(r.output, "out\nerr\na b|$HOME\n");
}

TEST(SystemPrograms, ProgramThatCannotStartGivesMinusOne)
{
    TempHome home;
    const fs::path noShebang = home.root / "noexec";
    TempHome::write(noShebang, "hello\n"); // not executable
    // Three ways to fail before anything runs: a missing file, a file without the execute bit, and
    // an empty argument list.
    EXPECT_EQ(SystemPrograms().run({(home.root / "missing").string()}).exitCode, -1);
    EXPECT_EQ(SystemPrograms().run({noShebang.string()}).exitCode, -1);
    EXPECT_EQ(SystemPrograms().run({}).exitCode, -1);
}

TEST(SystemPrograms, ChattyProgramIsReadWhileItRuns)
{
    TempHome home;
    const fs::path script = home.root / "chatty";
    // A million bytes is far more than a pipe holds. If the output were read after the exit, the
    // script would block on writing and last until the 10 second limit.
    TempHome::write(script, "#!/bin/sh\n/usr/bin/head -c 1000000 /dev/zero | /usr/bin/tr '\\0' x\nexit 0\n", true);
    const auto start = std::chrono::steady_clock::now();
    const Programs::Result r = SystemPrograms(std::chrono::milliseconds(10000)).run({script.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.size(), 1000000u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(SystemPrograms, BackgroundChildHoldingTheOutputDoesNotHoldTheRun)
{
    TempHome home;
    const fs::path script = home.root / "daemon";
    // The background sleep inherits the output pipe and keeps it open for 5 seconds after the
    // script exits. A run that waited for the end of the output would miss the 3 second bound,
    // which lies below both the sleep and the 4 second limit.
    TempHome::write(script, "#!/bin/sh\necho started\n/bin/sleep 5 &\nexit 0\n", true);
    const auto start = std::chrono::steady_clock::now();
    const Programs::Result r = SystemPrograms(std::chrono::milliseconds(4000)).run({script.string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(SystemPrograms, HangingProgramIsKilledAtTheLimit)
{
    TempHome home;
    const fs::path script = home.root / "hang";
    const fs::path pidFile = home.root / "child.pid";
    // The shell waits on a child whose process id it stores, so the test can check that the kill
    // reaches the child too and not the shell alone.
    TempHome::write(script, "#!/bin/sh\n/bin/sleep 30 &\necho $! > \"$1\"\nwait\n", true);
    const auto start = std::chrono::steady_clock::now();
    const Programs::Result r = SystemPrograms(std::chrono::milliseconds(300)).run({script.string(), pidFile.string()});
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.output, "it did not finish in 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    const pid_t child = static_cast<pid_t>(std::stol(TempHome::read(pidFile)));
    // The killed child is gone, or a zombie waiting for its new parent, once the kernel has
    // delivered the kill: on a busy machine that can take a while.
    const auto gone = [&] {
        // In /proc the state letter follows the program's name in brackets, so ") Z" means a
        // zombie. A process that is gone has no such file, and read() then gives an empty string.
        const std::string state = TempHome::read("/proc/" + std::to_string(child) + "/stat");
        return state.empty() || state.find(") Z") != std::string::npos;
    };
    const auto until = std::chrono::steady_clock::now() + orvello::vantrel::testing::patience(std::chrono::seconds(20));
    while (!gone() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone()) << TempHome::read("/proc/" + std::to_string(child) + "/stat");
}

/** The Claude Code client over this computer's programs, with a fake "claude" in PATH. */
class FakeClaudeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = home.root / ".claude.json";
        program = home.root / "vantrel-cli";
        TempHome::write(program, "#!/bin/sh\n", true);
        TempHome::write(config, "{}");
    }

    // A new client per call, so a later status() has to find its answer in the config file. The
    // command "claude" is looked up in PATH, which leads to the script written by fakeClaude.
    CommandLineClient client(std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const
    {
        return CommandLineClient(
            std::make_unique<FileClient>(ClientId::claudeCode, config, config, jsonServers("mcpServers")),
            std::make_shared<SystemPrograms>(limit),
            CommandLineClient::Words{"claude",
                                     {"mcp", "add", "--scope", "user", "vantrel"},
                                     {"mcp", "remove", "--scope", "user", "vantrel"},
                                     false});
    }

    // Writing again replaces the earlier script, so a test can change how the program behaves
    // between two calls.
    void fakeClaude(const std::string& body) const { TempHome::write(home.root / "bin" / "claude", "#!/bin/sh\n" + body, true); }

    TempHome home;
    fs::path config;
    fs::path program;
};

TEST_F(FakeClaudeTest, FailureGivesItsFirstLine)
{
    // The message is the first line with text, trimmed: the blank line and the leading spaces are
    // dropped. Exit code 1 is claude's own refusal, so the file is not edited in its place.
    fakeClaude("echo >&2\necho '  boom' >&2\necho more\nexit 1\n");
    EXPECT_EQ(client().add(program), "claude exited with 1: boom");
    EXPECT_EQ(TempHome::read(config), "{}");
}

TEST_F(FakeClaudeTest, NotRunnableFallsBackToTheFile)
{
    // 127 and 126 are the shell's codes for a command not found and one that cannot be executed.
    // Both count as claude not having run, so the file is edited directly and the result is an
    // empty string, meaning success.
    fakeClaude("exit 127\n");
    EXPECT_EQ(client().add(program), "");
    EXPECT_EQ(client().status().program, program);
    fakeClaude("exit 126\n");
    EXPECT_EQ(client().remove(), "");
    EXPECT_FALSE(client().status().registered);
}

TEST_F(FakeClaudeTest, HangFallsBackToTheFile)
{
    // With exec the sleep takes the shell's place, so the hanging program is the started process
    // itself. It is stopped after 300 ms and the entry then goes in through the file.
    fakeClaude("exec /bin/sleep 20\n");
    EXPECT_EQ(client(std::chrono::milliseconds(300)).add(program), "");
    EXPECT_EQ(client().status().program, program);
}

TEST_F(FakeClaudeTest, ProgramIsGivenTheArgumentVector)
{
    const fs::path log = home.root / "args";
    fakeClaude("for a in \"$@\"; do printf '%s|' \"$a\" >> '" + log.string() + "'; done\necho >> '" + log.string()
               + "'\nexit 0\n");
    // The script exits with 0 but never touches the config. The client looks into the file after
    // the run and reports the missing entry instead of relying on the exit code.
    EXPECT_EQ(client().add(program), "claude did not add it to " + config.string());
    // The "|" after each argument shows where one ends, and the single line shows that claude was
    // started once.
    EXPECT_EQ(TempHome::read(log), "mcp|add|--scope|user|vantrel|--|" + program.string() + "|mcp|\n");
}

} // namespace
} // namespace orvello::mcpclients
