/*
 * Pins down how the parser refuses bad text: the kind of error, its line and column, and which
 * error wins when there are several. A table of small texts covers the grammar, and the limit
 * tests build large texts that sit exactly at a boundary and then one step beyond it. Pairing an
 * accepted text with a refused one shows where each limit lies. The two string helpers exist so
 * that expected columns can be computed from the input instead of being counted by hand.
 */
#include "core/toml/Parser.h"

#include <gtest/gtest.h>

#include <string>

using korvane::toml::ErrorKind;
using korvane::toml::errorKindName;
using korvane::toml::parse;

namespace {

// One row of the table: the text to parse and the error it must give. Lines and columns start at
// 1, and a column counts characters, not bytes.
struct ErrorCase {
    std::string text;
    ErrorKind kind;
    std::uint32_t line;
    std::uint32_t column;
};

std::string repeat(const std::string& s, std::size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// Builds a dotted key with the given number of parts: deepKey(3) is "k0.k1.k2". The first part is
// always there, so 0 and 1 both give "k0". From the eleventh part on, a part has three characters,
// which is why the tests derive columns from size().
std::string deepKey(std::size_t parts)
{
    std::string key = "k0";
    for (std::size_t i = 1; i < parts; ++i)
        key += ".k" + std::to_string(i);
    return key;
}

} // namespace

TEST(ParserErrors, TextToKindLineAndColumn)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The position is where reading could not go on, or the start of the offending item. In a
    // 257-character key it is the last character, column 257, or 258 after an opening quote. For
    // the over-long string it is 5 + 65537 = 65542, as five characters come before the content. In
    // the 17-part key, the first 16 parts take 53 characters and a dot follows, so the last part
    // starts at column 55. A malformed number is reported at its first character, but a tenth
    // decimal digit at that digit.
    const ErrorCase cases[] = {
        // Text checks.
        {bom + "a = 1\n", ErrorKind::Bom, 1, 1},
        {"a = 1\n\x01", ErrorKind::InvalidControl, 2, 1},
        {"a = \"x\x7F\"\n", ErrorKind::InvalidControl, 1, 7},
        {"# comment \x1B here\n", ErrorKind::InvalidControl, 1, 11},
        {"a = 1\r", ErrorKind::BareCarriageReturn, 1, 6},
        {"a = 1\rb = 2\n", ErrorKind::BareCarriageReturn, 1, 6},
        {"a = \"\xC3\"\n", ErrorKind::InvalidUtf8, 1, 6},
        {"a = \"\xE0\x80\xAF\"\n", ErrorKind::InvalidUtf8, 1, 6},   // overlong
        {"a = \"\xED\xA0\x80\"\n", ErrorKind::InvalidUtf8, 1, 6},   // surrogate
        {"a = \"\xF4\x90\x80\x80\"\n", ErrorKind::InvalidUtf8, 1, 6}, // above U+10FFFF
        {"a = \"\xFF\"\n", ErrorKind::InvalidUtf8, 1, 6},
        {"a = \"open \xC0", ErrorKind::InvalidUtf8, 1, 11},          // string cut at the bad byte
        {"a = 12\x01", ErrorKind::InvalidControl, 1, 7},              // number runs into the fault
        {"a = 1_\x01", ErrorKind::InvalidControl, 1, 7},
        {"a = 1\na = 2\n\x01", ErrorKind::DuplicateKey, 2, 1},        // nearer the start wins
        {"\xC3\xA9 = 1\n", ErrorKind::ExpectedKey, 1, 1},
        {"x = \"\xC3\xA9\" y\n", ErrorKind::TrailingCharacters, 1, 9}, // é counts as one column
        // Keys.
        {"= 1\n", ErrorKind::ExpectedKey, 1, 1},
        {"'a' = 1\n", ErrorKind::ExpectedKey, 1, 1},
        {"a. = 1\n", ErrorKind::ExpectedKey, 1, 4},
        {"[]\n", ErrorKind::ExpectedKey, 1, 2},
        {"a.\n", ErrorKind::ExpectedKey, 1, 3},
        {"x = { a = 1, }\n", ErrorKind::ExpectedKey, 1, 14},
        {repeat("k", 257) + " = 1\n", ErrorKind::KeyLimit, 1, 257},
        {"\"" + repeat("k", 257) + "\" = 1\n", ErrorKind::KeyLimit, 1, 258},
        {deepKey(17) + " = 1\n", ErrorKind::DepthLimit, 1, static_cast<std::uint32_t>(deepKey(16).size() + 2)},
        {"[" + deepKey(8) + "]\n" + deepKey(9) + " = 1\n", ErrorKind::DepthLimit, 2,
         static_cast<std::uint32_t>(deepKey(8).size() + 2)},
        {"a b = 1\n", ErrorKind::ExpectedEquals, 1, 3},
        {"a\n", ErrorKind::ExpectedEquals, 1, 2},
        {"a", ErrorKind::ExpectedEquals, 1, 2},
        // Values.
        {"a =\n", ErrorKind::ExpectedValue, 1, 4},
        {"a = ", ErrorKind::ExpectedValue, 1, 5},
        {"a = # c\n", ErrorKind::ExpectedValue, 1, 5},
        {"a = [1,,2]\n", ErrorKind::ExpectedValue, 1, 8},
        {"a = 'lit'\n", ErrorKind::UnsupportedValue, 1, 5},
        {"a = '''lit'''\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = True\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = inf\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = nan\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = .5\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = [[1], [2]]\n", ErrorKind::UnsupportedValue, 1, 6},
        // Strings.
        {"a = \"abc", ErrorKind::UnterminatedString, 1, 9},
        {"a = \"abc\nb = 1\n", ErrorKind::UnterminatedString, 1, 9},
        {"a = \"abc\\", ErrorKind::UnterminatedString, 1, 10},
        {"a = \"\"\"abc\n", ErrorKind::UnterminatedString, 2, 1},
        {"a = \"" + repeat("s", 65537) + "\"\n", ErrorKind::StringLimit, 1, 65542},
        {"a = \"\\x41\"\n", ErrorKind::InvalidEscape, 1, 7},
        {"a = \"\"\"\\  x\n\"\"\"\n", ErrorKind::InvalidEscape, 1, 9},
        {"a = \"\\ \"\n", ErrorKind::InvalidEscape, 1, 7},
        {"a = \"\\u12G4\"\n", ErrorKind::InvalidUnicodeEscape, 1, 10},
        {"a = \"\\U0000004\"\n", ErrorKind::InvalidUnicodeEscape, 1, 15},
        {"a = \"\\uD800\"\n", ErrorKind::InvalidUnicodeEscape, 1, 6},
        {"a = \"\\U00110000\"\n", ErrorKind::InvalidUnicodeEscape, 1, 6},
        // Numbers.
        {"x = 007\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 00.5\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1__0\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = _1\n", ErrorKind::UnsupportedValue, 1, 5},
        {"x = 1_\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1._5\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1.\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1e5\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1.5e3\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 0x1F\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 1979-05-27\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = +inf\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = -\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = truex\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = fals\n", ErrorKind::InvalidNumber, 1, 5},
        {"x = 9223372036854775808\n", ErrorKind::IntegerRange, 1, 5},
        {"x = -9223372036854775809\n", ErrorKind::IntegerRange, 1, 5},
        {"x = 99999999999999999999999\n", ErrorKind::IntegerRange, 1, 5},
        {"x = 0.1234567890\n", ErrorKind::DecimalScale, 1, 16},
        {"x = 9007199254740992.0\n", ErrorKind::DecimalRange, 1, 5},
        // Arrays.
        {"x = [1 2]\n", ErrorKind::ExpectedArraySeparator, 1, 8},
        {"x = [1,\n", ErrorKind::UnterminatedArray, 2, 1},
        {"x = [", ErrorKind::UnterminatedArray, 1, 6},
        {"x = [1, 2.5]\n", ErrorKind::MixedArray, 1, 9},
        {"x = [1, \"a\"]\n", ErrorKind::MixedArray, 1, 9},
        {"x = [{a = 1}, 2]\n", ErrorKind::MixedArray, 1, 15},
        {"x = [1, {a = 1}]\n", ErrorKind::MixedArray, 1, 9},
        // Headers and lines.
        {"[a\n", ErrorKind::ExpectedHeaderEnd, 1, 3},
        {"[[a] ]\n", ErrorKind::ExpectedHeaderEnd, 1, 5},
        {"[a] x\n", ErrorKind::TrailingCharacters, 1, 5},
        {"a = 1 b = 2\n", ErrorKind::TrailingCharacters, 1, 7},
        // Table rules.
        {"a = 1\na = 2\n", ErrorKind::DuplicateKey, 2, 1},
        {"a = { b = 1 }\na = 2\n", ErrorKind::DuplicateKey, 2, 1},
        {"[a]\n[a]\n", ErrorKind::RedefinedTable, 2, 2},
        {"a.b = 1\n[a]\n", ErrorKind::RedefinedTable, 2, 2},
        {"[a]\nb.c = 1\n[a.b]\n", ErrorKind::RedefinedTable, 3, 4},
        {"[a.b]\nx = 1\n[a]\nb.y = 2\n", ErrorKind::RedefinedTable, 4, 1},
        {"a = 1\na.b = 2\n", ErrorKind::TableValueConflict, 2, 1},
        {"a.b = 2\na = 1\n", ErrorKind::TableValueConflict, 2, 1},
        {"a = { b = 1 }\na.c = 2\n", ErrorKind::TableValueConflict, 2, 1},
        {"p = []\n[[p]]\n", ErrorKind::TableValueConflict, 2, 3},
        {"p = [ { x = 1 } ]\n[[p]]\n", ErrorKind::TableValueConflict, 2, 3},
        {"[[p]]\n[p]\n", ErrorKind::TableValueConflict, 2, 2},
        {"a = 1\n[a]\n", ErrorKind::TableValueConflict, 2, 2},
        {"[a]\nb = 1\n[a.b.c]\n", ErrorKind::TableValueConflict, 3, 4},
        {"x = { a = 1, a = 2 }\n", ErrorKind::DuplicateKey, 1, 14},
        // Inline tables.
        {"x = { a = 1\n", ErrorKind::UnterminatedInlineTable, 1, 12},
        {"x = { a\n", ErrorKind::UnterminatedInlineTable, 1, 8},
        {"x = { a =\n", ErrorKind::UnterminatedInlineTable, 1, 10},
        {"x = {\n", ErrorKind::UnterminatedInlineTable, 1, 6},
        {"x = { a = 1 # c\n}", ErrorKind::UnterminatedInlineTable, 1, 13},
        {"x = { a = 1 b = 2 }\n", ErrorKind::ExpectedInlineTableSeparator, 1, 13},
        {"x = { a : 1 }\n", ErrorKind::ExpectedEquals, 1, 9},
        // Several errors: the first one met is reported.
        {"a = 1\nb = 2\na = 3\nc = 4\nd = \"open\n", ErrorKind::DuplicateKey, 3, 1},
    };
    for (const ErrorCase& c : cases) {
        const auto result = parse(c.text, 0);
        // Some inputs run to tens of thousands of characters, so the trace shows just the first 80
        // bytes.
        SCOPED_TRACE(c.text.size() < 80 ? c.text : c.text.substr(0, 80));
        // Stops at the first text that is wrongly accepted, since its error fields would mean
        // nothing.
        ASSERT_FALSE(result.ok);
        // Comparing names instead of enum values makes a failure readable.
        EXPECT_STREQ(errorKindName(result.error.kind), errorKindName(c.kind));
        EXPECT_EQ(result.error.line, c.line);
        EXPECT_EQ(result.error.column, c.column);
    }
}

// Guards the match between the enum and its table of names. A kind inserted in one but not the
// other shifts the names after it, and the checks near the end would then fail.
TEST(ParserErrors, NameTableHasEveryKindInOrder)
{
    EXPECT_STREQ(errorKindName(ErrorKind::DocumentLimit), "DocumentLimit");
    EXPECT_STREQ(errorKindName(ErrorKind::TableValueConflict), "TableValueConflict");
    EXPECT_STREQ(errorKindName(ErrorKind::ExpectedInlineTableSeparator), "ExpectedInlineTableSeparator");
    // Kinds are numbered from 0, so 31 as the last one means 32 kinds.
    EXPECT_EQ(static_cast<std::uint32_t>(ErrorKind::ExpectedInlineTableSeparator), 31u);
    // 32 is the first value past the end and must give the fallback name.
    EXPECT_STREQ(errorKindName(static_cast<ErrorKind>(32)), "Unknown");
}

// Builds a text of exactly the maximum length, which must be accepted, and then one a single byte
// longer, which must not.
TEST(ParserLimits, DocumentLengthAtTheBoundary)
{
    std::string comments;
    // Each comment line is 2 + 97 + 1 = 100 bytes. The loop stops after 10,485 lines, at 1,048,500
    // bytes, leaving 76 for the last line.
    while (comments.size() + 100 < korvane::toml::kMaxTextBytes)
        comments += "# " + std::string(97, 'c') + "\n";
    // The 7 bytes are the five of the key, equals sign and opening quote, plus the closing quote
    // and LF. That leaves 69 characters of content to fill the text up exactly.
    comments += "a = \"" + std::string(korvane::toml::kMaxTextBytes - comments.size() - 7, 'y') + "\"\n";
    ASSERT_EQ(comments.size(), 1048576u);
    EXPECT_TRUE(parse(comments).ok);

    const std::string over = "\xEF\xBB\xBF" + comments.substr(2);
    ASSERT_EQ(over.size(), 1048577u);
    const auto refused = parse(over);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.kind, ErrorKind::DocumentLimit);
    // The error is placed on the last line, the one after the 10,485 comment lines.
    EXPECT_EQ(refused.error.line, 10486u);
}

// Checks the limits of 65,536 entries in a document and 65,536 elements in an array, and that
// array tables count towards the first.
TEST(ParserLimits, EntriesAndElements)
{
    std::string entries;
    for (int i = 0; i < 65536; ++i)
        entries += "k" + std::to_string(i) + " = 1\n";
    EXPECT_TRUE(parse(entries).ok);
    const auto over = parse(entries + "z = 1\n");
    ASSERT_FALSE(over.ok);
    EXPECT_EQ(over.error.kind, ErrorKind::EntryLimit);
    // The entry that goes over is the one reported, here on the line after the 65,536 good ones.
    EXPECT_EQ(over.error.line, 65537u);

    std::string elements = "x = [";
    for (int i = 0; i < 65536; ++i)
        elements += "1,";
    // The text ends in a comma before the bracket; a trailing comma adds no element.
    EXPECT_TRUE(parse(elements + "]\n").ok);
    const auto tooMany = parse(elements + "2]\n");
    ASSERT_FALSE(tooMany.ok);
    EXPECT_EQ(tooMany.error.kind, ErrorKind::ArrayLimit);
    // Five characters open the array and each element takes two, so the extra element starts at
    // column 5 + 131072 + 1 = 131078.
    EXPECT_EQ(tooMany.error.column, 5u + 2u * 65536u + 1u);

    std::string tables;
    for (int i = 0; i < 65535; ++i)
        tables += "[[t]]\n";
    EXPECT_TRUE(parse(tables).ok); // t itself plus 65,535 tables
    const auto overTables = parse(tables + "[[t]]\n");
    ASSERT_FALSE(overTables.ok);
    EXPECT_EQ(overTables.error.kind, ErrorKind::EntryLimit);
    EXPECT_EQ(overTables.error.line, 65536u);
    // Column 3 is the name inside the double brackets, not the start of the header.
    EXPECT_EQ(overTables.error.column, 3u);
}

// Takes the largest accepted key, string, depth, scale and mantissa. Most of their refused
// neighbours are rows in the error table above.
TEST(ParserLimits, KeysStringsAndDepthAtTheBoundary)
{
    EXPECT_TRUE(parse(std::string(256, 'k') + " = 1\n").ok);
    EXPECT_TRUE(parse("\"" + std::string(256, 'k') + "\" = 1\n").ok);
    EXPECT_TRUE(parse("a = \"" + std::string(65536, 's') + "\"\n").ok);
    EXPECT_TRUE(parse(deepKey(16) + " = 1\n").ok);
    EXPECT_TRUE(parse("x = 0.123456789\n").ok);
    // The first number has the digits 9007199254740992, exactly 2^53, the largest decimal
    // mantissa. Integers are not bound by that and use the full 64-bit range.
    EXPECT_TRUE(parse("x = 900719925474099.2\nn = -9223372036854775808\nm = 9007199254740992\n").ok);
    EXPECT_FALSE(parse("x = -9007199254740992.0\n").ok); // digits 90071992547409920 exceed 2^53
    EXPECT_TRUE(parse("x = -900719925474099.2\n").ok);
}

TEST(ParserLimits, CanonicalTextOverTheLimit)
{
    // Inside an array each LF is written as the two characters \n, so fifteen
    // strings of 60,000 line ends read in about 900 kB but print in 1.8 MB.
    std::string text = "x = [\n";
    // The LF straight after the opening quotes is not part of the string, so each one holds 59,999
    // line ends.
    for (int i = 0; i < 15; ++i)
        text += "\"\"\"" + std::string(60000, '\n') + "\"\"\",\n";
    text += "]";
    // Makes sure the input itself is within the length limit, so that the refusal can only come
    // from the printed size.
    ASSERT_LT(text.size(), korvane::toml::kMaxTextBytes);
    const auto result = parse(text);
    ASSERT_FALSE(result.ok);
    EXPECT_EQ(result.error.kind, ErrorKind::CanonicalLimit);
    EXPECT_EQ(result.error.line, 1u + 15u * 60001u + 1u);
    EXPECT_EQ(result.error.column, 2u);
}
