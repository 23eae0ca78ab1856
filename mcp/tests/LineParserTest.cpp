// The values the server reads from its input lines: nesting, integers, escapes and names.
#include "mcp/Incoming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::mcp {
namespace {

// Gives parseLine one line at a time and checks the juce::var it returns, or that it returns none.
// Tests of a single value go through member, which wraps the value in an object and takes it out
// again; nested builds arrays inside arrays to reach a chosen depth. The number and NUL tests also
// pass the parsed values to isIdentifier and sameId, since a request's id has to survive parsing
// exactly.
std::string nested(int depth, std::string const& inner = "")
{
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// A line that does not parse is recorded as a failure and yields a void var, so the calling test
// goes on without reading an empty result.
juce::var member(std::string const& json)
{
    auto const value = parseLine("{\"v\":" + json + "}");
    EXPECT_TRUE(value) << json;
    return value ? value->getProperty("v", {}) : juce::var();
}

TEST(McpLineParser, NestingIsBoundedAt256)
{
    EXPECT_TRUE(parseLine(nested(maxNesting)));
    // An object counts as a level like an array: 255 arrays around one object just fit, while 256
    // around an empty object are one too many.
    EXPECT_TRUE(parseLine(nested(maxNesting - 1, "{\"a\":1}")));
    EXPECT_FALSE(parseLine(nested(maxNesting + 1)));
    EXPECT_FALSE(parseLine(nested(maxNesting, "{}")));

    // Every object is closed properly, so depth is the only reason left for the refusal.
    std::string objects;
    for (int i = 0; i < maxNesting + 1; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(parseLine(objects + "1" + std::string(maxNesting + 1, '}')));
    // Far deeper lines, closed or not, fail without exhausting the stack.
    EXPECT_FALSE(parseLine(nested(100000)));
    EXPECT_FALSE(parseLine(std::string(1000000, '[')));
}

TEST(McpLineParser, IntegersAreExactWithin64BitsAndNumbersBeyondAreNoIntegers)
{
    struct Case
    {
        std::string text;
        bool isInt;
        bool isInt64;
        juce::int64 value;
    };
    // Values that fit 32 bits come back as int and larger ones as int64. 9007199254740993 is 2^53
    // + 1, which a double cannot hold, so it shows that no integer passes through one. The
    // smallest int64 is written as a subtraction because its digits alone exceed the type.
    std::vector<Case> const cases {
        { "0", true, false, 0 },
        { "-0", true, false, 0 },
        { "2147483647", true, false, 2147483647 },
        { "-2147483648", true, false, -2147483648LL },
        { "2147483648", false, true, 2147483648LL },
        { "9007199254740993", false, true, 9007199254740993LL },
        { "9223372036854775807", false, true, 9223372036854775807LL },
        { "-9223372036854775808", false, true, -9223372036854775807LL - 1 },
    };
    for (auto const& c : cases)
    {
        auto const v = member(c.text);
        EXPECT_EQ(v.isInt(), c.isInt) << c.text;
        EXPECT_EQ(v.isInt64(), c.isInt64) << c.text;
        EXPECT_EQ(static_cast<juce::int64>(v), c.value) << c.text;
        EXPECT_TRUE(isIdentifier(v)) << c.text;
    }

    // One step past either end of the 64-bit range a number becomes a double and no longer serves
    // as an id. 2^64 and 2^70 are included because both would wrap to 0 in 64-bit arithmetic.
    for (std::string const text : { "9223372036854775808", "18446744073709551615", "18446744073709551616",
                                    "1180591620717411303424", "-9223372036854775809", "-1180591620717411303424" })
    {
        auto const v = member(text);
        EXPECT_TRUE(v.isDouble()) << text;
        EXPECT_FALSE(isIdentifier(v)) << text;
        EXPECT_DOUBLE_EQ(static_cast<double>(v), std::stod(text)) << text;
    }
    // A fraction or an exponent makes a double even when the value is whole.
    EXPECT_TRUE(member("1.0").isDouble());
    EXPECT_TRUE(member("1e2").isDouble());
    EXPECT_DOUBLE_EQ(static_cast<double>(member("-2.5e-3")), -0.0025);
}

TEST(McpLineParser, EscapesAreDecodedAndLoneSurrogatesRefused)
{
    // The two escapes form one surrogate pair and must decode to a single character of four UTF-8
    // bytes.
    EXPECT_EQ(member(R"("\ud83d\ude00")").toString(), juce::String::fromUTF8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(member(R"("\u00e9\u20AC\n\t\"\\\/")").toString(), juce::String::fromUTF8("\xC3\xA9\xE2\x82\xAC\n\t\"\\/"));
    EXPECT_EQ(member("\"\xF0\x9F\x8E\xB5 raw\"").toString(), juce::String::fromUTF8("\xF0\x9F\x8E\xB5 raw"));

    // Refused in turn: surrogates alone, followed by something else or in the wrong order, then a
    // short hex escape, an unknown escape, bytes that are not UTF-8, and an unescaped tab.
    for (std::string const text : { R"("\ud83d")", R"("\ude00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00\ud83d")",
                                    R"("\u12")", R"("\x")", "\"\xff\"", "\"\xc3\"", "\"a\tb\"" })
        EXPECT_FALSE(parseLine("{\"v\":" + text + "}")) << text;
}

TEST(McpLineParser, AnEscapedNulKeepsTheWholeText)
{
    auto const v = member(R"("a\u0000b.wav")");
    // Text holding a NUL arrives as binary data instead of a string, which keeps the bytes after
    // the NUL.
    EXPECT_FALSE(v.isString());
    ASSERT_TRUE(v.isBinaryData());
    // The explicit length 7 is needed on the expected side, as a std::string built from the
    // literal alone would stop at the NUL.
    EXPECT_EQ(std::string(static_cast<char const*>(v.getBinaryData()->getData()), v.getBinaryData()->getSize()),
              std::string("a\0b.wav", 7));
    EXPECT_TRUE(isIdentifier(v)) << "a request's id may hold a NUL";
    EXPECT_TRUE(sameId(v, member(R"("a\u0000b.wav")")));
    // Ids are compared beyond the NUL: a different tail or a missing one makes another id.
    EXPECT_FALSE(sameId(v, member(R"("a\u0000c.wav")")));
    EXPECT_FALSE(sameId(v, member(R"("a")")));
}

TEST(McpLineParser, AMemberNameThatCannotBeKeptStillParsesAndIsMarked)
{
    // An empty name and one with a NUL raise the flag, also deep inside a nested value, and the id
    // stays readable whether it comes before or after them.
    for (std::string const line : { R"({"a\u0000":1,"id":2})", R"({"":1,"id":2})", R"({"id":2,"p":{"q":[{"":{}}]}})" })
    {
        bool unnamed = false;
        auto const v = parseLine(line, &unnamed);
        ASSERT_TRUE(v) << line;
        EXPECT_TRUE(unnamed) << line;
        EXPECT_EQ(static_cast<int>(v->getProperty("id", {})), 2) << line;
    }
    // Starts as true to show that parseLine clears the flag itself when all names can be kept.
    bool unnamed = true;
    ASSERT_TRUE(parseLine(R"({"a":1})", &unnamed));
    EXPECT_FALSE(unnamed);
}

TEST(McpLineParser, ADuplicateNameKeepsTheLastValueInTheFirstPlace)
{
    auto const v = parseLine(R"({"a":1,"b":2,"a":{"c":3}})");
    ASSERT_TRUE(v);
    auto const& properties = v->getDynamicObject()->getProperties();
    // The second "a" replaces the value of the first without adding an entry, so two properties
    // remain and "a" still comes before "b".
    ASSERT_EQ(properties.size(), 2);
    EXPECT_EQ(properties.getName(0).toString(), "a");
    EXPECT_EQ(static_cast<int>((*v)["a"]["c"]), 3);
    EXPECT_EQ(static_cast<int>((*v)["b"]), 2);
}

TEST(McpLineParser, TheValuesAreTheServersOwn)
{
    // Parsing ends with the first complete value; what follows it on the line is ignored, even
    // stray brackets and quotes.
    auto const v = parseLine(R"( {"n":null,"t":true,"f":false,"s":"x","a":[1,"2",[]],"o":{}} and then anything: ] " \)");
    ASSERT_TRUE(v);
    EXPECT_TRUE((*v)["n"].isVoid());
    // A null reads as void just as a missing member does; only hasProperty tells them apart.
    EXPECT_TRUE(v->getDynamicObject()->hasProperty("n"));
    EXPECT_EQ((*v)["t"], juce::var(true));
    EXPECT_EQ((*v)["f"], juce::var(false));
    EXPECT_EQ((*v)["s"], juce::var("x"));
    ASSERT_TRUE((*v)["a"].isArray());
    EXPECT_EQ((*v)["a"].size(), 3);
    EXPECT_TRUE((*v)["a"][2].isArray());
    EXPECT_NE((*v)["o"].getDynamicObject(), nullptr);

    // Only white space (JSON's and the vertical tab and form feed) is void; trailing commas and
    // other leniencies do not parse.
    for (std::string const blank : { "", " ", "\t\r\n", "\v\f" })
    {
        auto const nothing = parseLine(blank);
        // A blank line is a successful parse of a void value, distinct from the empty result of a
        // line that fails.
        ASSERT_TRUE(nothing);
        EXPECT_TRUE(nothing->isVoid());
    }
    EXPECT_TRUE(parseLine("\f{}")->isObject());
    for (std::string const text : { "[1,]", R"({"a":1,})", "{'a':1}", "[- 1]", "[01]", "[.5]", "[1.]", "[NaN]", "{\"a\" 1}" })
        EXPECT_FALSE(parseLine(text)) << text;
}

} // namespace
} // namespace orvello::mcp
