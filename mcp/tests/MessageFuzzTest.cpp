// Mutated messages never break the server: every line it sends is one whole JSON value, and a
// line that is not an object or array is always answered with a parse error.
#include "ScriptedTool.h"

#include "mcp/Incoming.h"
#include "mcp/McpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

int runs()
{
    auto const* text = std::getenv("VANTREL_FUZZ_RUNS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 3000;
}

std::string mutated(std::mt19937& random, std::string text)
{
    static std::string const pieces[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "null", "1e999", "-0", "9223372036854775807",
                                          "\"id\":", "\"method\":\"tools/call\"", "\"params\":", "\\u0000", "\xff", "\xc3", "\r" };
    int const edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && ! text.empty(); ++e)
    {
        auto const at = random() % (text.size() + 1);
        switch (random() % 3)
        {
        case 0: text.erase(at, 1 + random() % 3); break;
        case 1: text.insert(at, pieces[random() % std::size(pieces)]); break;
        default: text = text.substr(0, at); break;
        }
    }
    return text;
}

TEST(McpMessageFuzz, EveryAnswerIsOneJsonLineWhateverComesIn)
{
    McpServer server(ServerInfo { "n", "t", "1", "i" });
    server.add(std::make_unique<ScriptedTool>("echo", juce::StringArray { "say" }, [](juce::var const& arguments, CallContext& context) {
        context.progress(1, 1, arguments["say"].toString());
        ToolResult result;
        result.text = arguments["say"].toString();
        result.structured = arguments;
        return result;
    }));

    std::vector<std::string> const seeds {
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":"x","method":"initialize","params":{"protocolVersion":"2025-03-26"}})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo","arguments":{"say":"hi"},"_meta":{"progressToken":"t"}}})",
        R"([{"jsonrpc":"2.0","id":3,"method":"tools/list"},{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}}])",
        R"({"jsonrpc":"2.0","id":4,"result":{}})",
    };

    std::mt19937 random(20261218);
    for (int run = 0; run < runs(); ++run)
    {
        auto const line = mutated(random, seeds[random() % seeds.size()]);
        RecordingOutbox outbox;
        std::size_t const before = 0;
        server.handle(line, outbox);
        server.finish();
        auto const sent = outbox.sent();
        for (auto i = before; i < sent.size(); ++i)
        {
            ASSERT_EQ(sent[i].find('\n'), std::string::npos) << line;
            ASSERT_TRUE(parseLine(sent[i]).has_value()) << line << "\n" << sent[i];
        }
        if (! parseLine(line) && line.find_first_not_of(" \t\r") != std::string::npos)
        {
            ASSERT_EQ(sent.size(), before + 1) << line;
            ASSERT_EQ(sent.back(), R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})") << line;
        }
    }
}

} // namespace
} // namespace orvello::mcp::testing
