/*
 * Runs Registry against a temporary home folder: a test puts client config files in place, calls
 * the registry, then compares the returned Status and the bytes on disk. Since registry() builds a
 * new object per call, what one call leaves for the next is in those files and in the shared
 * FakePrograms. A folder or config must therefore be written before the call that is to see it,
 * and the fake's answer set before the add that runs it.
 */
#include "aiclients/Registry.h"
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

class RegistryTest : public ::testing::Test
{
protected:
    // No client folder or config is made here, so a test starts with no client installed and
    // creates what it needs. The program is a real file because add is expected to report
    // programExists; the repair test deletes it again.
    void SetUp() override
    {
        support = home.root / "Library" / "Application Support";
        program = home.root / "app" / "vantrel-cli";
        TempHome::write(program, "#!/bin/sh\n", true);
    }

    // The fake is shared by pointer, so a test can still look at its recorded runs after the
    // temporary Registry is gone.
    Registry registry() const { return Registry(Places::under(home.root, support), programs, program); }

    fs::path cursorConfig() const { return home.root / ".cursor" / "mcp.json"; }
    fs::path desktopConfig() const { return support / "Claude" / "claude_desktop_config.json"; }
    fs::path codexConfig() const { return home.root / ".codex" / "config.toml"; }
    fs::path claudeConfig() const { return home.root / ".claude.json"; }

    // The path is pasted in without JSON escaping, so it must hold no quote, backslash or control
    // character.
    static std::string jsonEntry(const fs::path& command)
    {
        return "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + command.string() + "\", \"args\": [\"mcp\"]}}}";
    }

    TempHome home;
    fs::path support;
    fs::path program;
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

TEST_F(RegistryTest, ListGivesFourClientsWithTheirFiles)
{
    // The bare folder is enough for Cursor to count as found, with no mcp.json in it. Codex counts
    // as found although its file is broken TOML; the fault goes into problem, with the path and
    // the line.
    fs::create_directories(home.root / ".cursor");
    TempHome::write(codexConfig(), "a = \n");
    const std::vector<Status> all = registry().list();
    ASSERT_EQ(all.size(), 4u);
    const fs::path configs[] = {claudeConfig(), desktopConfig(), codexConfig(), cursorConfig()};
    // Pins the list's order to the enum's values: claudeCode is 0, claudeDesktop 1, codex 2 and
    // cursor 3. Reordering either one alone fails here.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(all[static_cast<std::size_t>(i)].client, static_cast<ClientId>(i));
        EXPECT_EQ(all[static_cast<std::size_t>(i)].config, configs[i]);
    }
    EXPECT_FALSE(all[0].found);
    EXPECT_FALSE(all[1].found);
    EXPECT_TRUE(all[2].found);
    EXPECT_EQ(all[2].problem, codexConfig().string() + ": not valid TOML: a value is missing (line 1)");
    EXPECT_TRUE(all[3].found);
    EXPECT_EQ(all[3].problem, "");
}

TEST_F(RegistryTest, AddToAClientNotInstalledWritesNothing)
{
    const Status s = registry().add(ClientId::cursor);
    EXPECT_EQ(s.problem, "Cursor is not installed on this computer");
    // A folder left behind would make Cursor look installed in the next list().
    EXPECT_FALSE(fs::exists(home.root / ".cursor"));
}

TEST_F(RegistryTest, AddWithAnUnreadableConfigGivesTheReadingProblem)
{
    // This makes mcp.json itself a folder, holding "x". The client is then installed and its
    // config path exists, yet it cannot be read as a file.
    fs::create_directories(cursorConfig() / "x");
    const Status s = registry().add(ClientId::cursor);
    EXPECT_EQ(s.problem, cursorConfig().string() + ": it cannot be read");
}

TEST_F(RegistryTest, AddEntersTheProgramAndASecondAddChangesNothing)
{
    // The folder marks the client as installed while the config file is still missing, so the
    // first add has to create it.
    fs::create_directories(support / "Claude");
    Status s = registry().add(ClientId::claudeDesktop);
    EXPECT_EQ(s.problem, "");
    EXPECT_TRUE(s.registered);
    EXPECT_TRUE(s.programExists);
    EXPECT_EQ(s.program, program);
    // Taken between the two adds: an equal time afterwards shows that the second add did not write
    // the same text again.
    const auto written = fs::last_write_time(desktopConfig());
    s = registry().add(ClientId::claudeDesktop);
    EXPECT_EQ(s.problem, "");
    EXPECT_TRUE(s.programExists);
    EXPECT_EQ(fs::last_write_time(desktopConfig()), written);
    // The first add had no earlier file to keep and the second wrote nothing, so no backup may
    // appear.
    EXPECT_FALSE(fs::exists(desktopConfig().string() + ".vantrel.bak"));
}

TEST_F(RegistryTest, CodexIsEditedAsToml)
{
    fs::create_directories(home.root / ".codex");
    const Status s = registry().add(ClientId::codex);
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(TempHome::read(codexConfig()),
              "[mcp_servers.vantrel]\ncommand = \"" + program.string() + "\"\nargs = [\"mcp\"]\n");
}

TEST_F(RegistryTest, ClaudeCodeRunsItsProgramWithTheUserScope)
{
    programs->found["claude"] = "/fake/claude";
    // Plays the part of the real program, which edits the config itself. Returning 0 without
    // writing the entry would not be enough, as add looks for the entry afterwards.
    programs->answer = [this](const std::vector<std::string>&) {
        TempHome::write(claudeConfig(), jsonEntry(program));
        return Programs::Result{0, ""};
    };
    const Status s = registry().add(ClientId::claudeCode);
    EXPECT_EQ(s.problem, "");
    ASSERT_EQ(programs->runs.size(), 1u);
    // The run begins with the path that was found, not the bare name. The "--" ends claude's own
    // options, so the program and its "mcp" argument are taken as the command to register.
    EXPECT_EQ(programs->runs[0], (std::vector<std::string>{"/fake/claude", "mcp", "add", "--scope", "user", "vantrel", "--",
                                                            program.string(), "mcp"}));
}

TEST_F(RegistryTest, RemoveWithoutAnEntryChangesNothing)
{
    TempHome::write(cursorConfig(), "{}");
    const Status s = registry().remove(ClientId::cursor);
    EXPECT_EQ(s.problem, "");
    EXPECT_FALSE(s.registered);
    EXPECT_FALSE(fs::exists(cursorConfig().string() + ".vantrel.bak"));
}

TEST_F(RegistryTest, RemoveTakesTheEntryOut)
{
    // The entry names a program that does not exist, so removal must not depend on the program
    // being there.
    TempHome::write(cursorConfig(), jsonEntry("/gone/vantrel-cli"));
    const Status s = registry().remove(ClientId::cursor);
    EXPECT_EQ(s.problem, "");
    EXPECT_FALSE(s.registered);
    // The emptied mcpServers object stays in the file; the entry alone is cut out.
    EXPECT_EQ(TempHome::read(cursorConfig()), "{\"mcpServers\": {}}");
}

TEST_F(RegistryTest, RepairTouchesOnlyEntriesOfAnotherProgramThatIsGone)
{
    TempHome::write(cursorConfig(), jsonEntry(home.root / "old" / "vantrel-cli"));                      // repaired
    TempHome::write(desktopConfig(), "{\"mcpServers\": {\"vantrel\": {\"args\": []}}}");                // no command
    TempHome::write(claudeConfig(), jsonEntry(home.root / "app"));                                      // exists (a folder)
    TempHome::write(codexConfig(), "[mcp_servers.vantrel]\ncommand = \"" + program.string() + "\"\n"); // our own path
    // With our own program gone as well, the Codex entry names a missing file. It must still be
    // left alone, because rewriting it would give the same path.
    fs::remove(program);
    const std::vector<Status> repaired = registry().repair();
    ASSERT_EQ(repaired.size(), 1u);
    EXPECT_EQ(repaired[0].client, ClientId::cursor);
    EXPECT_EQ(repaired[0].program, program);
    EXPECT_EQ(repaired[0].problem, "");
    EXPECT_EQ(TempHome::read(codexConfig()), "[mcp_servers.vantrel]\ncommand = \"" + program.string() + "\"\n");
    // The entry names a folder. That exists, so repair leaves it, but it is not a program, so the
    // status still says "stale".
    EXPECT_EQ(registry().status(ClientId::claudeCode).registration(), "stale");
    // The Cursor entry now holds our own path, which is skipped even though that file is missing,
    // so a second repair finds no work.
    EXPECT_TRUE(registry().repair().empty());
}

TEST_F(RegistryTest, EntryOfAnotherExistingCopyShowsYes)
{
    // A path other than our own still counts as registered while a program is there; the
    // comparison with our path matters to repair, not to this answer.
    const fs::path other = home.root / "elsewhere" / "vantrel-cli";
    TempHome::write(other, "", true);
    TempHome::write(cursorConfig(), jsonEntry(other));
    EXPECT_EQ(registry().status(ClientId::cursor).registration(), "yes");
}

} // namespace
} // namespace orvello::mcpclients
