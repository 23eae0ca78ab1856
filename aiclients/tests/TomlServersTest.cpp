/*
 * Checks how the TOML format adds, removes and reads the vantrel entry, mostly through two tables
 * of cases. An edit row holds a name, the input, the direction and the exact resulting text; a
 * read row holds a name, the input, the expected problem, whether the entry is registered and its
 * program. The shared formatcases helpers apply a row to the object made by tomlServers. Two plain
 * tests at the end check properties across several inputs: adding twice equals adding once, and a
 * path survives being written and read back.
 */
#include "aiclients/TomlServers.h"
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

// The exact text that adding produces; the rows below are joined from it. It has to stay above the
// case lists, because globals in one file are initialised from top to bottom.
const std::string table = "[mcp_servers.vantrel]\n"
                          "command = \"/opt/v/vantrel-cli\"\n"
                          "args = [\"mcp\"]\n";

// The adding rows pin where a new table goes: after the last other server's table if there is one,
// otherwise at the end, with one blank line before it unless the file is empty. In
// AfterTheLastOtherServer it lands between b's command and "# about b", so a comment behind a
// table's last key is not counted as part of that table.
class TomlEdit : public testing::TestWithParam<EditCase>
{
};

// Input that cannot be edited comes back byte for byte: broken TOML, an inline entry, or an entry
// given twice. The edit itself gives no reason; read() on the same kind of text does. One CRLF
// anywhere makes the added lines end in CRLF, while existing lines keep the ends they have.
TEST_P(TomlEdit, GivesTheExactText)
{
    formatcases::expectEdit(*tomlServers("mcp_servers"), GetParam());
}

// Replacing keeps the entry's place but not its content: an old env key and the sub-tables go.
// Removing takes blank lines from one side, those before the table if there are any, otherwise
// those after it. So "a = 1", blank, table, blank, "[z]" keeps one blank line, while "a = 1",
// table, two blanks, "[z]" keeps none.
const std::vector<EditCase> editCases = {
    {"EmptyFile", "", EditCase::with, table},
    {"LastLineWithoutLineEnd", "model = \"o3\"", EditCase::with, "model = \"o3\"\n\n" + table},
    {"AppendedAtTheEnd", "model = \"o3\"\n", EditCase::with, "model = \"o3\"\n\n" + table},
    {"AfterTheLastOtherServer",
     "[mcp_servers.a]\ncommand = \"/a\"\n\n[mcp_servers.b]\ncommand = \"/b\"\n# about b\n\n[profile]\nx = 1\n",
     EditCase::with,
     "[mcp_servers.a]\ncommand = \"/a\"\n\n[mcp_servers.b]\ncommand = \"/b\"\n\n" + table + "# about b\n\n[profile]\nx = 1\n"},
    {"OtherServerRightBeforeProfile", "[mcp_servers.a]\ncommand = \"/a\"\n[profile]\n", EditCase::with,
     "[mcp_servers.a]\ncommand = \"/a\"\n\n" + table + "[profile]\n"},
    {"ReplacesOwnTableKeepingItsPlace",
     "a = 1\n\n[mcp_servers.vantrel]\ncommand = \"/old\"\nargs = [\"mcp\"]\nenv = { A = \"1\" }\n\n[z]\n", EditCase::with,
     "a = 1\n\n" + table + "\n[z]\n"},
    {"ReplacesSubTablesToo", "[mcp_servers.vantrel]\ncommand = \"/old\"\n[mcp_servers.vantrel.env]\nA = \"1\"\n[z]\n",
     EditCase::with, table + "[z]\n"},
    {"KeysUnderServersTableAreNoSubTable", "[mcp_servers]\nenabled = true\n\n[z]\nq = 1\n", EditCase::with,
     "[mcp_servers]\nenabled = true\n\n[z]\nq = 1\n\n" + table},
    {"CrLfAnywhere", "a = 1\r\nb = 2\n", EditCase::with,
     "a = 1\r\nb = 2\n\r\n[mcp_servers.vantrel]\r\ncommand = \"/opt/v/vantrel-cli\"\r\nargs = [\"mcp\"]\r\n"},
    {"InlineEntryUnchanged", "[mcp_servers]\nvantrel = { command = \"/x\" }\n", EditCase::with,
     "[mcp_servers]\nvantrel = { command = \"/x\" }\n"},
    {"NotTomlUnchanged", "a = \n", EditCase::with, "a = \n"},
    {"WithoutTakesBlankLineBefore", "a = 1\n\n" + table + "\n[z]\n", EditCase::without, "a = 1\n\n[z]\n"},
    {"WithoutTakesBlankLinesAfterWhenNoneBefore", "a = 1\n" + table + "\n\n[z]\n", EditCase::without, "a = 1\n[z]\n"},
    {"WithoutFirstStatement", table + "\n\n# c\n", EditCase::without, "# c\n"},
    {"WithoutSubTables", "[mcp_servers.vantrel]\ncommand = \"/x\"\n[mcp_servers.vantrel.env]\nA = \"1\"\n# after\n",
     EditCase::without, "# after\n"},
    {"WithoutKeepsCommentsAround", "# top\n[mcp_servers.vantrel]\ncommand = \"/x\"\n# tail\n[mcp_servers.o]\n",
     EditCase::without, "# top\n# tail\n[mcp_servers.o]\n"},
    {"WithoutNothingToRemove", "[mcp_servers.o]\ncommand = \"/x\"\n", EditCase::without, "[mcp_servers.o]\ncommand = \"/x\"\n"},
    {"WithoutTwiceGivenUnchanged", table + "[x]\n" + table, EditCase::without, table + "[x]\n" + table},
};

// The row's name becomes the end of the test's name, as in
// Table/TomlEdit.GivesTheExactText/EmptyFile. GoogleTest therefore needs it to be unique within
// the list and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TomlEdit, testing::ValuesIn(editCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In the rows, a problem goes with registered false and an empty program, so a caller cannot take
// a half-read entry for a real one.
class TomlRead : public testing::TestWithParam<ReadCase>
{
};

// An entry whose command is not a one-line string is still registered, with an empty program. When
// command is repeated the last one decides: "/a" then "/b" gives "/b", and "/x" then 3 gives an
// empty program. A command in a sub-table does not count.
TEST_P(TomlRead, GivesTheEntry)
{
    formatcases::expectRead(*tomlServers("mcp_servers"), GetParam());
}

// Builds one line of nested arrays: arrays(3) gives "a = [[[]]]". The argument must be at least 1,
// since 0 leaves the key without a value.
std::string arrays(int levels)
{
    return "a = " + std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']')
           + "\n";
}

// For text that is valid TOML but holds the servers or the entry as an inline table, a dotted key
// or an array of tables. An array of tables for another server is accepted.
const std::string form = "its mcp_servers are written in a form not edited here";
// Covers more than a repeated header: a sub-table of the entry that comes after some other table
// counts too, because the entry is then no longer one continuous piece of text to replace or cut
// out.
const std::string twice = "its [mcp_servers.vantrel] is given in more than one place";

const std::vector<ReadCase> readCases = {
    {"Empty", "", "", false, ""},
    {"ByteOrderMarkOnly", "\xEF\xBB\xBF", "", false, ""},
    {"Registered", table, "", true, "/opt/v/vantrel-cli"},
    {"QuotedHeader", "[ \"mcp_servers\" . 'vantrel' ]\ncommand = '/lit\\n'\n", "", true, "/lit\\n"},
    {"MultiLineCommandIsEmpty", "[mcp_servers.vantrel]\ncommand = '''/x'''\n", "", true, ""},
    {"NumberCommandIsEmpty", "[mcp_servers.vantrel]\ncommand = \"/x\"\ncommand = 3\n", "", true, ""},
    {"LastCommandCounts", "[mcp_servers.vantrel]\ncommand = \"/a\"\ncommand = \"/b\"\n", "", true, "/b"},
    {"SubTableCommandIgnored", "[mcp_servers.vantrel]\n[mcp_servers.vantrel.x]\ncommand = \"/b\"\n", "", true, ""},
    {"Escapes", "[mcp_servers.vantrel]\ncommand = \"/\\\"\\\\\\b\\e\\f\\n\\r\\t\\u00e9\\U0001F3B5\\x41\"\n", "", true,
     "/\"\\\b\x1B\f\n\r\t\xC3\xA9\xF0\x9F\x8E\xB5\x41"},
    {"OtherServersOnly", "[mcp_servers.other]\ncommand = \"/x\"\n", "", false, ""},
    {"PlainKeyUnderServers", "[mcp_servers]\nenabled = true\n", "", false, ""},
    {"ArrayOfOtherServerTablesAccepted", "[[mcp_servers.other]]\nx = 1\n", "", false, ""},
    {"ValuesOfEveryShape",
     "a = 1979-05-27 07:32:00\nb = [1, 'x', \"y\", [ ], { }, # c\n  2,\n]\nc = { p = 1, q.r = \"s\" }\nd = \"\"\"x\n\\\"\"\"\"\"\"\n"
     "e = +inf # n\nf = 0x1F\r\n",
     "", false, ""},
    {"Nesting129Reads", arrays(129), "", false, ""},
    {"Nesting130TooDeep", "\n" + arrays(130), "not valid TOML: it nests too deep (line 2)", false, ""},
    {"InlineEntry", "[mcp_servers]\nvantrel = { command = \"/x\" }\n", form, false, ""},
    {"InlineServersTable", "mcp_servers = { }\n", form, false, ""},
    {"DottedKeyFromOutside", "mcp_servers.vantrel.command = \"/x\"\n", form, false, ""},
    {"ArrayOfServerTables", "[[mcp_servers]]\n", form, false, ""},
    {"ArrayOfEntryTables", "[[mcp_servers.vantrel.tools]]\n", form, false, ""},
    {"HeaderTwice", table + table, twice, false, ""},
    {"SubTableAfterAnotherTable", table + "[other]\n[mcp_servers.vantrel.env]\n", twice, false, ""},
    {"LineGoesOn", "a = 1 b\n", "not valid TOML: a line goes on after its statement (line 1)", false, ""},
    {"LoneCr", "a = 1\rb = 2\n", "not valid TOML: a line goes on after its statement (line 1)", false, ""},
    {"EqualsMissing", "\na b = 1\n", "not valid TOML: a '=' is missing (line 2)", false, ""},
    {"HeaderNotClosed", "[a.b\n", "not valid TOML: a table's header is not closed (line 1)", false, ""},
    {"ArrayHeaderHalfClosed", "[[a]\n", "not valid TOML: a table's header is not closed (line 1)", false, ""},
    {"EmptyHeader", "[]\n", "not valid TOML: a key is missing (line 1)", false, ""},
    {"LineBeginsWithEquals", "= 1\n", "not valid TOML: a key is missing (line 1)", false, ""},
    {"ValueMissing", "a =\n", "not valid TOML: a value is missing (line 1)", false, ""},
    {"ArrayElementMissingAtEnd", "a = [", "not valid TOML: a value is missing (line 1)", false, ""},
    {"MultiLineNotClosed", "a = '''x\n\n", "not valid TOML: a multi-line string is not closed (line 3)", false, ""},
    {"ArrayNotClosed", "a = [1 2]\n", "not valid TOML: an array is not closed (line 1)", false, ""},
    {"InlineTableNotClosed", "a = { b = 1 c = 2 }\n", "not valid TOML: an inline table is not closed (line 1)", false, ""},
    {"InlineTableEqualsMissing", "a = { b 1 }\n", "not valid TOML: a '=' is missing (line 1)", false, ""},
    {"BareValueNotToml", "a = x=y\n", "not valid TOML: a value is not TOML (line 1)", false, ""},
    {"ValueBeginsWithEquals", "a = =\n", "not valid TOML: a value is not TOML (line 1)", false, ""},
    {"StringNotClosedOnItsLine", "a = \"x\nb = 1\n", "not valid TOML: a string is not closed on its line (line 1)", false, ""},
    {"BackslashAtEnd", "a = \"x\\", "not valid TOML: a string is not closed on its line (line 1)", false, ""},
    {"LiteralNotClosed", "a = 'x", "not valid TOML: a string is not closed on its line (line 1)", false, ""},
    {"BigUCutShort", "a = \"\\U0001F3B\"\n", "not valid TOML: a \\U escape is cut short (line 1)", false, ""},
    {"SmallUCutShort", "a = \"\\u00g0\"\n", "not valid TOML: a \\u escape is cut short (line 1)", false, ""},
    {"XCutShort", "a = \"\\x4\"\n", "not valid TOML: a \\x escape is cut short (line 1)", false, ""},
    {"UnknownEscape", "a = \"\\q\"\n", "not valid TOML: a string holds an unknown escape (line 1)", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, TomlRead, testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TomlServers, WithTwiceChangesNothing)
{
    const auto format = tomlServers("mcp_servers");
    // The inputs take different ways through the edit: an empty text, a last line without its end,
    // a place between two tables, an entry to replace, and CRLF line ends.
    for (const std::string input : {std::string(), std::string("a = 1"), std::string("[mcp_servers.o]\nx = 1\n[p]\n"),
                                    std::string("[mcp_servers.vantrel]\ncommand = \"/x\"\n"), std::string("a = 1\r\n")})
    {
        const std::string once = format->with(input, program);
        // Without this check, a with() that never changed anything would pass the next one.
        EXPECT_NE(once, input);
        // Equal bytes on the second pass mean that the entry is recognised as up to date and no
        // blank lines pile up.
        EXPECT_EQ(format->with(once, program), once) << input;
        EXPECT_EQ(format->read(once).program, program);
    }
}

TEST(TomlServers, ProgramPathsRoundTripThroughTheirEscapes)
{
    const auto format = tomlServers("mcp_servers");
    // These paths hold characters that a TOML string in double quotes cannot carry as they are,
    // such as quotes, backslashes and control characters, and one with UTF-8 bytes.
    for (const std::string path : {std::string("/a \"q\""), std::string("/b\\s"), std::string("/t\tx"), std::string("/d\x7F"),
                                   std::string("/n\nr\r\x01"), std::string("/caf\xC3\xA9")})
        EXPECT_EQ(format->read(format->with("", path)).program, path);
    EXPECT_EQ(tomlString("\"\\\t\n\x7F\x1F\xC3\xA9"), "\"\\\"\\\\\\t\\n\\u007F\\u001F\xC3\xA9\"");
}

} // namespace
} // namespace orvello::mcpclients
