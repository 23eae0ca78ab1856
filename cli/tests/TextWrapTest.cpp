/*
 * Pins down how TextWrap measures, splits and writes words, including empty input and words too
 * wide for a line.
 */
#include "cli/TextWrap.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

using Words = std::vector<std::string>;

TEST(TextWrap, WidthCountsCharactersNotBytes)
{
    EXPECT_EQ(TextWrap::width(""), 0u);
    EXPECT_EQ(TextWrap::width("abc"), 3u);
    EXPECT_EQ(TextWrap::width("—"), 1u);
    // Six characters in ten bytes: ö takes two and the headphones four.
    EXPECT_EQ(TextWrap::width("Löwe 🎧"), 6u);
}

TEST(TextWrap, WordsSplitAtBlanksOnlyAndKeepBracketGroups)
{
    // Tabs and newlines stay inside a word; only spaces split.
    EXPECT_EQ(TextWrap::words("  a  b\tc\nd "), (Words { "a", "b\tc\nd" }));
    EXPECT_EQ(TextWrap::words(""), Words {});
    EXPECT_EQ(TextWrap::words("[--format table|kv] <file>..."), (Words { "[--format", "table|kv]", "<file>..." }));
    EXPECT_EQ(TextWrap::words("[--format table|kv] <file>...", true), (Words { "[--format table|kv]", "<file>..." }));
    // Brackets nest, and a stray closing one is a word of its own that does not disturb the split
    // after it.
    EXPECT_EQ(TextWrap::words("[a [b c] d] ] e f", true), (Words { "[a [b c] d]", "]", "e", "f" }));
}

TEST(TextWrap, NeverBreaksAWordWiderThanTheLine)
{
    std::ostringstream stream;
    std::string const wide(120, 'x');
    TextWrap::write(stream, { "a", wide, "b" }, 0, 4);
    // Continuation lines carry the indent of 4.
    EXPECT_EQ(stream.str(), "a\n    " + wide + "\n    b\n");
}

TEST(TextWrap, NoWordsGiveTheNewlineOnly)
{
    std::ostringstream stream;
    TextWrap::write(stream, {}, 10, 2);
    EXPECT_EQ(stream.str(), "\n");
}

} // namespace
} // namespace orvello::cli
