/*
 * Takes the message functions one by one, without a server: text becomes a value through
 * parseLine, ids are recognised and compared, classify sorts a value into its kind, and the
 * builders make the messages that go out. Two conventions for tools, paths and annotations, follow
 * at the end. Most inputs pass through parsed(), so a fault in parseLine shows up in the later
 * tests too. Built values are compared as serialised text, which makes the order of their members
 * part of what is checked.
 */
#include "mcp/Incoming.h"
#include "mcp/Messages.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvello::mcp {
namespace {

// Uses EXPECT because ASSERT can only return from a void function. When the text does not parse,
// the failure is recorded and the caller goes on with a void value.
juce::var parsed(std::string const& text)
{
    auto value = parseLine(text);
    EXPECT_TRUE(value) << text;
    return value.value_or(juce::var());
}

TEST(McpMessages, ParseLineTakesOnlyAnObjectOrAnArray)
{
    // The first six are valid JSON but not an object or array, and the others are broken or
    // incomplete. Both sorts give no value.
    for (std::string const text : { "\"s\"", "1", "-2", "true", "false", "null", "x", "{", "{\"a\":}", "[1,", "\"" })
        EXPECT_FALSE(parseLine(text)) << text;
    EXPECT_TRUE(parseLine("{}")->isObject());
    EXPECT_TRUE(parseLine("  [1]")->isArray());
    // Reading ends with the first complete value, so whatever follows it does not make the line a
    // parse error.
    EXPECT_TRUE(parseLine("{} anything after")->isObject());
    // The expected text needs fromUTF8, as a juce::String made from a plain char pointer is meant
    // for ASCII only.
    EXPECT_EQ(parseLine("{\"t\":\"é€\"}")->getProperty("t", {}).toString(), juce::String::fromUTF8("é€"));
}

TEST(McpMessages, IdentifiersAreStringsAndIntegers)
{
    EXPECT_TRUE(isIdentifier(parsed(R"({"id":"a"})")["id"]));
    EXPECT_TRUE(isIdentifier(parsed(R"({"id":7})")["id"]));
    // This is 2^53 + 1, which a double cannot hold, so ids have to be kept as 64-bit integers.
    EXPECT_TRUE(isIdentifier(parsed(R"({"id":9007199254740993})")["id"]));
    EXPECT_TRUE(isIdentifier(parsed(R"({"id":-3})")["id"]));
    // 1e2 is a whole number in value, but its exponent makes it a double, and a double is not an
    // id.
    for (std::string const id : { "1.5", "1e2", "null", "true", "[1]", "{}" })
        EXPECT_FALSE(isIdentifier(parsed("{\"id\":" + id + "}")["id"])) << id;
}

TEST(McpMessages, SameIdComparesTextsAndIntegersApart)
{
    EXPECT_TRUE(sameId(juce::var("7"), juce::var("7")));
    EXPECT_FALSE(sameId(juce::var("7"), juce::var(7)));
    EXPECT_FALSE(sameId(juce::var(7), juce::var("7")));
    EXPECT_FALSE(sameId(juce::var("a"), juce::var("A")));
    // The width of the integer does not matter: 7 is the same id whether it is held in 32 or 64
    // bits.
    EXPECT_TRUE(sameId(juce::var(7), juce::var(juce::int64(7))));
    EXPECT_TRUE(sameId(juce::var(juce::int64(1) << 40), juce::var(juce::int64(1) << 40)));
    // The low 32 bits of 1 << 40 are all zero, so a comparison cut down to int would take these
    // two for the same id.
    EXPECT_FALSE(sameId(juce::var(juce::int64(1) << 40), juce::var(0)));
    // Void, doubles and booleans are not ids, so they do not match even an equal value.
    EXPECT_FALSE(sameId(juce::var(), juce::var()));
    EXPECT_FALSE(sameId(juce::var(1.0), juce::var(1.0)));
    EXPECT_FALSE(sameId(juce::var(true), juce::var(true)));
}

TEST(McpMessages, ClassifySortsEveryForm)
{
    using Kind = Incoming::Kind;
    struct Case
    {
        std::string text;
        Kind kind;
        std::string id; // the id as the writer prints it, or "" for void
    };
    // Only a missing id makes a notification; an id of null is invalid. An invalid message keeps
    // its id when that is usable, so the error can name it. A result or error member makes a
    // response even beside a method, but the id member has to be there, if only as null. An array
    // is invalid here, since classify takes a single message.
    std::vector<Case> const cases {
        { R"({"jsonrpc":"2.0","method":"ping"})", Kind::notification, "" },
        { R"({"jsonrpc":"2.0","method":"ping","id":1})", Kind::request, "1" },
        { R"({"jsonrpc":"2.0","method":"ping","id":"a"})", Kind::request, "\"a\"" },
        { R"({"jsonrpc":"2.0","method":"ping","id":null})", Kind::invalid, "" },
        { R"({"jsonrpc":"2.0","method":"ping","id":1.5})", Kind::invalid, "" },
        { R"({"jsonrpc":"2.0","method":"ping","id":false})", Kind::invalid, "" },
        { R"({"jsonrpc":"2.0","method":"ping","id":[1]})", Kind::invalid, "" },
        { R"({"jsonrpc":"2.0","method":"ping","id":{}})", Kind::invalid, "" },
        { R"({"jsonrpc":"1.0","id":7,"method":"ping"})", Kind::invalid, "7" },
        { R"({"jsonrpc":2.0,"id":7,"method":"ping"})", Kind::invalid, "7" },
        { R"({"id":"x","method":"ping"})", Kind::invalid, "\"x\"" },
        { R"({"jsonrpc":"2.0","id":3,"result":{}})", Kind::response, "3" },
        { R"({"jsonrpc":"2.0","id":null,"error":{}})", Kind::response, "" },
        { R"({"jsonrpc":"2.0","id":[],"result":1,"method":5})", Kind::response, "" },
        { R"({"jsonrpc":"2.0","id":3})", Kind::invalid, "3" },
        { R"({"jsonrpc":"2.0","result":{}})", Kind::invalid, "" },
        { R"({"jsonrpc":"2.0","method":7,"id":2})", Kind::invalid, "2" },
        { R"([{"jsonrpc":"2.0","method":"ping","id":1}])", Kind::invalid, "" },
    };
    for (auto const& c : cases)
    {
        auto const incoming = classify(parsed(c.text));
        EXPECT_EQ(incoming.kind, c.kind) << c.text;
        // A void id is compared as an empty text, while string ids keep their quotes, so 1 and "1"
        // stay distinct in the table.
        EXPECT_EQ(incoming.id.isVoid() ? std::string() : json::serialise(incoming.id), c.id) << c.text;
    }
    // Values that are not objects have to be sorted as well, including the void value left by a
    // failed parse.
    EXPECT_EQ(classify(juce::var("text")).kind, Kind::invalid);
    EXPECT_EQ(classify(juce::var()).kind, Kind::invalid);

    auto const request = classify(parsed(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[1,2]})"));
    EXPECT_EQ(request.method, "tools/call");
    // Params are handed on as they came, even as an array, and are void when absent.
    EXPECT_EQ(json::serialise(request.params), "[1,2]");
    EXPECT_TRUE(classify(parsed(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")).params.isVoid());
}

TEST(McpMessages, BuildersWriteTheirMembersInOrder)
{
    EXPECT_EQ(json::serialise(resultMessage(juce::var(3), json::object({ { "a", 1 } }))),
              R"({"jsonrpc":"2.0","id":3,"result":{"a":1}})");
    EXPECT_EQ(json::serialise(errorMessage(juce::var("x"), -32601, "Method not found: y")),
              R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: y"},"id":"x"})");
    // Without an id the member is left out, not written as null. When there is one it comes last,
    // after the error.
    EXPECT_EQ(json::serialise(errorMessage({}, -32700, "Parse error")),
              R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"}})");
    EXPECT_EQ(json::serialise(notificationMessage("notifications/progress", json::object({ { "progress", 1 } }))),
              R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})");
}

TEST(McpToolConventions, AbsolutePathResolvesTildeAndKeepsSlashes)
{
    std::string const home = "/home/u";
    // Only a lone ~ or a leading ~/ stands for the home folder; ~user is not looked up. Nothing is
    // tidied: /a/../b and a trailing slash stay, and a leading space makes the path relative.
    // Passing home in keeps the table independent of the machine.
    std::vector<std::pair<std::string, std::optional<std::string>>> const cases {
        { "~", "/home/u" },
        { "~/", "/home/u/" },
        { "~/Music/a.wav", "/home/u/Music/a.wav" },
        { "/a/../b", "/a/../b" },
        { "/", "/" },
        { "~x", std::nullopt },
        { "~user/a.wav", std::nullopt },
        { "~\\a", std::nullopt },
        { "", std::nullopt },
        { "a/b", std::nullopt },
        { "./a.wav", std::nullopt },
        { " /a", std::nullopt },
    };
    for (auto const& [text, expected] : cases)
        EXPECT_EQ(absolutePath(text, home), expected) << text;

    auto const here = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    EXPECT_EQ(absolutePathHere("~/x"), here + "/x");
}

TEST(McpToolConventions, AnnotationSetsListTheTitleFirst)
{
    EXPECT_EQ(json::serialise(readOnlyAnnotations("Measure loudness")),
              R"({"title":"Measure loudness","readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false})");
    // The two sets differ in the read-only and idempotent hints alone; writing is not marked
    // destructive.
    EXPECT_EQ(json::serialise(writingAnnotations("Master audio")),
              R"({"title":"Master audio","readOnlyHint":false,"destructiveHint":false,"idempotentHint":false,"openWorldHint":false})");
}

} // namespace
} // namespace orvello::mcp
