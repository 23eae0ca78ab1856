// The master tools as a client reaches them: vantrel-cli mcp over its standard streams.
#include "MasterProgramme.h"
#include "McpProcess.h"

#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace orvello::mcp::testing {
namespace {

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
    writeProgramme(song, 60);

    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"master_audio","arguments":)"
                     R"({"path":"~/Music/long.wav","targets":["spotify","cd"]},"_meta":{"progressToken":"m"}}})");
    auto const start = parsed(server.readLine());
    EXPECT_EQ(start["method"], juce::var("notifications/progress"));
    EXPECT_EQ(start["params"]["message"], juce::var("Making 2 master(s)"));
    server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
    server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"master_targets"}})");

    // Calls run one at a time: whatever came for the first call came before the second's answer.
    juce::var answer;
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
    EXPECT_EQ(server.restOfOutput(), "");
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

} // namespace
} // namespace orvello::mcp::testing
