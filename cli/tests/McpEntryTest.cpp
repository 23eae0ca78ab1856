// The AI-client commands through the built vantrel-cli, with a temporary home and
// fake client programs: what a person running the program sees.
#include "aiclients/JsonServers.h"
#include "aiclients/Places.h"
#include "aiclients/SystemPrograms.h"
#include "aiclients/tests/TempHome.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace orvello::cli {
namespace {

namespace fs = std::filesystem;
using mcpclients::testing::TempHome;

/** A real claude or codex in the folders searched besides PATH would be run by these
    tests against the real configuration, so they are skipped then. */
bool realClientProgramInstalled()
{
    // Only these four folders are looked in, PATH is not, and access with X_OK asks whether this
    // user could run the program. One hit among the eight folder and name pairs is enough.
    fs::path const home = mcpclients::Places::accountHome();
    for (fs::path const folder : { home / ".local/bin", home / ".claude/local", fs::path("/opt/homebrew/bin"),
                                   fs::path("/usr/local/bin") })
        for (char const* name : { "claude", "codex" })
            if (::access((folder / name).c_str(), X_OK) == 0)
                return true;
    return false;
}

// gtest builds a new fixture for each test, so each one starts with a temporary home of its own.
class McpEntryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp keeps the test body from running at all, so no command is started.
        if (realClientProgramInstalled())
            GTEST_SKIP() << "a real claude or codex is installed outside PATH";
    }

    mcpclients::Programs::Result cli(std::vector<std::string> words) const
    {
        // The program goes in front as word 0. The list is taken by value, so the caller's words
        // stay as they were.
        words.insert(words.begin(), VANTREL_CLI_PATH);
        return mcpclients::SystemPrograms(std::chrono::milliseconds(20000)).run(words);
    }

    TempHome home;
};

TEST_F(McpEntryTest, ClientsTableHasFourRows)
{
    auto const r = cli({ "mcp-clients" });
    EXPECT_EQ(r.exitCode, 0);
    // rfind from position 0 can match only at the very start, which makes this a prefix check; the
    // rest of the first row and the later rows are left open.
    EXPECT_EQ(r.output.rfind("client          found  registered  path\nclaude-code     no     no          ", 0), 0u) << r.output;
    // One line break for the heading and one for each of the four clients.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 5);
}

THREADED_TEST_F(McpEntryTest, ConcurrentRegistersLeaveOneEntry)
{
    fs::path const config = home.root / ".cursor" / "mcp.json";
    std::string const others = "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {\n    \"other\": {\"command\": \"/o\"}\n  }\n}\n";
    for (int round = 0; round < 6; ++round)
    {
        // Each round starts again from a file without the entry, so the three runs compete to add
        // it every time.
        TempHome::write(config, others);
        // Sized before a thread starts, so the references taken below stay valid. Each thread
        // writes its own element, and the results are read only after join, so no lock is needed.
        std::vector<mcpclients::Programs::Result> results(3);
        std::vector<std::thread> runs;
        for (auto& result : results)
            runs.emplace_back([&] { result = cli({ "mcp-register", "--client", "cursor" }); });
        for (auto& run : runs)
            run.join();
        // All three runs must report success in the same words, whichever of them wrote the entry
        // first.
        for (auto const& result : results)
        {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(result.output, "cursor: registered in " + config.string() + "\n");
        }
        std::string const text = TempHome::read(config);
        auto const format = mcpclients::jsonServers("mcpServers");
        EXPECT_EQ(format->read(text).problem, "");
        // equivalent compares the files themselves, so another spelling of the same path passes.
        EXPECT_TRUE(fs::equivalent(format->read(text).program, VANTREL_CLI_PATH)) << text;
        std::size_t entries = 0;
        // The quotes are part of the search, so a path that merely contains the word is not
        // counted. Going on from at + 1 moves past the last match and lets the loop end.
        for (std::size_t at = text.find("\"vantrel\""); at != std::string::npos; at = text.find("\"vantrel\"", at + 1))
            ++entries;
        EXPECT_EQ(entries, 1u) << text;
        // Taking the entry out must give back the starting text byte for byte, with the foreign
        // server and its compact spacing.
        EXPECT_EQ(format->without(text), others);
        EXPECT_FALSE(fs::exists(config.string() + ".vantrel.tmp"));
    }
}

TEST_F(McpEntryTest, FailingClientProgramIsSaid)
{
    TempHome::write(home.root / ".claude.json", "{}");
    // The fake prints an empty line on stdout and the reason on stderr; the message below must
    // carry the reason without the empty line.
    TempHome::write(home.root / "bin" / "claude", "#!/bin/sh\necho\necho boom >&2\nexit 1\n", true);
    auto const r = cli({ "mcp-register", "--client", "claude-code" });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "vantrel-cli mcp-register: claude-code: claude exited with 1: boom\n");
    // A client program that ran and failed does not lead to the file being edited instead: it
    // still holds what was written above.
    EXPECT_EQ(TempHome::read(home.root / ".claude.json"), "{}");
}

TEST_F(McpEntryTest, ClientProgramThatCannotRunFallsBackToTheFile)
{
    // The configuration is a link to a file kept elsewhere with mode 0600. Registering has to
    // write through the link and keep both the link and the mode.
    fs::path const real = home.root / "dotfiles" / "claude.json";
    TempHome::write(real, "{}");
    ::chmod(real.c_str(), 0600);
    fs::create_symlink(real, home.root / ".claude.json");
    // 127 is the status a shell gives for a command it cannot find. It counts as not having run,
    // unlike the 1 in the test above, so the file is edited directly.
    TempHome::write(home.root / "bin" / "claude", "#!/bin/sh\nexit 127\n", true);
    auto const r = cli({ "mcp-register", "--client", "claude-code" });
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // symlink_status looks at the link and not at its target; a new file renamed over the link
    // would fail here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(home.root / ".claude.json")));
    EXPECT_EQ(TempHome::mode(real), 0600u);
    EXPECT_TRUE(mcpclients::jsonServers("mcpServers")->read(TempHome::read(real)).registered);

    // Without --client the command goes through the clients by itself. One that was never
    // registered is reported and still leaves the exit code at 0.
    auto const gone = cli({ "mcp-unregister" });
    EXPECT_EQ(gone.exitCode, 0) << gone.output;
    EXPECT_NE(gone.output.find("claude-code: removed from " + (home.root / ".claude.json").string()), std::string::npos)
        << gone.output;
    EXPECT_NE(gone.output.find("cursor: not registered"), std::string::npos) << gone.output;
}

} // namespace
} // namespace orvello::cli
