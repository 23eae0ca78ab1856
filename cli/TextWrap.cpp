/*
 * Splits help text into words and lays them out in lines, measuring in characters rather than
 * bytes. The paragraph call passes the result of words to write, which tracks the column reached
 * by adding up widths; no state survives a call.
 */
#include "cli/TextWrap.h"

#include <ostream>

namespace orvello::cli {

std::size_t TextWrap::width(std::string_view text)
{
    std::size_t count = 0;
    // "é" is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not, giving width
    // 1.
    for (unsigned char const c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::vector<std::string> TextWrap::words(std::string_view text, bool keepBrackets)
{
    std::vector<std::string> found;
    std::string current;
    int depth = 0;
    for (char const c : text)
    {
        if (keepBrackets)
        {
            // A stray ']' leaves depth at 0, while an unclosed '[' keeps the rest of the text in
            // one word.
            if (c == '[')
                ++depth;
            else if (c == ']' && depth > 0)
                --depth;
        }
        if (c == ' ' && depth == 0)
        {
            if (! current.empty())
                found.push_back(std::move(current));
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    if (! current.empty())
        found.push_back(std::move(current));
    return found;
}

void TextWrap::write(std::ostream& stream, std::vector<std::string> const& words,
                     std::size_t column, std::size_t indent)
{
    bool first = true;
    for (auto const& word : words)
    {
        auto const wide = width(word);
        if (first)
        {
            stream << word;
            column += wide;
            first = false;
        }
        else if (column + 1 + wide <= kColumns)
        {
            // At column 94 a word of width 5 ends exactly at 100 and stays; width 6 moves to a new
            // line.
            stream << ' ' << word;
            column += 1 + wide;
        }
        else
        {
            stream << '\n' << std::string(indent, ' ') << word;
            column = indent + wide;
        }
    }
    stream << '\n';
}

void TextWrap::paragraph(std::ostream& stream, std::string_view text, std::size_t indent)
{
    stream << std::string(indent, ' ');
    write(stream, words(text), indent, indent);
}

} // namespace orvello::cli
