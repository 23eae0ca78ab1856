/*
 * Compares the text of the JSON writer and of the schema builders with literal expected strings,
 * which pin down rounding, escaping, key order and layout. Two further tests hand the written text
 * to juce::JSON::parse and compare what comes back, so they catch text that looks right but does
 * not parse. The last of them draws its input from a seeded generator, which covers code points
 * and broken byte sequences that the fixed cases do not list. The tests share no state and can run
 * in any order.
 */
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace json = orvello::json;

namespace
{

// Turns a brace list into an array value, so that arrays can be written inline within object()
// calls. The juce::Array converts to juce::var on return.
juce::var array (std::initializer_list<juce::var> values)
{
    juce::Array<juce::var> made;
    for (const auto& v : values)
        made.add (v);
    return made;
}

} // namespace

TEST (JsonWriter, NumbersHaveAtMostTwoDecimals)
{
    struct Case { double value; const char* text; };
    // -0.001 rounds to zero at two decimals and has to lose its sign as well, 2.999 carries over
    // into the whole part and gives 3.0, and 1.005e6 has to come out without an exponent.
    const Case cases[] = {
        { -14.234, "-14.23" }, { 0.5, "0.5" }, { -14.0, "-14.0" }, { 0.0, "0.0" }, { -0.0, "0.0" },
        { -0.001, "0.0" }, { 0.001, "0.0" }, { 1.005e6, "1005000.0" }, { 44100.4, "44100.4" },
        { 2.999, "3.0" }, { -7.1, "-7.1" }, { 1e-300, "0.0" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { -std::numeric_limits<double>::infinity(), "null" },
    };

    for (const auto& c : cases)
    {
        // Both calls have to agree, since serialise() works with a limit of two decimals, the same
        // as is passed to numberText().
        EXPECT_EQ (json::serialise (c.value), c.text) << c.value;
        EXPECT_EQ (json::numberText (c.value, 2), c.text) << c.value;
    }

    EXPECT_EQ (json::numberText (1.23456, 4), "1.2346");
    // A limit of zero still leaves one digit after the point: 2.6 rounds to 3 and is written 3.0,
    // which keeps it apart from an integer.
    EXPECT_EQ (json::numberText (2.6, 0), "3.0");
}

TEST (JsonWriter, IntegersBooleansAndNull)
{
    EXPECT_EQ (json::serialise (48000), "48000");
    // The value lies below the 32-bit range, so a writer that narrowed an int64 to int would fail
    // here.
    EXPECT_EQ (json::serialise (juce::var (static_cast<juce::int64> (-9000000000LL))), "-9000000000");
    EXPECT_EQ (json::serialise (true), "true");
    EXPECT_EQ (json::serialise (false), "false");
    EXPECT_EQ (json::serialise (juce::var()), "null");
    EXPECT_EQ (json::serialise (juce::var::undefined()), "null");
}

TEST (JsonWriter, StringsAreRawUtf8WithControlsEscaped)
{
    EXPECT_EQ (json::quoted ("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
    EXPECT_EQ (json::quoted ("\t\n\r\b\f"), "\"\\t\\n\\r\\b\\f\"");
    // 0x7f is escaped too, although JSON demands escapes just for the characters below 0x20.
    EXPECT_EQ (json::quoted (std::string ("\x01\x07\x1f\x7f", 4)), "\"\\u0001\\u0007\\u001f\\u007f\"");
    EXPECT_EQ (json::quoted ("Gr\xC3\xBC\xC3\x9F \xE2\x80\x94 \xF0\x9F\x8E\xB5"), "\"Gr\xC3\xBC\xC3\x9F \xE2\x80\x94 \xF0\x9F\x8E\xB5\"");
    // Bytes outside well-formed UTF-8 would make the text invalid JSON.
    EXPECT_EQ (json::quoted ("a\xFF" "b\xC3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
    // These three bytes would encode the surrogate U+D800, which UTF-8 forbids. Each byte gets a
    // replacement character of its own, so three are expected and not one for the group.
    EXPECT_EQ (json::quoted ("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
    // An overlong form of the slash: neither byte may be accepted, so two replacement characters
    // come out.
    EXPECT_EQ (json::quoted ("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ (json::serialise (json::text ("\xE2\x80\x94 \xC3\xA9")), "\"\xE2\x80\x94 \xC3\xA9\"");
}

TEST (JsonWriter, CompactHasNoBlanksAndKeepsKeyOrder)
{
    // The keys stand out of alphabetical order on purpose of the check: a writer or container that
    // sorted them would put alpha before zeta and fail.
    const auto value = json::object ({ { "zeta", 1 }, { "alpha", array ({ 1, 2.5, juce::var(), "x" }) },
                                       { "nested", json::object ({ { "b", true }, { "a", juce::var() } }) },
                                       { "empty", json::object ({}) }, { "none", juce::Array<juce::var>() } });
    EXPECT_EQ (json::serialise (value),
               R"({"zeta":1,"alpha":[1,2.5,null,"x"],"nested":{"b":true,"a":null},"empty":{},"none":[]})");
}

TEST (JsonWriter, PrettyUsesCrLfAndTwoSpaces)
{
    // The object inside the list starts at level two, so its braces have four spaces and its
    // member six. The empty array stays on one line as a pair of brackets.
    const auto value = json::object ({ { "a", 1 }, { "list", array ({ 1, json::object ({ { "k", "v" } }) }) },
                                       { "none", juce::Array<juce::var>() } });
    EXPECT_EQ (json::pretty (value),
               "{\r\n"
               "  \"a\": 1,\r\n"
               "  \"list\": [\r\n"
               "    1,\r\n"
               "    {\r\n"
               "      \"k\": \"v\"\r\n"
               "    }\r\n"
               "  ],\r\n"
               "  \"none\": []\r\n"
               "}");
}

TEST (JsonWriter, OptionsChooseLineEndAndStartIndent)
{
    json::WriteOptions options;
    options.spacing = json::Spacing::multiLine;
    options.newLine = "\n";
    // The opening brace gets no indentation, because the line it stands on already has it. The
    // member is set at 4 + 2 = 6 spaces and the closing brace at 4.
    options.indentLevel = 4;
    EXPECT_EQ (json::write (json::object ({ { "a", 1 } }), options), "{\n      \"a\": 1\n    }");

    std::string out = "x=";
    // This overload appends, so the text already in the string has to survive in front of the
    // JSON.
    json::write (out, array ({ 1, 2 }), json::WriteOptions {});
    EXPECT_EQ (out, "x=[1,2]");
}

TEST (JsonWriter, WrittenTextParsesBack)
{
    // -3.25 has two decimals and an exact binary form, so rounding in the writer cannot change it
    // and the parsed number can be compared directly.
    const auto value = json::object ({ { "s", json::text ("caf\xC3\xA9 \"q\"\n") }, { "n", -3.25 }, { "i", 7 } });
    for (const auto& written : { json::serialise (value), json::pretty (value) })
    {
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (written.c_str()), parsed).wasOk()) << written;
        EXPECT_EQ (parsed["s"].toString().toStdString(), "caf\xC3\xA9 \"q\"\n");
        EXPECT_DOUBLE_EQ (static_cast<double> (parsed["n"]), -3.25);
        EXPECT_EQ (static_cast<int> (parsed["i"]), 7);
    }
}

TEST (SchemaBuilders, BuildTheirObjectsInOrder)
{
    namespace schema = json::schema;
    EXPECT_EQ (json::serialise (schema::of ("string", "the path as given")),
               R"({"type":"string","description":"the path as given"})");
    EXPECT_EQ (json::serialise (schema::nullableNumber ("d")), R"({"type":["number","null"],"description":"d"})");

    auto items = schema::of ("integer", "i");
    const auto list = schema::arrayOf (items, "many");
    // Changes the caller's object after the array schema is built. The list must still show the
    // old items, which holds as long as arrayOf() clones them.
    items.getDynamicObject()->setProperty ("changed", true);
    EXPECT_EQ (json::serialise (list), R"({"type":"array","items":{"type":"integer","description":"i"},"description":"many"})");

    // No delete is needed: objectOf() takes a reference to the raw pointer, and the object goes
    // away with the value that holds it. Setting b before a shows that the required list follows
    // insertion order.
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("b", schema::of ("string", "x"));
    properties->setProperty ("a", schema::of ("number", "y"));
    EXPECT_EQ (json::serialise (schema::objectOf (properties)),
               R"({"type":"object","properties":{"b":{"type":"string","description":"x"},"a":{"type":"number","description":"y"}},"required":["b","a"]})");

    EXPECT_EQ (json::serialise (schema::objectOf (new juce::DynamicObject())),
               R"({"type":"object","properties":{},"required":[]})");
}

// Random texts: well-formed UTF-8 comes back unchanged through JUCE's parser; any bytes at all give
// valid UTF-8 that parses (JUCE's parser stops at \u0000, so the bytes here leave out zero; the
// outside validator of the track document reads every byte). JSON_WRITER_ROUNDS sets the number of texts (default 300).
TEST (JsonWriter, RandomTextsStayValidJson)
{
    const char* rounds = std::getenv ("JSON_WRITER_ROUNDS");
    // Text that atoi cannot read as a number gives 0, and then the loop runs no round.
    const int count = rounds != nullptr ? std::atoi (rounds) : 300;
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    juce::Random random (1234);

    for (int round = 0; round < count; ++round)
    {
        juce::String valid;
        std::string bytes;
        for (int i = random.nextInt (24); i > 0; --i)
        {
            const int pick = random.nextInt (4);
            // Each pick aims at one encoded length, from one to four bytes. The three-byte range
            // starts at 0xE000 and so stays clear of the surrogates, which are no valid
            // characters; the last one ends at 0x10FFFF, the highest code point.
            const auto c = static_cast<juce::juce_wchar> (pick == 0   ? random.nextInt (0x80)
                                                          : pick == 1 ? 0x80 + random.nextInt (0x780)
                                                          : pick == 2 ? 0xE000 + random.nextInt (0x2000)
                                                                      : 0x10000 + random.nextInt (0x100000));
            valid += juce::String::charToString (c);
            bytes += static_cast<char> (1 + random.nextInt (255));
        }

        // The text is wrapped in an array because this form of juce::JSON::parse accepts just an
        // object or an array at the top level.
        const auto written = json::serialise (juce::Array<juce::var> { valid });
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (written.c_str()), parsed).wasOk()) << written;
        EXPECT_EQ (parsed[0].toString(), valid) << written;

        const auto sanitised = json::quoted (bytes);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (sanitised.c_str(), static_cast<int> (sanitised.size())));
        // The explicit length of 32 matters: the list begins with a zero byte, so without it the
        // string would be empty, find_first_of would find nothing and the check would pass for any
        // text.
        EXPECT_EQ (sanitised.find_first_of (std::string ("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                                         "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f", 32)),
                   std::string::npos);
        ASSERT_TRUE (juce::JSON::parse (juce::String::fromUTF8 (("[" + sanitised + "]").c_str()), parsed).wasOk()) << sanitised;
    }
}
