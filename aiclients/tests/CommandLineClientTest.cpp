/*
 * Drives `CommandLineClient` against a fake set of programs and a configuration file in a
 * temporary home. By default the fake edits that file as a successful run would, so a test can
 * check both the commands in `runs` and the entry left behind. Tests of failure swap `answer` for
 * a lambda with a fixed exit code and output, or clear `found` so that there is no program to run.
 */
#include "aiclients/CommandLineClient.h"
#include "aiclients/JsonServers.h"
#include "aiclients/TomlServers.h"
#include "FakePrograms.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace orvello::mcpclients
{
namespace
{

namespace fs = std::filesystem;
using testing::FakePrograms;
using testing::TempHome;

class CommandLineClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = home.root / ".claude.json";
        program = home.root / "new" / "vantrel-cli";
        programs->found["claude"] = "/fake/claude";
        programs->found["codex"] = "/fake/codex";
        // The fake programs edit the file the way the real ones would.
        programs->answer = [this](const std::vector<std::string>& argv) -> Programs::Result {
            // argv is the program, then its words, so index 2 holds "add" or "remove". An add ends
            // in the path and "mcp", which puts the path second from last.
            const auto format = jsonServers("mcpServers");
            const std::string text = fs::exists(config) ? TempHome::read(config) : std::string();
            if (argv[2] == "add")
                TempHome::write(config, format->with(text, argv[argv.size() - 2]));
            else
                TempHome::write(config, format->without(text));
            return {0, ""};
        };
    }

    // Builds a new client on each call, so what one call leaves for the next is in the file and in
    // `programs`. The flag also picks the program's name, but the file stays JSON for both.
    CommandLineClient client(bool addReplaces) const
    {
        const std::string p = addReplaces ? "codex" : "claude";
        return CommandLineClient(std::make_unique<FileClient>(ClientId::claudeCode, config, config, jsonServers("mcpServers")),
                                 programs, CommandLineClient::Words{p, {"mcp", "add", "vantrel"}, {"mcp", "remove", "vantrel"},
                                                                    addReplaces});
    }

    void entry(const std::string& command) const
    {
        TempHome::write(config, "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + command + "\"}}}");
    }

    TempHome home;
    fs::path config;
    fs::path program;
    // Shared with the clients made here, so a test can change its answers and read its runs
    // afterwards.
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

TEST_F(CommandLineClientTest, AddRunsTheProgramWithItsWords)
{
    TempHome::write(config, "{}");
    EXPECT_EQ(client(false).add(program), "");
    ASSERT_EQ(programs->runs.size(), 1u);
    EXPECT_EQ(programs->runs[0], (std::vector<std::string>{"/fake/claude", "mcp", "add", "vantrel", "--", program.string(), "mcp"}));
    EXPECT_EQ(client(false).status().program, program);
}

TEST_F(CommandLineClientTest, EntryAlreadyRightRunsNothing)
{
    entry(program.string());
    EXPECT_EQ(client(false).add(program), "");
    EXPECT_TRUE(programs->runs.empty());
}

TEST_F(CommandLineClientTest, OtherEntryIsRemovedFirstUnlessAddReplaces)
{
    entry("/old/vantrel-cli");
    EXPECT_EQ(client(false).add(program), "");
    ASSERT_EQ(programs->runs.size(), 2u);
    EXPECT_EQ(programs->runs[0][2], "remove");
    EXPECT_EQ(programs->runs[1][2], "add");

    // The same old entry again: a program whose add replaces needs one run instead of two.
    entry("/old/vantrel-cli");
    programs->runs.clear();
    EXPECT_EQ(client(true).add(program), "");
    ASSERT_EQ(programs->runs.size(), 1u);
    EXPECT_EQ(programs->runs[0][0], "/fake/codex");
    EXPECT_EQ(programs->runs[0][2], "add");
}

TEST_F(CommandLineClientTest, FailedRemoveStopsTheAdd)
{
    entry("/old/vantrel-cli");
    // The message takes the first line with text in it, trimmed, so the blank first line, the tab
    // and the word after the next line ending are left out.
    programs->answer = [](const std::vector<std::string>&) { return Programs::Result{2, "\r\n \tno such server\r\nmore"}; };
    EXPECT_EQ(client(false).add(program), "claude exited with 2: no such server");
    EXPECT_EQ(programs->runs.size(), 1u);
    programs->answer = [](const std::vector<std::string>&) { return Programs::Result{5, " \n"}; };
    EXPECT_EQ(client(false).remove(), "claude exited with 5: ");
}

TEST_F(CommandLineClientTest, ProgramThatDidNotRunFallsBackToTheFile)
{
    // These codes count as not having run, unlike the 2 and 5 above, so the file is edited
    // directly and the output x reaches no message.
    for (const int code : {126, 127, -1})
    {
        entry("/old/vantrel-cli");
        programs->answer = [code](const std::vector<std::string>&) { return Programs::Result{code, "x"}; };
        EXPECT_EQ(client(false).add(program), "") << code;
        EXPECT_EQ(client(false).status().program, program) << code;
        EXPECT_EQ(client(false).remove(), "") << code;
        EXPECT_FALSE(client(false).status().registered) << code;
    }
}

TEST_F(CommandLineClientTest, ProgramThatSucceedsWithoutAddingIsSaid)
{
    TempHome::write(config, "{}");
    // Exit code 0 is not enough: the entry has to be in the file afterwards.
    programs->answer = [](const std::vector<std::string>&) { return Programs::Result{0, ""}; };
    EXPECT_EQ(client(false).add(program), "claude did not add it to " + config.string());
}

TEST_F(CommandLineClientTest, NotFoundEditsTheFile)
{
    programs->found.clear();
    EXPECT_FALSE(client(false).status().found);
    // With neither program nor file the add is refused; once the file exists the same call
    // succeeds without a run.
    EXPECT_EQ(client(false).add(program), config.string() + " is not there: the client is not installed");
    TempHome::write(config, "{}");
    EXPECT_EQ(client(false).add(program), "");
    EXPECT_TRUE(programs->runs.empty());
    EXPECT_TRUE(client(false).status().registered);
}

TEST_F(CommandLineClientTest, FoundByItsProgramBeforeItsFileExists)
{
    const Status s = client(false).status();
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.registered);
    EXPECT_EQ(client(false).remove(), "");
    EXPECT_TRUE(programs->runs.empty());
}

TEST_F(CommandLineClientTest, ReadingProblemRunsNothing)
{
    // The reading problem comes before any program is started, so text that does not parse stops
    // both calls.
    TempHome::write(config, "[");
    EXPECT_EQ(client(false).add(program), config.string() + ": not valid JSON: it is not a JSON object (line 1)");
    EXPECT_EQ(client(false).remove(), config.string() + ": not valid JSON: it is not a JSON object (line 1)");
    EXPECT_TRUE(programs->runs.empty());
}

} // namespace
} // namespace orvello::mcpclients
