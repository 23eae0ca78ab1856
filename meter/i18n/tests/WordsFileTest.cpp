/*
 * Pins how WordsFile::parse and WordsFile::quoted treat both well-formed and damaged lines. A
 * parse case holds a whole small file in a string; the parameterised test parses it, looks up one
 * key in one block through entry() and compares the optional text. A dropped line and an empty
 * text therefore stay two different results. Two plain tests cover input without blocks and the
 * endings of a quoted text.
 */
#include "meter/i18n/WordsFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvello::i18n
{
namespace
{

using Blocks = WordsFile::Blocks;

// Searches with find at both levels, because operator[] would insert and cannot be used on const
// blocks. A missing block and a missing key both give nullopt, so a case that expects nullopt does
// not say which of the two was absent.
std::optional<std::string> entry (const Blocks& blocks, const std::string& code, const std::string& key)
{
    const auto block = blocks.find (code);

    if (block == blocks.end())
        return std::nullopt;

    const auto found = block->second.find (key);

    if (found == block->second.end())
        return std::nullopt;

    return found->second;
}

struct ParseCase
{
    // Printed when the case fails and also turned into the test's name, so it must stay unique in
    // the table even after its punctuation has become underscores.
    const char* name;
    std::string file;
    std::string code;
    std::string key;
    // nullopt means the line gave no entry; "" means it gave an entry whose text is empty.
    std::optional<std::string> expected;
};

class WordsFileParse : public testing::TestWithParam<ParseCase> {};

TEST_P (WordsFileParse, ReadsOrDropsTheLine)
{
    const auto& c = GetParam();
    EXPECT_EQ (entry (WordsFile::parse (c.file), c.code, c.key), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Lines, WordsFileParse,
    testing::Values (
        ParseCase { "plain entry", "en:\n  a: \"x\"\n", "en", "a", "x" },
        ParseCase { "reopened block, later text wins", "en:\n  a: \"1\"\nde:\n  a: \"d\"\nen:\n  a: \"2\"\n", "en", "a", "2" },
        ParseCase { "reopened block keeps earlier keys", "en:\n  a: \"1\"\nde:\n  b: \"d\"\nen:\n  c: \"2\"\n", "en", "a", "1" },
        ParseCase { "same key twice in a block", "en:\n  a: \"1\"\n  a: \"2\"\n", "en", "a", "2" },
        ParseCase { "header with a comment closes the block", "en:\n  a: \"1\"\nen: # x\n  b: \"2\"\n", "en", "b", std::nullopt },
        ParseCase { "closing header keeps what came before", "en:\n  a: \"1\"\nen: # x\n  b: \"2\"\n", "en", "a", "1" },
        ParseCase { "entry before any header", "  a: \"x\"\nen:\n", "en", "a", std::nullopt },
        ParseCase { "empty rest", "en:\n  a:\n", "en", "a", std::nullopt },
        ParseCase { "one quote only", "en:\n  a: \"\n", "en", "a", std::nullopt },
        ParseCase { "no opening quote", "en:\n  a: x\"\n", "en", "a", std::nullopt },
        ParseCase { "text after the closing quote", "en:\n  a: \"a\" b\n", "en", "a", std::nullopt },
        ParseCase { "comment after the closing quote", "en:\n  a: \"a\" # c\n", "en", "a", "a" },
        ParseCase { "comment glued to the closing quote", "en:\n  a: \"a\"#c\n", "en", "a", "a" },
        ParseCase { "empty text is a text", "en:\n  a: \"\"\n", "en", "a", "" },
        ParseCase { "escaped quote only: unclosed", "en:\n  a: \"abc\\\"\n", "en", "a", std::nullopt },
        ParseCase { "backslash n is a line feed", "en:\n  a: \"1\\n2\"\n", "en", "a", "1\n2" },
        ParseCase { "backslash t is the letter t", "en:\n  a: \"1\\t2\"\n", "en", "a", "1t2" },
        ParseCase { "escaped quote and backslash", "en:\n  a: \"q\\\"b\\\\\"\n", "en", "a", "q\"b\\" },
        ParseCase { "CR LF line ends", "en:\r\n  a: \"x\"\r\n  b: \"y\"\r\n", "en", "b", "y" },
        ParseCase { "tab indent", "en:\n\ta: \"x\"\n", "en", "a", "x" },
        ParseCase { "last line without a line feed", "en:\n  a: \"x\"", "en", "a", "x" },
        ParseCase { "blank before the colon stays in the key", "en:\n  key : \"x\"\n", "en", "key ", "x" },
        ParseCase { "blank key not found without it", "en:\n  key : \"x\"\n", "en", "key", std::nullopt },
        ParseCase { "colon and hash inside the quotes", "en:\n  a: \"b: c # d\"\n", "en", "a", "b: c # d" },
        ParseCase { "line without a colon keeps the block", "en:\n  nothing here\n  a: \"x\"\n", "en", "a", "x" },
        ParseCase { "colon first keeps the block", "en:\n  : \"y\"\n  a: \"x\"\n", "en", "a", "x" },
        ParseCase { "indented comment", "en:\n  # a: \"y\"\n  a: \"x\"\n", "en", "a", "x" },
        ParseCase { "unindented text line closes the block", "en:\n  a: \"1\"\nnote: \"x\"\n  b: \"2\"\n", "en", "b", std::nullopt },
        ParseCase { "codes of any kind are read", "EN:\n  a: \"x\"\n", "EN", "a", "x" },
        ParseCase { "UTF-8 bytes copied", "de:\n  a: \"Schließen…\"\n", "de", "a", "Schließen…" }),
    [] (const testing::TestParamInfo<ParseCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "CR LF line
        // ends" runs as CR_LF_line_ends.
        std::string name;
        // The cast keeps a byte above 127 from reaching isalnum as a negative number, which would
        // be undefined.
        for (const char c : std::string (info.param.name))
            name.push_back (std::isalnum (static_cast<unsigned char> (c)) ? c : '_');
        return name;
    });

TEST (WordsFile, EmptyInputHasNoBlocks)
{
    EXPECT_TRUE (WordsFile::parse ("").empty());
    EXPECT_TRUE (WordsFile::parse ("\n\n# only a comment\n").empty());
}

// The text is checked on failure too: "ab" followed by x is refused, yet the ab read so far is
// still handed back.
TEST (WordsFile, QuotedReportsItsEnding)
{
    struct Case
    {
        std::string rest;
        bool ok;
        std::string text;
    };

    // A carriage return counts as blank after the closing quote, but not as an end: with x behind
    // it the rest is refused. A backslash that ends the input is kept in the text.
    const Case cases[] = {
        { "\"ab\"", true, "ab" },
        { "\"ab\"  \t", true, "ab" },
        { "\"ab\" \r\r", true, "ab" },
        { "\"ab\" # c", true, "ab" },
        { "\"ab\" x", false, "ab" },
        { "\"ab\"\rx", false, "ab" },
        { "\"ab", false, "ab" },
        { "\"ab\\", false, "ab\\" },
        { "\"", false, "" },
        { "x\"ab\"", false, "" },
    };

    for (const auto& c : cases)
    {
        // Fresh for each case, so text left by the case before cannot satisfy the comparison.
        std::string text;
        EXPECT_EQ (WordsFile::quoted (c.rest, text), c.ok) << c.rest;
        EXPECT_EQ (text, c.text) << c.rest;
    }
}

} // namespace
} // namespace orvello::i18n
