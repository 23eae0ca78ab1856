// The server as a client meets it: vantrel-cli mcp driven through its standard streams.
#include "McpProcess.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace orvello::mcp::testing {
namespace {

// Each call has a server to itself, so no line is affected by one before it. The exit code must be
// 0 even when the answer is an error: a bad request does not make the run fail. When no line came
// within readLine()'s 20 seconds, the placeholder goes into the comparison and fails it readably.
std::string answerTo(std::string const& line)
{
    McpProcess server;
    server.writeLine(line);
    auto answer = server.readLine();
    EXPECT_EQ(server.wait(), 0);
    return answer.value_or("<no answer>");
}

// Compared as text, so the order of the members and the absence of blanks count too.
TEST(McpProtocol, PingIsAnsweredWithAnEmptyResultExactly)
{
    EXPECT_EQ(answerTo(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
}

// Whole answers are compared, which also fixes when an id is given back. A usable id returns even
// if the rest is refused, as 7 does with version "1.0"; an id of null or 1.5 is left out of the
// answer, not written as null. A line holding a bare value such as 42 is a parse error although it
// is valid JSON, while an empty array is an invalid request. Words or a "\r" after a complete
// object are ignored.
TEST(McpProtocol, ErrorsCarryTheirCodeMessageAndId)
{
    std::vector<std::pair<std::string, std::string>> const cases {
        { "not json", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { R"("a bare string")", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { "42", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { "true", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { "null", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { R"({"jsonrpc":"2.0","id":1,"method":)", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})" },
        { "[]", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: an empty batch"}})" },
        { R"({"jsonrpc":"1.0","id":7,"method":"ping"})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":7})" },
        { R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"}})" },
        { R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"}})" },
        { R"({"jsonrpc":"2.0","id":3})", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"},"id":3})" },
        { R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"":1}})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: a member name is empty or holds a NUL"},"id":8})" },
        { R"({"jsonrpc":"2.0","id":"n","method":"ping","params":{"a\u0000":1}})",
          R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: a member name is empty or holds a NUL"},"id":"n"})" },
        { R"({"jsonrpc":"2.0","id":"a\u0000b","method":"ping"})", R"({"jsonrpc":"2.0","id":"a\u0000b","result":{}})" },
        { R"({"jsonrpc":"2.0","id":"q","method":"resources/list"})",
          R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: resources/list"},"id":"q"})" },
        { R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{}})",
          R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"tools/call needs the tool's name"},"id":4})" },
        { R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"no_such_tool"}})",
          R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Unknown tool: no_such_tool"},"id":5})" },
        { R"({"jsonrpc":"2.0","id":"a","method":"ping"} trailing words)", R"({"jsonrpc":"2.0","id":"a","result":{}})" },
        { "{\"jsonrpc\":\"2.0\",\"id\":6,\"method\":\"ping\"}\r", R"({"jsonrpc":"2.0","id":6,"result":{}})" },
    };
    for (auto const& [line, expected] : cases)
        EXPECT_EQ(answerTo(line), expected) << line;
}

// The ping with id "last" is the marker: had a line before it been answered, that answer would be
// the first one read. The batch holds notifications only and must give no line at all, not an
// empty array.
TEST(McpProtocol, NotificationsResponsesAndBlankLinesGetNoAnswer)
{
    McpProcess server;
    server.writeLine(R"({"jsonrpc":"2.0","method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    server.writeLine(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}})");
    server.writeLine(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    server.writeLine(R"({"jsonrpc":"2.0","id":null,"error":{}})");
    server.writeLine(" \t\r");
    server.writeLine("");
    server.writeLine(R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"x"}])");
    server.writeLine(R"({"jsonrpc":"2.0","id":"last","method":"ping"})");
    EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":"last","result":{}})");
    EXPECT_EQ(server.wait(), 0);
    // Nothing may come after the marker's answer either; wait() has already seen the program end,
    // so this reads the output to its close.
    EXPECT_EQ(server.restOfOutput(), "");
}

// Nine lines go to one server and nine answers must come back in the same order, so a refused line
// may neither end the reading nor swallow the line after it.
TEST(McpProtocol, DeepLinesAndHugeIdsAreRefusedAndReadingGoesOn)
{
    McpProcess server;
    // The brackets balance, so it is the depth that gets this line refused, not its syntax. The
    // ping after it shows that reading resumes at the next line.
    server.writeLine(std::string(100000, '[') + std::string(100000, ']'));
    server.writeLine(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    server.writeLine(std::string(300, '{'));
    // The ids lie around the limits of a signed 64-bit integer: 2^70 and 2^64 are refused as
    // invalid requests, while 2^63 - 1 and -2^63 are accepted and come back digit for digit.
    server.writeLine(R"({"jsonrpc":"2.0","id":1180591620717411303424,"method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":9223372036854775807,"method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":-9223372036854775808,"method":"ping"})");
    // A surrogate pair is one character and returns as its four UTF-8 bytes, F0 9F 8E B5; the lone
    // half on the next line is a parse error.
    server.writeLine(R"({"jsonrpc":"2.0","id":"\ud83c\udfb5","method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":"\ud83c","method":"ping"})");

    std::string const parseError = R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})";
    std::string const invalid = R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"}})";
    for (std::string const expected : { parseError, std::string(R"({"jsonrpc":"2.0","id":1,"result":{}})"), parseError, invalid,
                                        invalid, std::string(R"({"jsonrpc":"2.0","id":9223372036854775807,"result":{}})"),
                                        std::string(R"({"jsonrpc":"2.0","id":-9223372036854775808,"result":{}})"),
                                        std::string("{\"jsonrpc\":\"2.0\",\"id\":\"\xF0\x9F\x8E\xB5\",\"result\":{}}"), parseError })
        EXPECT_EQ(server.readLine(), expected);
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.restOfOutput(), "");
}

// Five elements give four answers in the order of the batch, since the notification has none. The
// cancel names id 1, yet that ping keeps its normal answer. The element [1] is refused as a single
// invalid request, not opened as a batch within the batch.
TEST(McpProtocol, ABatchIsAnsweredAsOneArrayLine)
{
    McpProcess server;
    server.writeLine(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},)"
                     R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}},)"
                     R"({"jsonrpc":"2.0","id":2,"method":"ping"},[1],)"
                     R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"none"}}])");
    EXPECT_EQ(server.readLine(),
              R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","id":2,"result":{}},)"
              R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request"}},)"
              R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Unknown tool: none"},"id":3}])");
    EXPECT_EQ(server.wait(), 0);
}

// The params go in as raw JSON text, so a caller can also pass something that is no object, such
// as [1].
std::string initializeWith(std::string const& params)
{
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + params + "}";
}

// A known version is echoed, and anything else gets 2025-11-25. The match is exact: "2025-03-26"
// returns itself without a title, but with a blank at its end it counts as unknown and gets
// 2025-11-25 with the title.
TEST(McpProtocol, InitializeNegotiatesTheVersionAndGatesTheTitle)
{
    struct Case
    {
        std::string params;
        std::string version;
        bool title;
    };
    std::vector<Case> const cases {
        { R"({"protocolVersion":"2025-11-25"})", "2025-11-25", true },
        { R"({"protocolVersion":"2025-06-18"})", "2025-06-18", true },
        { R"({"protocolVersion":"2025-03-26"})", "2025-03-26", false },
        { R"({"protocolVersion":"2024-11-05"})", "2024-11-05", false },
        { R"({"protocolVersion":"2026-01-01"})", "2025-11-25", true },
        { R"({"protocolVersion":"2025-03-26 "})", "2025-11-25", true },
        { R"({})", "2025-11-25", true },
        { R"([1])", "2025-11-25", true },
    };
    for (auto const& c : cases)
    {
        auto const answer = juce::JSON::parse(juce::String(answerTo(initializeWith(c.params))));
        auto const& result = answer["result"];
        EXPECT_EQ(result["protocolVersion"].toString().toStdString(), c.version) << c.params;
        // Only the presence of the title is checked here; its wording is fixed by the exact test
        // below.
        EXPECT_EQ(result["serverInfo"].getDynamicObject()->hasProperty("title"), c.title) << c.params;
    }
}

// The start and the end of the answer are fixed, the middle of the instructions is not, so that
// part can be reworded without touching this test.
TEST(McpProtocol, TheInitializeAnswerIsExact)
{
    auto const answer = answerTo(initializeWith(R"({"protocolVersion":"2025-06-18","capabilities":{}})"));
    std::string const expectedStart =
        R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{"listChanged":false}},)"
        R"("serverInfo":{"name":"vantrel","version":"1.0.0","title":"Mirrowen Vantrel"},)"
        R"("instructions":"Mirrowen Vantrel, on this computer. When the user asks how loud an audio file is)";
    EXPECT_EQ(answer.substr(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(answer.ends_with(R"(detect_tempo. Relay the tools' words as they are."}})")) << answer;
}

// wait() closes the input before a byte was sent, and that counts as a normal end with exit code
// 0.
TEST(McpProtocol, EmptyInputEndsAtOnceWithNothingWritten)
{
    McpProcess server;
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.restOfOutput(), "");
}

TEST(McpProtocol, ALastLineWithoutNewlineIsStillRead)
{
    McpProcess server;
    server.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    // The end of input is what completes the line, so it has to come before the read; otherwise
    // the server could go on waiting for a newline while readLine() runs into its timeout.
    server.closeInput();
    EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(server.wait(), 0);
}

// The refusal goes to the error stream alone, as the output is kept for protocol messages. The
// error text is read after wait(), when the pipe still holds what the program wrote.
TEST(McpProtocol, AWordAfterMcpIsRefusedWithExitCode2)
{
    McpProcess server({ "mcp", "x" });
    EXPECT_EQ(server.wait(), 2);
    EXPECT_EQ(server.restOfOutput(), "");
    auto const errors = server.errorText();
    EXPECT_NE(errors.find("vantrel-cli mcp: it takes no arguments: the client sends the files\n"), std::string::npos)
        << errors;
}

// readLine() cuts at each "\n", so a raw line break inside an answer would split it and the
// comparison would fail on the first half.
TEST(McpProtocol, EveryAnswerIsOneLine)
{
    McpProcess server;
    server.writeLine(R"({"jsonrpc":"2.0","id":"line\nbreak","method":"ping"})");
    server.writeLine(R"({"jsonrpc":"2.0","id":2,"method":"m\u2028\n"})");
    EXPECT_EQ(server.readLine(), R"({"jsonrpc":"2.0","id":"line\nbreak","result":{}})");
    auto const second = server.readLine();
    ASSERT_TRUE(second);
    // Compared after parsing, so U+2028 may be written escaped or as plain UTF-8; the checks on
    // the second answer concern its content and that it is one line.
    EXPECT_EQ(juce::JSON::parse(juce::String::fromUTF8(second->c_str()))["error"]["message"].toString(),
              juce::String::fromUTF8("Method not found: m\u2028\n"));
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.restOfOutput(), "");
}

} // namespace
} // namespace orvello::mcp::testing

namespace orvello::mcp::testing {
namespace {

TEST(McpProtocol, TheHelpPageShowsTheRecordAndNoExitCode1)
{
    McpProcess help({ "mcp", "--help" });
    EXPECT_EQ(help.wait(), 0);
    auto const page = help.restOfOutput();
    // Only these parts are looked for, so the rest of the page may change freely.
    for (std::string const part : { "vantrel-cli 1.0.0, mcp: Let an AI assistant use these tools through MCP.",
                                    "\n  vantrel-cli mcp\n", "vantrel-cli mcp   (as an AI client's config runs it)",
                                    "vantrel-cli mcp-register   (adds it to the AI clients)",
                                    "JSON-RPC messages, one a line, on stdout." })
        EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    // A row for exit code 1 would begin a line with two blanks, the number and two more blanks;
    // the page must have none.
    EXPECT_EQ(page.find("\n  1  "), std::string::npos) << page;

    // An unknown option is refused like a stray word, with exit code 2 and nothing on the output.
    McpProcess option({ "mcp", "--stdio" });
    EXPECT_EQ(option.wait(), 2);
    EXPECT_EQ(option.restOfOutput(), "");
}

} // namespace
} // namespace orvello::mcp::testing
