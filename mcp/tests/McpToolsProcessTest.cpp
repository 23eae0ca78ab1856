// The product's tools as a client reaches them: vantrel-cli mcp through its standard streams.
#include "McpProcess.h"
#include "ToolFixtures.h"

#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <vector>

namespace orvello::mcp::testing {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a missing line is
// reported and then parsed as empty text. fromUTF8 keeps paths outside ASCII intact.
juce::var parsed(std::optional<std::string> const& line)
{
    EXPECT_TRUE(line);
    return juce::JSON::parse(juce::String::fromUTF8(line.value_or("").c_str()));
}

// The paths are JSON texts, already quoted and separated by commas, without the brackets. meta is
// a whole JSON object, and an empty one leaves _meta out.
std::string measureCall(int id, std::string const& paths, std::string const& meta = "")
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id)
         + R"(,"method":"tools/call","params":{"name":"measure_loudness","arguments":{"paths":[)" + paths + "]}"
         + (meta.empty() ? "" : R"(,"_meta":)" + meta) + "}}";
}

TEST(McpTools, AHomePathIsMeasuredAndItsTableIsTheMeasureCommands)
{
    McpProcess server;
    auto const song = server.home() + "/Music/song.wav";
    juce::File(server.home() + "/Music").createDirectory();
    writeSine(song, 44100.0, 2, 3.0);

    // The "~" must stand for the home folder of the server process, where the song was written,
    // and the result must name the full path.
    server.writeLine(measureCall(1, R"("~/Music/song.wav")"));
    auto const answer = parsed(server.readLine());
    EXPECT_EQ(server.wait(), 0);
    auto const& result = answer["result"];
    EXPECT_EQ(result["isError"], juce::var(false));
    EXPECT_EQ(result["structuredContent"]["tracks"][0]["file"].toString().toStdString(), song);

    McpProcess measure({ "measure", song });
    EXPECT_EQ(measure.wait(), 0);
    // The tool's text must equal the table that the command prints, apart from white space at its
    // end, which is trimmed here.
    EXPECT_EQ(result["content"][0]["text"].toString(), juce::String::fromUTF8(measure.restOfOutput().c_str()).trimEnd());
}

TEST(McpTools, APathSentWithAnEscapedSurrogatePairIsMeasured)
{
    ScratchFolder folder;
    // These four bytes are U+1F3B5 in UTF-8. In JSON escapes it is the pair d83c dfb5: less 10000
    // it leaves F3B5, whose upper ten bits, 3C, are added to D800 and lower ten, 3B5, to DC00.
    auto const song = folder.file("song \xF0\x9F\x8E\xB5.wav");
    writeSine(song, 44100.0, 1, 2.0);
    auto const escaped = json::quoted(folder.file("song "));
    // Cuts the closing quote off the quoted start of the path and adds the escaped rest with a
    // quote of its own. Quoting the whole path at once would not ensure that the pair is sent as
    // escapes.
    auto const sent = escaped.substr(0, escaped.size() - 1) + R"(\ud83c\udfb5.wav")";

    McpProcess server;
    server.writeLine(measureCall(1, sent));
    auto const answer = parsed(server.readLine());
    EXPECT_EQ(server.wait(), 0);
    auto const& result = answer["result"];
    EXPECT_EQ(result["isError"], juce::var(false)) << result["content"][0]["text"].toString();
    EXPECT_EQ(result["structuredContent"]["tracks"][0]["file"].toString().toStdString(), song);
}

TEST(McpTools, PingIsAnsweredWhileAToolRunsAndEndOfInputStillAnswersIt)
{
    ScratchFolder folder;
    auto const longSong = folder.file("long.wav");
    // Ten minutes at 8000 Hz in mono is 4.8 million samples, and the call below measures the file
    // 16 times. Repeated paths are not merged: each one gives a track and a progress message.
    writeSine(longSong, 8000.0, 1, 600.0);

    // Many long files keep the tool at work far longer than a ping takes to be answered.
    int const files = 16;
    std::string paths;
    for (int i = 0; i < files; ++i)
        paths += (i > 0 ? "," : "") + json::quoted(longSong);

    McpProcess server;
    server.writeLine(measureCall(1, paths, R"({"progressToken":"m"})"));
    // Waiting for the first progress proves that the tool is already at work when the ping is
    // sent.
    auto const first = parsed(server.readLine());
    EXPECT_EQ(first["method"].toString(), "notifications/progress");
    std::vector<juce::var> progress { first["params"] };
    server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");

    // Progress of the later files may come before the ping's answer; the tool's answer may not.
    auto next = server.readLine();
    for (; next && parsed(next)["method"] == juce::var("notifications/progress"); next = server.readLine())
        progress.push_back(parsed(next)["params"]);
    // The first line that is not progress must be the ping's answer. If the tool's answer came
    // first, or the output ended, next would differ and this would fail.
    EXPECT_EQ(next, R"({"jsonrpc":"2.0","id":2,"result":{}})");
    server.closeInput();

    // After end of input the tool still runs to its end, and its answer is written.
    next = server.readLine(std::chrono::seconds(60));
    for (; next && parsed(next)["method"] == juce::var("notifications/progress"); next = server.readLine(std::chrono::seconds(60)))
        progress.push_back(parsed(next)["params"]);
    auto const answer = parsed(next);
    EXPECT_EQ(answer["id"], juce::var(1));
    EXPECT_EQ(answer["result"]["structuredContent"]["tracks"].size(), files);
    // Stops the test on a wrong count, because the loop below indexes progress up to files - 1.
    // The progress value is the number of files done before the named one, so it runs from 0 to 15
    // and does not reach 16.
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(json::serialise(progress[static_cast<std::size_t>(i)]),
                  R"({"progressToken":"m","progress":)" + std::to_string(i) + R"(,"total":)" + std::to_string(files)
                      + R"(,"message":)" + json::quoted(longSong) + "}");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.restOfOutput(), "");
}

TEST(McpTools, AnOldClientGetsNoStructuredContentAndNoAnnotations)
{
    McpProcess server;
    server.writeLine(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"streaming_targets"}})");
    // The answer to initialize is read only to move on to the next line. The list is expected
    // before the targets, in the order the requests were written.
    parsed(server.readLine());
    auto const list = parsed(server.readLine());
    auto const targets = parsed(server.readLine());
    EXPECT_EQ(server.wait(), 0);

    // Each of the nine tools may have just three members for this version: name, description and
    // inputSchema. A title, annotations or an output schema would raise the count.
    ASSERT_EQ(list["result"]["tools"].size(), 9);
    for (auto const& tool : *list["result"]["tools"].getArray())
        EXPECT_EQ(tool.getDynamicObject()->getProperties().size(), 3) << tool["name"].toString();
    EXPECT_FALSE(targets["result"].getDynamicObject()->hasProperty("structuredContent"));
    EXPECT_TRUE(targets["result"]["content"][0]["text"].toString().startsWith("  Service"));
}

} // namespace
} // namespace orvello::mcp::testing
