#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/** Small pieces shared by the JSON and TOML editors of configuration texts. */
namespace orvello::mcpclients::textedit
{

/** The line holding byte `pos`: 1 plus the number of LF bytes before it. */
std::size_t lineAt(std::string_view text, std::size_t pos);

/** The reason followed by " (line N)" for the line holding `pos`. */
std::string withLine(std::string_view reason, std::string_view text, std::size_t pos);

/** The line ending new text is written with: CR LF when the text holds the pair
    CR LF anywhere, LF otherwise. */
std::string_view newlineOf(std::string_view text);

/** Length of a UTF-8 byte order mark at the start of the text: 3 or 0. */
std::size_t byteOrderMarkLength(std::string_view text);

/** Appends a code point in UTF-8: one byte below 0x80, two below 0x800, three
    up to 0xFFFF, four above. */
void appendUtf8(std::string& out, std::uint32_t codePoint);

/** The value of a hexadecimal digit of either case, or -1 for any other byte. */
int hexValue(char c);

/** How a quoted string spells the bytes that need a \u escape. */
struct QuoteStyle
{
    /** The sixteen hexadecimal digits of an escape, in the case the format writes. */
    const char* hexDigits;

    /** Whether 0x7F is escaped as well as the bytes below 0x20. */
    bool escapesDelete;
};

/** The text of `s` between double quotes: tab, LF, the double quote and the
    backslash escaped by a backslash, the other control bytes of the style as
    \u00xx, every other byte unchanged. */
std::string quoted(std::string_view s, QuoteStyle style);

} // namespace orvello::mcpclients::textedit
