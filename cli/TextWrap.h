#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::cli {

/** The word wrapping of every help text: lines of at most 100 columns, where a column is one
    character of UTF-8 text, not one byte. */
class TextWrap
{
public:
    /** The last column a wrapped line may reach. */
    static constexpr std::size_t kColumns = 100;

    /** The width of text in characters: UTF-8 continuation bytes (10xxxxxx) count nothing. */
    static std::size_t width(std::string_view text);

    /** Splits text into words at blanks only (tabs and newlines belong to words); runs of blanks
        give no empty words. With keepBrackets a bracket group such as "[--format table|kv]" stays
        one word: blanks inside brackets do not split. */
    static std::vector<std::string> words(std::string_view text, bool keepBrackets = false);

    /** Writes words from the given column: the first where the line stands, each further one
        after a blank while it ends within kColumns, else on a new line after indent blanks.
        A newline ends the text; no words give just the newline. A word wider than a line is
        never broken. */
    static void write(std::ostream& stream, std::vector<std::string> const& words,
                      std::size_t column, std::size_t indent);

    /** Writes indent blanks, then the words of text wrapped from that column with that indent. */
    static void paragraph(std::ostream& stream, std::string_view text, std::size_t indent);
};

} // namespace orvello::cli
