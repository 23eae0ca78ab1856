/*
 * Runs mcp-clients, mcp-register and mcp-unregister through a real CommandSet against a temporary
 * home folder. Each test first lays out the folders and config files that decide which clients
 * count as found or registered, then checks the exit code, both output streams and often the
 * files. The exit codes follow one scheme: 0 for done, 1 when a client could not be read or a
 * named one is absent, 2 for words that are refused.
 */
#include "cli/CommandSet.h"
#include "cli/McpClientsCommand.h"
#include "cli/McpRegisterCommand.h"

#include "aiclients/tests/FakePrograms.h"
#include "aiclients/tests/TempHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

namespace fs = std::filesystem;
using mcpclients::testing::FakePrograms;
using mcpclients::testing::TempHome;

// The three commands share one registry, built anew for each test over that test's own home, so no
// registration carries over from one test to the next.
class McpCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The two paths must be set before the registry is built, since it receives them in its
        // constructor.
        support = home.root / "Library" / "Application Support";
        program = home.root / "app" / "vantrel-cli";
        TempHome::write(program, "#!/bin/sh\n", true);
        registry = std::make_unique<mcpclients::Registry>(mcpclients::Places::under(home.root, support), programs, program);
        set.add(std::make_unique<McpClientsCommand>(*registry));
        // One class serves both commands, and the flag tells registering from unregistering.
        set.add(std::make_unique<McpRegisterCommand>(*registry, true));
        set.add(std::make_unique<McpRegisterCommand>(*registry, false));
    }

    // Empties both streams first, so the text checked after a call comes from that call alone. The
    // words start with the command's name, without the program's, and the result is the exit code.
    int run(std::vector<std::string> const& words)
    {
        out.str({});
        err.str({});
        return set.run(words, out, err);
    }

    // These four paths spell out where each client keeps its config, apart from the code under
    // test. They have to agree with what Places::under derives from the same home and support
    // folders.
    fs::path claudeFile() const { return home.root / ".claude.json"; }
    fs::path desktopFile() const { return support / "Claude" / "claude_desktop_config.json"; }
    fs::path codexFile() const { return home.root / ".codex" / "config.toml"; }
    fs::path cursorFile() const { return home.root / ".cursor" / "mcp.json"; }

    TempHome home;
    fs::path support;
    fs::path program;
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
    // Declared before set, so it is destroyed after it: the commands in set were given this
    // registry by reference and must not outlive it.
    std::unique_ptr<mcpclients::Registry> registry;
    // This name opens the error lines, as in "vantrel-cli mcp-clients: it takes no arguments".
    CommandSet set{ "vantrel-cli", "1.0.0" };
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(McpCommandsTest, ClientsTableWithNothingInstalled)
{
    // A missing client is an ordinary answer, not a failure, so the code is 0. The path column
    // still shows where its config would be.
    EXPECT_EQ(run({ "mcp-clients" }), 0);
    EXPECT_EQ(out.str(), "client          found  registered  path\n"
                         "claude-code     no     no          " + claudeFile().string() + "\n"
                         "claude-desktop  no     no          " + desktopFile().string() + "\n"
                         "codex           no     no          " + codexFile().string() + "\n"
                         "cursor          no     no          " + cursorFile().string() + "\n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(McpCommandsTest, ClientsTableShowsYesStaleAndError)
{
    // An entry counts as registered when its command is this test's program. The one for
    // claude-code names another path, so it shows as stale.
    TempHome::write(cursorFile(), "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + program.string() + "\"}}}");
    TempHome::write(claudeFile(), "{\"mcpServers\": {\"vantrel\": {\"command\": \"/gone/vantrel-cli\"}}}");
    // This makes config.toml itself a folder, so reading it as a file fails whatever the user's
    // permissions are.
    fs::create_directories(codexFile() / "x");
    // One unreadable config turns the exit code to 1, yet the table is still printed with the rows
    // of the other clients. The reason goes to the error stream.
    EXPECT_EQ(run({ "mcp-clients" }), 1);
    std::string const text = out.str();
    EXPECT_NE(text.find("claude-code     yes    stale       "), std::string::npos) << text;
    EXPECT_NE(text.find("codex           yes    error       "), std::string::npos) << text;
    EXPECT_NE(text.find("cursor          yes    yes         "), std::string::npos) << text;
    EXPECT_EQ(err.str(), "vantrel-cli mcp-clients: codex: " + codexFile().string() + ": it cannot be read\n");
}

TEST_F(McpCommandsTest, ClientsTakesNoWords)
{
    EXPECT_EQ(run({ "mcp-clients", "extra" }), 2);
    EXPECT_NE(err.str().find("vantrel-cli mcp-clients: it takes no arguments\n"), std::string::npos) << err.str();
    EXPECT_EQ(run({ "mcp-clients", "--all" }), 2);
    EXPECT_EQ(out.str(), "");
}

TEST_F(McpCommandsTest, WrongWordsAreRefusedBeforeAnythingChanges)
{
    // With this folder present cursor counts as found, so a command that wrongly went ahead could
    // write its config. The check for that file in the loop would then notice.
    fs::create_directories(home.root / ".cursor");
    struct Case
    {
        std::vector<std::string> words;
        std::string line;
    };
    // Client names are matched by case, in both spellings of the option. Naming a client twice is
    // refused even when it is the same one, and so is --all after --client. A bare word is refused
    // even if it is a client's name.
    std::vector<Case> const cases = {
        { { "mcp-register", "--client", "Codex" }, "no client named Codex: claude-code, claude-desktop, codex or cursor" },
        { { "mcp-register", "--client=Codex" }, "no client named Codex: claude-code, claude-desktop, codex or cursor" },
        { { "mcp-register", "--client", "codex", "--all" }, "one --client NAME, or --all" },
        { { "mcp-register", "--client", "cursor", "--client", "cursor" }, "one --client NAME, or --all" },
        { { "mcp-unregister", "--client", "codex", "--client", "cursor" }, "one --client NAME, or --all" },
        { { "mcp-register", "codex" }, "codex is not understood" },
        { { "mcp-register", "--all", "cursor" }, "cursor is not understood" },
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(run(c.words), 2) << c.line;
        EXPECT_NE(err.str().find("vantrel-cli " + c.words[0] + ": " + c.line + "\n"), std::string::npos) << err.str();
        EXPECT_FALSE(fs::exists(cursorFile())) << c.line;
    }
}

TEST_F(McpCommandsTest, RegisterWithNothingInstalled)
{
    // Without a named client, absent ones are reported as plain output and the run succeeds.
    // Asking for one by name makes its absence an error, with code 1 and the line on the error
    // stream.
    EXPECT_EQ(run({ "mcp-register" }), 0);
    EXPECT_EQ(out.str(), "claude-code: not found on this computer\n"
                         "claude-desktop: not found on this computer\n"
                         "codex: not found on this computer\n"
                         "cursor: not found on this computer\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(run({ "mcp-register", "--client", "cursor" }), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "vantrel-cli mcp-register: cursor: not found on this computer\n");
}

TEST_F(McpCommandsTest, RegisterTwiceWritesOnce)
{
    // A client's folder alone is enough for it to be found; no config file has to exist yet.
    fs::create_directories(home.root / ".codex");
    fs::create_directories(home.root / ".cursor");
    std::string const expected = "claude-code: not found on this computer\n"
                                 "claude-desktop: not found on this computer\n"
                                 "codex: registered in " + codexFile().string() + "\n"
                                 "cursor: registered in " + cursorFile().string() + "\n";
    EXPECT_EQ(run({ "mcp-register", "--all" }), 0);
    EXPECT_EQ(out.str(), expected);
    auto const written = fs::last_write_time(cursorFile());
    // Leaving out --all means the same as giving it. The second run reports the same lines but
    // must not write again, which the unchanged file time shows.
    EXPECT_EQ(run({ "mcp-register" }), 0);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(fs::last_write_time(cursorFile()), written);
    // Nothing existed to back up before the first run, and the second changes nothing, so neither
    // may leave a backup.
    EXPECT_FALSE(fs::exists(cursorFile().string() + ".vantrel.bak"));
    EXPECT_FALSE(fs::exists(codexFile().string() + ".vantrel.bak"));
}

TEST_F(McpCommandsTest, AllThenClientTakesTheNamedClientAlone)
{
    fs::create_directories(home.root / ".codex");
    fs::create_directories(home.root / ".cursor");
    // The order matters: a --client after --all narrows the choice to that client, while --client
    // followed by --all is refused with code 2. Cursor is found here too, so its missing file
    // shows that it was really left out.
    EXPECT_EQ(run({ "mcp-register", "--all", "--client", "codex" }), 0);
    EXPECT_EQ(out.str(), "codex: registered in " + codexFile().string() + "\n");
    EXPECT_FALSE(fs::exists(cursorFile()));
}

TEST_F(McpCommandsTest, Unregister)
{
    fs::create_directories(home.root / ".cursor");
    // The command /x is not this test's program. The entry is removed all the same, so a stale
    // registration can be cleared as well.
    TempHome::write(desktopFile(), "{\"mcpServers\": {\"vantrel\": {\"command\": \"/x\"}}}");
    EXPECT_EQ(run({ "mcp-unregister" }), 0);
    // Cursor is found but has no config, and it gets the same line as the clients that are absent.
    EXPECT_EQ(out.str(), "claude-code: not registered\n"
                         "claude-desktop: removed from " + desktopFile().string() + "\n"
                         "codex: not registered\n"
                         "cursor: not registered\n");
    // Only the entry goes. The mcpServers object stays, empty, in the file.
    EXPECT_EQ(TempHome::read(desktopFile()), "{\"mcpServers\": {}}");
}

TEST_F(McpCommandsTest, UnregisterWithAnUnreadableConfig)
{
    // Again a folder stands in the config's place. Unregistering must report that it cannot read
    // it, and not pass it off as "not registered".
    fs::create_directories(codexFile() / "x");
    EXPECT_EQ(run({ "mcp-unregister", "--client", "codex" }), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "vantrel-cli mcp-unregister: codex: " + codexFile().string() + ": it cannot be read\n");
}

TEST_F(McpCommandsTest, HelpPages)
{
    // Asking for help counts as success and prints to the normal output, with the long and the
    // short option alike.
    EXPECT_EQ(run({ "mcp-register", "--help" }), 0);
    EXPECT_NE(out.str().find("--client NAME"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Every client found on this computer. The default."), std::string::npos) << out.str();
    EXPECT_EQ(run({ "mcp-unregister", "-h" }), 0);
    EXPECT_NE(out.str().find("mcp-unregister --client claude-desktop"), std::string::npos) << out.str();
}

} // namespace
} // namespace orvello::cli
