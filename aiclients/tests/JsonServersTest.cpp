/*
 * Pins down the exact texts and messages of the JSON format. Two tables drive most of it: an edit
 * row gives a text, the edit and the full result, and a read row gives a text with the expected
 * problem, registration and program. Each row becomes a test of its own and is handed to a shared
 * checker together with a new format object. The tests after the tables check what one row cannot
 * show, such as repeating an edit, undoing it, or reading back a path that was written with
 * escapes.
 */
#include "aiclients/JsonServers.h"
#include "aiclients/tests/ConfigFormatCases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvello::mcpclients
{
namespace
{

using formatcases::EditCase;
using formatcases::program;
using formatcases::ReadCase;

// The document an empty file becomes, without its final line end.
const std::string tenLines = "{\n"
                             "  \"mcpServers\": {\n"
                             "    \"vantrel\": {\n"
                             "      \"command\": \"/opt/v/vantrel-cli\",\n"
                             "      \"args\": [\n"
                             "        \"mcp\"\n"
                             "      ]\n"
                             "    }\n"
                             "  }\n"
                             "}";

// Adds nothing to the base class; it gives the parameterised tests a suite name of their own, to
// which the table below is attached.
class JsonEdit : public testing::TestWithParam<EditCase>
{
};

TEST_P(JsonEdit, GivesTheExactText)
{
    formatcases::expectEdit(*jsonServers("mcpServers"), GetParam());
}

// A new entry follows the layout around it. Where it starts its own line, it is spread over lines
// with the file's indentation and line ending; where it joins a line, it stays on that line. In
// the CRLF row the new line ends are CRLF, while the lone \n before the last brace stays because
// it was in the input. Of duplicate entries the last is replaced or removed. A text that cannot be
// read, or whose servers value is not an object, comes back unchanged. The rows use tenLines, so
// it must be defined above them.
const std::vector<EditCase> editCases = {
    {"EmptyFile", "", EditCase::with, tenLines + "\n"},
    {"WhitespaceOnly", " \n\t\r\n", EditCase::with, tenLines + "\n"},
    {"ByteOrderMarkStays", "\xEF\xBB\xBF\n", EditCase::with, "\xEF\xBB\xBF" + tenLines + "\n"},
    {"EmptyObjectReusesBraces", "{}", EditCase::with, tenLines},
    {"EmptyObjectDropsInnerWhitespace", "{ \n }\n", EditCase::with, tenLines + "\n"},
    {"OneLineStaysOneLine", "{\"theme\": \"dark\"}", EditCase::with,
     "{\"theme\": \"dark\", \"mcpServers\": {\"vantrel\": {\"command\": \"/opt/v/vantrel-cli\", \"args\": [\"mcp\"]}}}"},
    {"TabIndentation", "{\n\t\"theme\": 1\n}\n", EditCase::with,
     "{\n\t\"theme\": 1,\n\t\"mcpServers\": {\n\t\t\"vantrel\": {\n\t\t\t\"command\": \"/opt/v/vantrel-cli\",\n\t\t\t\"args\": "
     "[\n\t\t\t\t\"mcp\"\n\t\t\t]\n\t\t}\n\t}\n}\n"},
    {"CrLfInEveryNewLine", "{\r\n  \"a\": 1\n}\r\n", EditCase::with,
     "{\r\n  \"a\": 1,\r\n  \"mcpServers\": {\r\n    \"vantrel\": {\r\n      \"command\": \"/opt/v/vantrel-cli\",\r\n      "
     "\"args\": [\r\n        \"mcp\"\r\n      ]\r\n    }\r\n  }\n}\r\n"},
    {"FourSpaceIndentAfterOtherServer",
     "{\n    \"mcpServers\": {\n        \"other\": {\"command\": \"/x\"}\n    },\n    \"z\": []\n}\n", EditCase::with,
     "{\n    \"mcpServers\": {\n        \"other\": {\"command\": \"/x\"},\n        \"vantrel\": {\n            \"command\": "
     "\"/opt/v/vantrel-cli\",\n            \"args\": [\n                \"mcp\"\n            ]\n        }\n    },\n    \"z\": []\n}\n"},
    {"EmptyServersObjectInMultiLineFile", "{\n  \"mcpServers\": {},\n  \"b\": 2\n}", EditCase::with,
     "{\n  \"mcpServers\": {\n    \"vantrel\": {\n      \"command\": \"/opt/v/vantrel-cli\",\n      \"args\": [\n        "
     "\"mcp\"\n      ]\n    }\n  },\n  \"b\": 2\n}"},
    {"HandWrittenEntryOnOwnLineGetsWriterLayout",
     "{\n  \"mcpServers\": {\n    \"vantrel\": {\"args\": [\"mcp\"], \"command\": \"/x\"}\n  }\n}\n", EditCase::with,
     tenLines + "\n"},
    {"EntryAfterAnotherMemberOnItsLineGetsOneLineForm",
     "{\n  \"mcpServers\": {\"a\": {}, \"vantrel\": {\"command\": \"/x\"}}\n}\n", EditCase::with,
     "{\n  \"mcpServers\": {\"a\": {}, \"vantrel\": {\"command\": \"/opt/v/vantrel-cli\", \"args\": [\"mcp\"]}}\n}\n"},
    {"EntryJoiningALineIsWrittenOnOneLine", "{\n  \"mcpServers\": {\"a\": 1}\n}", EditCase::with,
     "{\n  \"mcpServers\": {\"a\": 1, \"vantrel\": {\"command\": \"/opt/v/vantrel-cli\", \"args\": [\"mcp\"]}}\n}"},
    {"DuplicateEntryReplacesTheLast", "{\"mcpServers\": {\"vantrel\": 1, \"vantrel\": 2}}", EditCase::with,
     "{\"mcpServers\": {\"vantrel\": 1, \"vantrel\": {\"command\": \"/opt/v/vantrel-cli\", \"args\": [\"mcp\"]}}}"},
    {"ServersArrayUnchanged", "{\"mcpServers\": []}", EditCase::with, "{\"mcpServers\": []}"},
    {"NotReadableUnchanged", "{\"a\": 1,}", EditCase::with, "{\"a\": 1,}"},
    {"OnlyMemberLeavesEmptyBraces", tenLines + "\n", EditCase::without, "{\n  \"mcpServers\": {}\n}\n"},
    {"FirstOfSeveral", "{\"mcpServers\": {\n  \"vantrel\": {},\n  \"b\": {}\n}}", EditCase::without,
     "{\"mcpServers\": {\n  \"b\": {}\n}}"},
    {"NotFirst", "{\"mcpServers\": {\n  \"a\": {},\n  \"vantrel\": {}\n  }, \"z\": 0}", EditCase::without,
     "{\"mcpServers\": {\n  \"a\": {}\n  }, \"z\": 0}"},
    {"DuplicateRemovesTheLast", "{\"mcpServers\": {\"vantrel\": 1, \"b\": 0, \"vantrel\": 2}}", EditCase::without,
     "{\"mcpServers\": {\"vantrel\": 1, \"b\": 0}}"},
    {"NoEntryUnchanged", "{\"mcpServers\": {\"a\": 1}}", EditCase::without, "{\"mcpServers\": {\"a\": 1}}"},
    {"NestedVantrelElsewhereUntouched", "{\"x\": {\"vantrel\": 1}}", EditCase::without, "{\"x\": {\"vantrel\": 1}}"},
    {"ServersNotObjectUnchanged", "{\"mcpServers\": \"x\"}", EditCase::without, "{\"mcpServers\": \"x\"}"},
    {"UnreadableUnchanged", "{\"mcpServers\": {\"vantrel\": 1}", EditCase::without, "{\"mcpServers\": {\"vantrel\": 1}"},
};

// The row's name becomes the end of the test's name, so names must be unique within the table and
// use letters, digits or underscores alone.
INSTANTIATE_TEST_SUITE_P(Table, JsonEdit, testing::ValuesIn(editCases),
                         [](const auto& info) { return std::string(info.param.name); });

class JsonRead : public testing::TestWithParam<ReadCase>
{
};

TEST_P(JsonRead, GivesTheEntry)
{
    formatcases::expectRead(*jsonServers("mcpServers"), GetParam());
}

// Gives one object around the stated number of arrays: nested(2) is {"a": [[]]}. The rows accept
// 256 arrays and refuse 257, so the outer object does not count towards the limit.
std::string nested(int levels)
{
    return "{\"a\": " + std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']')
           + "}";
}

const std::vector<ReadCase> readCases = {
    {"Empty", "", "", false, ""},
    {"Whitespace", "\xEF\xBB\xBF \r\n", "", false, ""},
    {"Registered", tenLines, "", true, "/opt/v/vantrel-cli"},
    {"OtherServerOnly", "{\"mcpServers\": {\"other\": {\"command\": \"/x\"}}}", "", false, ""},
    {"CommandNumber", "{\"mcpServers\": {\"vantrel\": {\"command\": 5}}}", "", true, ""},
    {"EntryNotObject", "{\"mcpServers\": {\"vantrel\": \"x\"}}", "", true, ""},
    {"LastCommandAndLastEntryCount",
     "{\"mcpServers\": {\"vantrel\": {\"command\": \"/a\"}, \"vantrel\": {\"command\": \"/b\", \"command\": \"/c\"}}}", "",
     true, "/c"},
    {"LastServersKeyCounts", "{\"mcpServers\": {\"vantrel\": {}}, \"mcpServers\": {}}", "", false, ""},
    {"EscapedKeysDecoded", "{\"mcp\\u0053ervers\": {\"v\\u0061ntrel\": {\"command\": \"/a\\tb\\\"\\\\\\/\\u00e9\\ud83c\\udfb5\"}}}",
     "", true, "/a\tb\"\\/\xC3\xA9\xF0\x9F\x8E\xB5"},
    {"LoneHighSurrogate", "{\"mcpServers\": {\"vantrel\": {\"command\": \"\\ud83cx\"}}}", "", true, "\xED\xA0\xBCx"},
    {"ServersArray", "{\"mcpServers\": []}", "its \"mcpServers\" is not an object", false, ""},
    {"TrailingCommaInServers", "{\n  \"mcpServers\": {\n    \"a\": 1,\n  }\n}", "not valid JSON: a key is not a string (line 4)",
     false, ""},
    {"Depth256Reads", nested(256), "", false, ""},
    {"Depth257TooDeep", nested(257), "not valid JSON: it nests too deep (line 1)", false, ""},
    {"ObjectsNested257TooDeep", "{\n" + [] {
         std::string s;
         for (int i = 0; i < 257; ++i)
             s += "{\"a\":";
         s += "1";
         for (int i = 0; i < 257; ++i)
             s += "}";
         return "\"x\":" + s;
     }() + "}",
     "not valid JSON: it nests too deep (line 2)", false, ""},
    {"NotObject", " [1]", "not valid JSON: it is not a JSON object (line 1)", false, ""},
    {"TextFollows", "{}\n{}", "not valid JSON: text follows the JSON object (line 2)", false, ""},
    {"ColonMissing", "{\n\n\"a\" 1}", "not valid JSON: a ':' is missing (line 3)", false, ""},
    {"CommaOrBraceMissing", "{\"a\": 1 \"b\": 2}", "not valid JSON: a ',' or '}' is missing (line 1)", false, ""},
    {"EndAfterValue", "{\"a\": 1", "not valid JSON: a ',' or '}' is missing (line 1)", false, ""},
    {"CommaOrBracketMissing", "{\"a\": [1 2]}", "not valid JSON: a ',' or ']' is missing (line 1)", false, ""},
    {"ValueMissing", "{\"a\":", "not valid JSON: a value is missing (line 1)", false, ""},
    {"TrailingCommaInArray", "{\"a\": [1,]}", "not valid JSON: a value is not JSON (line 1)", false, ""},
    {"PlusSign", "{\"a\": +1}", "not valid JSON: a value is not JSON (line 1)", false, ""},
    {"LeadingZero", "{\"a\": 01}", "not valid JSON: a ',' or '}' is missing (line 1)", false, ""},
    {"UnknownWord", "{\"a\": nul}", "not valid JSON: an unknown word (line 1)", false, ""},
    {"WordFollowedByLetter", "{\"a\": truex}", "not valid JSON: a ',' or '}' is missing (line 1)", false, ""},
    {"FractionCutShort", "{\"a\": 1.}", "not valid JSON: a number is cut short (line 1)", false, ""},
    {"ExponentCutShort", "{\"a\": 1e+}", "not valid JSON: a number is cut short (line 1)", false, ""},
    {"NumberForms", "{\"a\": [-0, 12.5e-3, 0E7, -3]}", "", false, ""},
    {"StringNotClosed", "{\"a\": \"abc", "not valid JSON: a string is not closed (line 1)", false, ""},
    {"BackslashAtEnd", "{\"a\": \"abc\\", "not valid JSON: a string is not closed (line 1)", false, ""},
    {"ControlCharacter", "{\"a\": \"a\tb\"}", "not valid JSON: a string holds a control character (line 1)", false, ""},
    {"UnknownEscape", "{\"a\": \"\\x\"}", "not valid JSON: a string holds an unknown escape (line 1)", false, ""},
    {"UEscapeCutShort", "{\"a\": \"\\u12g4\"}", "not valid JSON: a \\u escape is cut short (line 1)", false, ""},
    {"LowHalfCutShort", "{\"a\": \"\\ud800\\u12\"}", "not valid JSON: a \\u escape is cut short (line 1)", false, ""},
};

// The prefix Table can be used again because it belongs to a different suite.
INSTANTIATE_TEST_SUITE_P(Table, JsonRead, testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonServers, WithTwiceChangesNothing)
{
    const auto format = jsonServers("mcpServers");
    // None of these texts has the entry, so the first edit must change each of them. They differ
    // in layout: empty, one line, tabs, CRLF, and servers on their own line or sharing one. The
    // second edit then meets an entry in the form that the first chose for that layout.
    for (const std::string input : {std::string(), std::string("{}"), std::string("{\"theme\": \"dark\"}"),
                                    std::string("{\n\t\"a\": {\n\t\t\"b\": 1\n\t}\n}"), std::string("{\r\n  \"mcpServers\": {}\r\n}"),
                                    std::string("{\"mcpServers\": {\n    \"x\": 1\n}}"),
                                    std::string("\n{\n\"mcpServers\": {\"x\": {}}}")})
    {
        const std::string once = format->with(input, program);
        EXPECT_NE(once, input);
        // If the second edit chose another form than the first, for instance several lines instead
        // of one, the file would change each time the program is registered.
        EXPECT_EQ(format->with(once, program), once) << input;
        EXPECT_TRUE(format->read(once).registered);
        EXPECT_EQ(format->read(once).program, program);
    }
}

TEST(JsonServers, WithoutThenWithWritesTheEntryBackBetweenTheBraces)
{
    const auto format = jsonServers("mcpServers");
    // Removing the only server leaves "{}" on the line of its key. Adding again opens these braces
    // with the indentation of the file, which gives the first text back, including its missing
    // final line end.
    const std::string empty = format->without(tenLines);
    EXPECT_EQ(empty, "{\n  \"mcpServers\": {}\n}");
    EXPECT_EQ(format->with(empty, program), tenLines);
}

TEST(JsonServers, ProgramPathsRoundTripThroughTheirEscapes)
{
    const auto format = jsonServers("mcpServers");
    // The paths cover a quote, a backslash, control characters with and without a short escape,
    // the byte 7F, and a letter of two bytes in UTF-8. Reading has to undo exactly what writing
    // escaped.
    for (const std::string path : {std::string("/a \"quoted\"/b"), std::string("/back\\slash"), std::string("/tab\there"),
                                   std::string("/line\nbreak\r\x01\x7F"), std::string("/caf\xC3\xA9")})
    {
        const std::string text = format->with("", path);
        EXPECT_EQ(format->read(text).program, path);
    }
    EXPECT_EQ(jsonString("a\"\\\t\n\r\x01\x7F\xC3\xA9"), "\"a\\\"\\\\\\t\\n\\u000d\\u0001\x7F\xC3\xA9\"");
}

TEST(JsonServers, OtherKeyIsHonoured)
{
    const auto format = jsonServers("servers");
    // The message names the key that the format was made with, not a fixed one.
    EXPECT_EQ(format->read("{\"servers\": 3}").problem, "its \"servers\" is not an object");
    // The empty object is opened over several lines, so the key follows a brace, a line end and
    // two spaces, which puts its quote at index 4.
    EXPECT_EQ(format->with("{}", "/p").find("\"servers\": {"), 4u);
}

} // namespace
} // namespace orvello::mcpclients
