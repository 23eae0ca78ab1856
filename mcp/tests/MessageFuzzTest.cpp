// Mutated messages never break the server: every line it sends is one whole JSON value, and a
// line that is not an object or array is always answered with a parse error. Nested values and
// numbers of random depth and length parse exactly, or not at all.
#include "ScriptedTool.h"

#include "mcp/Incoming.h"
#include "mcp/McpServer.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace orvello::mcp::testing {
namespace {

// Number of rounds for each fuzz test, 3000 unless the environment sets another. atoi gives 0 for
// text that is not a number, so "abc" and "-5" both become 1 and a test never passes by running no
// rounds.
int runs()
{
    auto const* text = std::getenv("VANTREL_FUZZ_RUNS");
    return text != nullptr ? std::max(1, std::atoi(text)) : 3000;
}

// Applies one to four random edits, each a deletion of up to three bytes, an insertion or a cut,
// and stops early once nothing is left. The result may be empty or, by chance, the same as the
// input.
std::string mutated(std::mt19937& random, std::string text)
{
    // Pieces that strain a JSON reader: stray structure, integers at and just past the 64-bit
    // limits, halves of surrogate pairs, bytes that are not whole UTF-8, and runs of brackets for
    // deep nesting.
    static std::string const pieces[] = { "{", "}", "[", "]", ",", ":", "\"", "\\", "null", "1e999", "-0", "9223372036854775807",
                                          "\"id\":", "\"method\":\"tools/call\"", "\"params\":", "\\u0000", "\xff", "\xc3", "\r",
                                          "\\ud83d", "\\ude00", "\\ud83d\\ude00", "18446744073709551616", "-9223372036854775809",
                                          std::string(300, '['), std::string(300, ']'), std::string(40, '9') };
    int const edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits && ! text.empty(); ++e)
    {
        // The position may equal the length, which std::string allows in all three edits: erase
        // then removes nothing, insert appends, and substr keeps the whole text.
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

THREADED_TEST(McpMessageFuzz, EveryAnswerIsOneJsonLineWhateverComesIn)
{
    McpServer server(ServerInfo { "n", "t", "1", "i" });
    // The tool sends its input back as progress, text and structured content, so mutated strings
    // pass through each of these ways out of the server.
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

    // The fixed seed makes a failing run repeatable. One server takes all the lines, so what an
    // earlier line left behind can matter to a later one.
    std::mt19937 random(20261218);
    for (int run = 0; run < runs(); ++run)
    {
        auto const line = mutated(random, seeds[random() % seeds.size()]);
        RecordingOutbox outbox;
        std::size_t const before = 0;
        server.handle(line, outbox);
        // Must come before sent(), so that the messages of a tool call still running are among
        // those checked.
        server.finish();
        auto const sent = outbox.sent();
        for (auto i = before; i < sent.size(); ++i)
        {
            // Messages are separated by newlines, so one inside a message would split it in two
            // for the client.
            ASSERT_EQ(sent[i].find('\n'), std::string::npos) << line;
            ASSERT_TRUE(parseLine(sent[i]).has_value()) << line << "\n" << sent[i];
        }
        // Empty lines and lines of only spaces, tabs or carriage returns are left out: they do not
        // parse either, but no error answer is demanded for them.
        if (! parseLine(line) && line.find_first_not_of(" \t\r") != std::string::npos)
        {
            ASSERT_EQ(sent.size(), before + 1) << line;
            ASSERT_EQ(sent.back(), R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})") << line;
        }
    }
}


// A JSON number of random form: up to 400 digits, a sign, a fraction, an exponent.
std::string randomNumber(std::mt19937& random)
{
    std::string number = random() % 2 ? "-" : "";
    auto const digits = [&](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += static_cast<char>('0' + random() % 10);
        return text;
    };
    // Three in four numbers have at most 22 digits, on both sides of the 19 digits where 64-bit
    // integers end. The others have up to 400, enough to pass the largest double, which has 309.
    std::size_t const length = random() % 4 == 0 ? 1 + random() % 400 : 1 + random() % 22;
    // The first digit is 1 to 9 because JSON allows no leading zero. With length 1, digits(0) adds
    // nothing.
    number += std::to_string(1 + random() % 9) + digits(length - 1);
    if (random() % 4 == 0)
        number += "." + digits(1 + random() % 30);
    if (random() % 5 == 0)
        number += std::string(random() % 2 ? "e" : "E") + (random() % 2 ? "-" : "") + std::to_string(random() % 400);
    return number;
}

TEST(McpMessageFuzz, DeepNestingAndLongNumbersParseExactlyOrNotAtAll)
{
    std::mt19937 random(20261219);
    for (int run = 0; run < runs(); ++run)
    {
        // Mostly near the bound, sometimes far past it; arrays and objects mixed.
        int const depth = random() % 8 == 0 ? 1 + static_cast<int>(random() % 5000) : maxNesting - 8 + static_cast<int>(random() % 16);
        std::string opening;
        std::string closing;
        std::string path;
        for (int level = 0; level < depth; ++level)
        {
            bool const array = random() % 2 == 0;
            opening += array ? "[" : "{\"k\":";
            // Closers go in at the front so that they mirror the openers: an array holding an
            // object opens with [{"k": and closes with }].
            closing.insert(0, array ? "]" : "}");
            path += array ? '[' : '{';
        }
        auto const number = randomNumber(random);
        bool const cut = random() % 6 == 0;
        auto line = opening + number + closing;
        // Keeps at least one character and drops at least the last one, the outermost closer, so a
        // cut line can never be a complete value.
        if (cut)
            line.resize(1 + random() % (line.size() - 1));

        // A number beyond the range of a double does not parse either.
        auto const asDouble = std::strtod(number.c_str(), nullptr);
        auto const value = parseLine(line);
        if (cut || depth > maxNesting || ! std::isfinite(asDouble))
        {
            ASSERT_FALSE(value) << depth << " " << number << (cut ? " cut" : "");
            continue;
        }
        ASSERT_TRUE(value) << depth << " " << number;

        juce::var inner = *value;
        // Each level holds exactly one value, so following the recorded path from the outside in
        // ends at the number.
        for (auto const c : path)
            inner = c == '[' ? inner[0] : inner["k"];
        bool const integer = number.find_first_of(".eE") == std::string::npos;
        // strtoll sets errno on overflow but does not clear it on success, and strtod above may
        // already have set it.
        errno = 0;
        auto const exact = std::strtoll(number.c_str(), nullptr, 10);
        // strtoll stops at a point or exponent without an error, so 12.5 gives 12. The integer
        // flag is what keeps such numbers out of this branch.
        if (integer && errno == 0)
        {
            ASSERT_TRUE(inner.isInt() || inner.isInt64()) << number;
            ASSERT_EQ(static_cast<juce::int64>(inner), exact) << number;
        }
        else
        {
            ASSERT_TRUE(inner.isDouble()) << number;
            ASSERT_FALSE(isIdentifier(inner)) << number;
            // Compared without tolerance: the parser has to round to the very same double as
            // strtod. Integers too large for 64 bits come here as well, and so cannot serve as
            // ids.
            ASSERT_EQ(static_cast<double>(inner), asDouble) << number;
        }
    }
}

} // namespace
} // namespace orvello::mcp::testing
