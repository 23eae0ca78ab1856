/*
 * Runs FileClient against real files to check what it creates, keeps, refuses and leaves behind.
 * The fixture sets up a folder that stands for the installed client and makes a new FileClient for
 * each call, so state passes between calls through the files alone. Next to the configuration the
 * tests watch three names: .vantrel.bak with the text before a change, .vantrel.tmp with the text
 * about to replace it, and .vantrel.lock. add, remove and write return an empty string on success
 * and otherwise a message, which the tests compare by its exact words.
 */
#include "aiclients/FileClient.h"
#include "aiclients/JsonServers.h"
#include "aiclients/TomlServers.h"
#include "TempHome.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace orvello::mcpclients
{
namespace
{

namespace fs = std::filesystem;
using testing::TempHome;

class FileClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder exists from the start, because its absence means that the client is not
        // installed. The configuration is just a path here, so each test decides what lies there.
        folder = home.root / "Cursor";
        fs::create_directories(folder);
        config = folder / "mcp.json";
        program = home.root / "bin" / "vantrel-cli";
        TempHome::write(program, "#!/bin/sh\n", true);
    }

    FileClient client() const { return FileClient(ClientId::cursor, config, folder, jsonServers("mcpServers")); }

    TempHome home;
    fs::path folder;
    fs::path config;
    fs::path program;
};

TEST_F(FileClientTest, MissingFileIsCreatedWithoutBackup)
{
    EXPECT_EQ(client().add(program), "");
    // The expected text comes from the format itself, so this test checks the file handling and
    // does not depend on the layout.
    EXPECT_EQ(TempHome::read(config), jsonServers("mcpServers")->with("", program.string()));
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.bak"));
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.tmp"));
    // The mask can be read only by setting it, so a value is set and the old one put back at once.
    // A mask of 022 makes the expected mode of the new file 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(TempHome::mode(config), 0666u & ~static_cast<unsigned>(mask));
    const Status s = client().status();
    EXPECT_TRUE(s.found);
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.program, program);
    EXPECT_TRUE(s.programExists);
    EXPECT_EQ(s.config, config);
    EXPECT_EQ(s.problem, "");
}

TEST_F(FileClientTest, MissingFolderIsNotMade)
{
    // The client's folder is there but the folder of the configuration is not: add names the
    // missing one and does not create it.
    const fs::path deep = folder / "sub" / "mcp.json";
    const FileClient c(ClientId::cursor, deep, folder, jsonServers("mcpServers"));
    EXPECT_EQ(c.add(program), (folder / "sub").string() + " is not there");
    EXPECT_FALSE(fs::exists(folder / "sub"));
}

TEST_F(FileClientTest, MissingPresenceRefusesAdd)
{
    fs::remove_all(folder);
    EXPECT_EQ(client().add(program), folder.string() + " is not there: the client is not installed");
    EXPECT_FALSE(client().status().found);
}

TEST_F(FileClientTest, ChangeKeepsBackupAndPermissions)
{
    const std::string before = "{\n  \"theme\": \"dark\"\n}\n";
    TempHome::write(config, before);
    ::chmod(config.c_str(), 0600);
    EXPECT_EQ(client().add(program), "");
    EXPECT_EQ(TempHome::mode(config), 0600u);
    EXPECT_EQ(TempHome::read(config.string() + ".vantrel.bak"), before);
    // The backup holds the same text as a private file, so group and others must get no permission
    // on it.
    EXPECT_EQ(TempHome::mode(config.string() + ".vantrel.bak") & 077u, 0u);
    EXPECT_NE(TempHome::read(config).find("\"theme\": \"dark\""), std::string::npos);

    EXPECT_EQ(client().remove(), "");
    // Removal takes out the entry but keeps the servers object that add created, so the text
    // differs from the one before the add.
    EXPECT_EQ(TempHome::read(config), "{\n  \"theme\": \"dark\",\n  \"mcpServers\": {}\n}\n");
    EXPECT_EQ(TempHome::mode(config), 0600u);
}

TEST_F(FileClientTest, SecondAddWritesNothing)
{
    TempHome::write(config, "{}");
    ASSERT_EQ(client().add(program), "");
    const std::string backup = config.string() + ".vantrel.bak";
    // The first add left these files behind. Once they are gone, finding either again would show
    // that the second add had started to write.
    fs::remove(backup);
    fs::remove(config.string() + ".vantrel.lock");
    const auto written = fs::last_write_time(config);
    const std::string text = TempHome::read(config);
    // The pause makes a rewrite show as a later modification time, even where the file system
    // keeps coarse times.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client().add(program), "");
    EXPECT_EQ(fs::last_write_time(config), written);
    EXPECT_EQ(TempHome::read(config), text);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.lock"));
}

TEST_F(FileClientTest, SymbolicLinkIsFollowed)
{
    const fs::path real = home.root / "dotfiles" / "cursor-mcp.json";
    // The backup and the permissions belong to the file behind the link, and the link itself must
    // stay a link. A replacement under the link's own name would cut it off from its target.
    TempHome::write(real, "{}");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, config);
    EXPECT_EQ(client().add(program), "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config)));
    EXPECT_TRUE(client().status().registered);
    EXPECT_EQ(TempHome::read(real.string() + ".vantrel.bak"), "{}");
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.bak"));
    EXPECT_EQ(TempHome::mode(real), 0640u);
}

TEST_F(FileClientTest, PipesAndSocketsAreRefusedAtOnce)
{
    const fs::path pipe = home.root / "dotfiles" / "pipe";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, so the kind of file has to be
    // checked before it is opened, or this test would hang. The second pass reaches the pipe
    // through a link; removing the configuration between passes deletes the link or pipe of that
    // name, not the target.
    for (const bool linked : {false, true})
    {
        fs::remove(config);
        if (linked)
            fs::create_symlink(pipe, config);
        else
            ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
        const std::string problem = config.string() + ": it is not a regular file";
        EXPECT_EQ(client().status().problem, problem) << linked;
        EXPECT_EQ(client().add(program), problem) << linked;
        EXPECT_EQ(client().remove(), problem) << linked;
        EXPECT_EQ(fs::symlink_status(config).type(), linked ? fs::file_type::symlink : fs::file_type::fifo);
        EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
    }
}

TEST_F(FileClientTest, LinkToNoRegularFileIsNeverReplaced)
{
    const fs::path missing = home.root / "dotfiles" / "not-yet.json";
    fs::create_symlink(missing, config);
    // The link's target does not exist. Treating this as a missing file would replace the link
    // with a plain file, so add refuses and creates neither.
    EXPECT_EQ(client().add(program), config.string() + ": it links to no regular file");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config)));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.tmp"));
}

TEST_F(FileClientTest, UnreadableConfigIsNeverWritten)
{
    fs::create_directories(config / "inside"); // a folder where the file should be cannot be read
    const std::string problem = config.string() + ": it cannot be read";
    const Status s = client().status();
    EXPECT_EQ(s.problem, problem);
    EXPECT_FALSE(s.registered);
    EXPECT_EQ(client().add(program), problem);
    EXPECT_EQ(client().remove(), problem);
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.bak"));
}

TEST_F(FileClientTest, NotUnderstoodConfigIsNeverWritten)
{
    // The entry itself is well formed, but the comma after it makes the text invalid, so even
    // remove must leave the file alone.
    const std::string text = "{\"mcpServers\": {\"vantrel\": {},}}";
    TempHome::write(config, text);
    const std::string problem = config.string() + ": not valid JSON: a key is not a string (line 1)";
    EXPECT_EQ(client().status().problem, problem);
    EXPECT_EQ(client().add(program), problem);
    EXPECT_EQ(client().remove(), problem);
    EXPECT_EQ(TempHome::read(config), text);
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.bak"));
}

TEST_F(FileClientTest, RemoveWithNothingToRemoveWritesNothing)
{
    EXPECT_EQ(client().remove(), "");
    EXPECT_FALSE(fs::exists(config));
    TempHome::write(config, "{\"mcpServers\": {\"other\": {\"command\": \"/x\"}}}");
    EXPECT_FALSE(client().status().registered);
    EXPECT_EQ(client().remove(), "");
    EXPECT_FALSE(fs::exists(config.string() + ".vantrel.bak"));
}

TEST_F(FileClientTest, EntryRunningAFolderIsStale)
{
    // The path exists but is a folder, so it does not count as a program, and the entry is
    // reported as stale rather than as missing.
    TempHome::write(config, "{\"mcpServers\": {\"vantrel\": {\"command\": \"" + folder.string() + "\"}}}");
    const Status s = client().status();
    EXPECT_TRUE(s.registered);
    EXPECT_FALSE(s.programExists);
    EXPECT_EQ(s.registration(), "stale");
}

TEST_F(FileClientTest, FailedWritesLeaveTheFileAsItWas)
{
    TempHome::write(config, "{}");
    const fs::path backup = config.string() + ".vantrel.bak";
    const fs::path temporary = config.string() + ".vantrel.tmp";

    // A folder with something in it takes the backup's name, so the backup cannot be written. The
    // backup comes first, so no temporary file may exist after this failure.
    fs::create_directories(backup / "x");
    EXPECT_EQ(client().add(program), backup.string() + " cannot be written");
    EXPECT_EQ(TempHome::read(config), "{}");
    EXPECT_FALSE(fs::exists(temporary));
    fs::remove_all(backup);

    fs::create_directories(temporary / "x");
    EXPECT_EQ(client().add(program), temporary.string() + " cannot be written");
    EXPECT_EQ(TempHome::read(config), "{}");
    // This time the backup succeeded before the temporary file failed, so it already holds the old
    // text while the configuration is unchanged.
    EXPECT_EQ(TempHome::read(backup), "{}");
    fs::remove_all(temporary);

    // A folder in the file's place cannot be replaced by a file.
    const fs::path other = folder / "other.json";
    fs::create_directories(other / "x");
    const FileClient c(ClientId::cursor, other, folder, jsonServers("mcpServers"));
    // add would stop earlier because a folder cannot be read, so write is called directly to reach
    // the replacing step. The message ends with a reason that depends on the system, so just its
    // beginning is compared.
    const std::string failure = c.write("{}", "{\"a\": 1}");
    EXPECT_EQ(failure.rfind(other.string() + " cannot be replaced: ", 0), 0u) << failure;
    EXPECT_FALSE(fs::exists(other.string() + ".vantrel.tmp"));
    EXPECT_TRUE(fs::is_directory(other));
}

THREADED_TEST_F(FileClientTest, ConcurrentWritersKeepOneValidEntry)
{
    const std::string others = "[mcp_servers.a]\ncommand = \"/a\"\n\n[profile]\nmodel = \"o3\"\n";
    const fs::path toml = folder / "config.toml";
    TempHome::write(toml, others);
    std::vector<std::thread> threads;
    std::vector<std::string> failures(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own client, so the threads can coordinate only through the file
            // system.
            const FileClient c(ClientId::codex, toml, folder, tomlServers("mcp_servers"));
            for (int i = 0; i < 25; ++i)
            {
                // Neighbouring threads ask for different programs in the same round, so the adds
                // really rewrite the file. The removal in every fifth round gives five per thread.
                std::string failure = c.add("/bin/p" + std::to_string((t + i) % 3));
                if (failure.empty() && i % 5 == 4)
                    failure = c.remove();
                // Each thread writes to its own element and the vector keeps its size, so the
                // strings need no lock. They are read after all threads have been joined.
                if (!failure.empty())
                    failures[static_cast<std::size_t>(t)] = failure;
            }
            // Whichever thread finishes last, its last action is this add, so the final program is
            // known although the order of the threads is not.
            failures[static_cast<std::size_t>(t)] += c.add("/bin/final");
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
    const std::string text = TempHome::read(toml);
    const auto entry = tomlServers("mcp_servers")->read(text);
    EXPECT_EQ(entry.problem, "");
    EXPECT_EQ(entry.program, "/bin/final");
    EXPECT_EQ(tomlServers("mcp_servers")->without(text), others);
    EXPECT_FALSE(fs::exists(toml.string() + ".vantrel.tmp"));
}

} // namespace
} // namespace orvello::mcpclients
