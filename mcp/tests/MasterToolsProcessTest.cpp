// The master tools as a client reaches them: vantrel-cli mcp over its standard streams.
#include "MasterProgramme.h"
#include "McpProcess.h"

#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/mount.h>

namespace orvello::mcp::testing {
namespace {

// When no line arrives, this records a failure and parses an empty text, which gives a void value.
// The reading loop below relies on that to end instead of running on.
juce::var parsed(std::optional<std::string> const& line)
{
    EXPECT_TRUE(line);
    return juce::JSON::parse(juce::String::fromUTF8(line.value_or("").c_str()));
}

TEST(MasterToolsProcess, ACancelledMasterAnswersNothingWritesNothingAndTheNextCallWorks)
{
    McpProcess server;
    auto const folder = juce::File(server.home()).getChildFile("Music");
    folder.createDirectory();
    auto const song = folder.getChildFile("long.wav").getFullPathName().toStdString();
    // A minute of audio keeps the mastering busy long enough for the cancel to arrive while it is
    // under way.
    writeProgramme(song, 60);

    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"master_audio","arguments":)"
                     R"({"path":"~/Music/long.wav","targets":["spotify","cd"]},"_meta":{"progressToken":"m"}}})");
    // Waiting for the first progress message proves that call 1 has begun before the cancel is
    // sent.
    auto const start = parsed(server.readLine());
    EXPECT_EQ(start["method"], juce::var("notifications/progress"));
    EXPECT_EQ(start["params"]["message"], juce::var("Making 2 master(s)"));
    server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
    server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"master_targets"}})");

    // Calls run one at a time: whatever came for the first call came before the second's answer.
    juce::var answer;
    // Progress messages already on their way may still arrive after the cancel. They carry
    // "method" and an answer does not, so the loop stops at the first answer. Had call 1 been
    // answered, that answer would be caught here and fail the id check.
    for (;;)
    {
        answer = parsed(server.readLine(std::chrono::seconds(120)));
        if (answer.isVoid() || ! answer.hasProperty("method"))
            break;
        EXPECT_EQ(answer["params"]["progressToken"], juce::var("m"));
    }
    EXPECT_EQ(answer["id"], juce::var(2));
    EXPECT_EQ(answer["result"]["structuredContent"]["targets"].size(), 21);
    EXPECT_EQ(server.wait(), 0);
    // Read after the process has ended, so a late answer to the cancelled call would show up here.
    EXPECT_EQ(server.restOfOutput(), "");
    // The one entry is long.wav itself: neither a master nor a partial file may be left beside it.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}


TEST(MasterToolsProcess, AFullDiskStopsTheCallAtTheFirstRefusedWriteAndLeavesOnlyWhatItNames)
{
    McpProcess server;
    auto const folder = juce::File(server.home()).getChildFile("Music");
    auto const out = folder.getChildFile("out");
    out.createDirectory();
    writeProgramme(folder.getChildFile("song.wav").getFullPathName().toStdString(), 30);
    // Thirty seconds of stereo at 44.1 kHz take about 5.3 MB at 16 bits and 7.9 MB at 24 bits, so
    // the volume of 6 MiB has room for one 16-bit file but not for a 24-bit one. Mounting needs
    // privileges, hence the skip.
    if (::mount("tmpfs", out.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Unmounts on every way out, including a failed ASSERT. Being declared after server it is
    // destroyed first, and MNT_DETACH lets the unmount succeed even while files there are still
    // open.
    struct Unmount
    {
        juce::File at;
        ~Unmount() { ::umount2(at.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } const unmount { out };

    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"master_audio","arguments":)"
                     R"({"path":"~/Music/song.wav","targets":["cd","spotify","dense"],"out_dir":"~/Music/out"}}})");
    auto const answer = parsed(server.readLine(std::chrono::seconds(240)));
    auto const& masters = answer["result"]["structuredContent"]["masters"];
    ASSERT_EQ(masters.size(), 3) << server.restOfOutput();
    int refused = 0;
    std::set<juce::String> named;
    for (auto const& made : *masters.getArray())
    {
        if (made["file"].isString())
        {
            named.insert(made["file"].toString());
            continue;
        }
        auto const problem = made["problem"].toString();
        // Only the write that failed starts with "the disk refused". Masters given up because of
        // it start with "stopped:" and repeat the same reason, so exactly one is counted.
        refused += problem.startsWith("the disk refused ") ? 1 : 0;
        EXPECT_TRUE(problem.startsWith("the disk refused ") || problem.startsWith("stopped: the disk refused "))
            << problem;
        EXPECT_TRUE(problem.endsWith(juce::String(": ") + std::strerror(ENOSPC))) << problem;
    }
    EXPECT_EQ(refused, 1);
    std::set<juce::String> held;
    for (auto const& entry : juce::RangedDirectoryIterator(out, false, "*", juce::File::findFilesAndDirectories))
        held.insert(entry.getFile().getFullPathName());
    // Equality works in both directions: a leftover partial file fails the test, and so does a
    // named file that is not there.
    EXPECT_EQ(held, named);
    EXPECT_EQ(server.wait(), 0);
}

} // namespace
} // namespace orvello::mcp::testing
