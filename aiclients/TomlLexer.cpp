/*
 * Splits a TOML text into statements in one forward pass, with `pos` as the cursor that the
 * reading methods share and move. `statements` tells a line's kind by its first byte, reads keys,
 * steps over values by recursive descent, then has `endLine` confirm that nothing else follows. A
 * failed read goes through `fail` and returns false, which its callers pass straight up, so the
 * pass stops there. Only a value's byte range is kept; `stringAt` goes back later to decode one.
 */
#include "aiclients/TomlLexer.h"

#include "aiclients/TextEditing.h"

#include <cstdint>

namespace orvello::mcpclients
{

namespace
{
// The outermost value has depth 0, so 129 arrays may nest and a value inside the innermost one
// fails. The limit keeps deeply nested text from exhausting the stack.
constexpr int maxDepth = 128;

bool isBareKeyByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
} // namespace

TomlLexer::TomlLexer(std::string_view t) : text(t) {}

bool TomlLexer::fail(const char* reason)
{
    // Later failures leave the first reason alone. The line comes from where `pos` stands now, so
    // a caller must not move on before calling this.
    if (problem.empty())
        problem = textedit::withLine(reason, text, pos);
    return false;
}

void TomlLexer::skipSpaces()
{
    while (!atEnd() && (text[pos] == ' ' || text[pos] == '\t'))
        ++pos;
}

// Crosses line ends, so it fits only inside arrays and inline tables; elsewhere a line end closes
// the statement and `skipSpaces` is used.
void TomlLexer::skipFiller()
{
    while (!atEnd())
    {
        const char c = text[pos];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            ++pos;
        else if (c == '#')
            while (!atEnd() && text[pos] != '\n' && text[pos] != '\r')
                ++pos;
        else
            return;
    }
}

bool TomlLexer::endLine()
{
    skipSpaces();
    if (!atEnd() && text[pos] == '#')
        while (!atEnd() && text[pos] != '\n' && text[pos] != '\r')
            ++pos;
    if (atEnd())
        return true;
    if (text[pos] == '\n')
    {
        ++pos;
        return true;
    }
    // A CR counts only as part of CR LF; a lone one reaches the failure below, even after a
    // comment, which stops at it.
    if (text.substr(pos, 2) == "\r\n")
    {
        pos += 2;
        return true;
    }
    return fail("a line goes on after its statement");
}

bool TomlLexer::statements(std::vector<TomlStatement>& out)
{
    out.clear();
    pos = textedit::byteOrderMarkLength(text);
    // Path of the latest header, kept from one statement to the next: after [a.b], the line c.d =
    // 1 gets the path a, b, c, d.
    std::vector<std::string> table;
    while (!atEnd())
    {
        TomlStatement s;
        // Taken before the indent is skipped, so that statements join end to end and cutting from
        // `start` to `end` removes whole lines.
        s.start = pos;
        skipSpaces();
        if (atEnd() || text[pos] == '\n' || text.substr(pos, 2) == "\r\n")
        {
            s.kind = TomlStatement::blank;
        }
        else if (text[pos] == '[')
        {
            s.kind = TomlStatement::header;
            ++pos;
            if (!atEnd() && text[pos] == '[')
            {
                s.isArrayTable = true;
                ++pos;
            }
            if (!readKey(s.path))
                return false;
            const std::string_view close = s.isArrayTable ? "]]" : "]";
            if (text.substr(pos, close.size()) != close)
                return fail("a table's header is not closed");
            pos += close.size();
            table = s.path;
        }
        else if (text[pos] == '#')
        {
            s.kind = TomlStatement::comment;
        }
        else
        {
            s.kind = TomlStatement::keyValue;
            std::vector<std::string> key;
            if (!readKey(key))
                return false;
            if (atEnd() || text[pos] != '=')
                return fail("a '=' is missing");
            ++pos;
            skipSpaces();
            s.valueStart = pos;
            if (!skipValue(0))
                return false;
            s.valueEnd = pos;
            s.path = table;
            s.path.insert(s.path.end(), key.begin(), key.end());
        }
        if (!endLine())
            return false;
        s.end = pos;
        out.push_back(std::move(s));
    }
    return true;
}

std::string TomlLexer::stringAt(std::size_t quote)
{
    // Moves the shared cursor, so this must not be called in the middle of another read.
    pos = quote;
    std::string decoded;
    if (!readString(&decoded))
        return {};
    return decoded;
}

// Appends to `parts` and leaves `pos` at the first byte after the key that is no space or tab,
// where callers test for '=' or ']'.
bool TomlLexer::readKey(std::vector<std::string>& parts)
{
    for (;;)
    {
        skipSpaces();
        std::string part;
        if (!atEnd() && (text[pos] == '"' || text[pos] == '\''))
        {
            if (!readString(&part))
                return false;
        }
        else if (!atEnd() && isBareKeyByte(text[pos]))
        {
            while (!atEnd() && isBareKeyByte(text[pos]))
                part += text[pos++];
        }
        else
        {
            return fail("a key is missing");
        }
        parts.push_back(std::move(part));
        skipSpaces();
        if (atEnd() || text[pos] != '.')
            return true;
        ++pos;
    }
}

// Needs `pos` on the opening quote. A null `decoded` only skips the string, yet its escapes are
// checked all the same.
bool TomlLexer::readString(std::string* decoded)
{
    const char quote = text[pos];
    ++pos;
    while (!atEnd())
    {
        const char c = text[pos];
        if (c == quote)
        {
            ++pos;
            return true;
        }
        if (c == '\n' || c == '\r')
            break;
        if (c == '\\' && quote == '"')
        {
            ++pos;
            if (!readEscape(decoded))
                return false;
            continue;
        }
        if (decoded != nullptr)
            *decoded += c;
        ++pos;
    }
    return fail("a string is not closed on its line");
}

bool TomlLexer::readEscape(std::string* decoded)
{
    if (atEnd() || text[pos] == '\n' || text[pos] == '\r')
        return fail("a string is not closed on its line");
    char plain = 0;
    std::uint32_t codePoint = 0;
    switch (text[pos])
    {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case 'b': plain = '\b'; break;
        case 'e': plain = 27; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u':
            ++pos;
            if (!readHex(4, "a \\u escape is cut short", codePoint))
                return false;
            break;
        case 'U':
            ++pos;
            if (!readHex(8, "a \\U escape is cut short", codePoint))
                return false;
            break;
        case 'x':
            ++pos;
            if (!readHex(2, "a \\x escape is cut short", codePoint))
                return false;
            break;
        default:
            return fail("a string holds an unknown escape");
    }
    if (plain != 0)
    {
        ++pos;
        if (decoded != nullptr)
            *decoded += plain;
    }
    else if (decoded != nullptr)
    {
        textedit::appendUtf8(*decoded, codePoint);
    }
    return true;
}

bool TomlLexer::readHex(int digits, const char* reason, std::uint32_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i)
    {
        const int digit = atEnd() ? -1 : textedit::hexValue(text[pos]);
        if (digit < 0)
            return fail(reason);
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++pos;
    }
    return true;
}

bool TomlLexer::skipValue(int depth)
{
    if (depth > maxDepth)
        return fail("it nests too deep");
    if (atEnd())
        return fail("a value is missing");
    // Tested before the single quote characters, since """ would otherwise read as an empty string
    // followed by a stray quote.
    const std::string_view ahead = text.substr(pos, 3);
    if (ahead == "\"\"\"" || ahead == "'''")
        return skipMultiLine();
    switch (text[pos])
    {
        case '"':
        case '\'':
            return readString(nullptr);
        case '[':
            return skipArray(depth);
        case '{':
            return skipInlineTable(depth);
        default:
            return skipBare();
    }
}

bool TomlLexer::skipMultiLine()
{
    const char quote = text[pos];
    const std::string_view fence = text.substr(pos, 3);
    pos += 3;
    while (!atEnd())
    {
        if (quote == '"' && text[pos] == '\\')
        {
            // Steps over the escaped byte too, so that \" cannot start the closing fence. With the
            // backslash last in the text this lands one past the end.
            pos += 2;
            continue;
        }
        if (text.substr(pos, 3) == fence)
        {
            pos += 3;
            // Up to two quotes may sit right before the fence: of a run of five, the first three
            // match above and the other two are taken here. A sixth is left over, and the caller
            // refuses it.
            for (int extra = 0; extra < 2 && !atEnd() && text[pos] == quote; ++extra)
                ++pos;
            return true;
        }
        ++pos;
    }
    // Brings `pos` back from a step past the end before `fail` counts lines up to it.
    pos = text.size();
    return fail("a multi-line string is not closed");
}

bool TomlLexer::skipArray(int depth)
{
    ++pos;
    for (;;)
    {
        skipFiller();
        if (!atEnd() && text[pos] == ']')
        {
            ++pos;
            return true;
        }
        // A ] after a comma ends the array at the top of the loop, so [1, ] passes; [,] fails here
        // because no value starts at the comma.
        if (!skipValue(depth + 1))
            return false;
        skipFiller();
        if (!atEnd() && text[pos] == ',')
        {
            ++pos;
            continue;
        }
        if (!atEnd() && text[pos] == ']')
        {
            ++pos;
            return true;
        }
        return fail("an array is not closed");
    }
}

bool TomlLexer::skipInlineTable(int depth)
{
    ++pos;
    for (;;)
    {
        skipFiller();
        if (!atEnd() && text[pos] == '}')
        {
            ++pos;
            return true;
        }
        std::vector<std::string> key;
        if (!readKey(key))
            return false;
        if (atEnd() || text[pos] != '=')
            return fail("a '=' is missing");
        ++pos;
        skipSpaces();
        if (!skipValue(depth + 1))
            return false;
        skipFiller();
        if (!atEnd() && text[pos] == ',')
        {
            ++pos;
            continue;
        }
        if (!atEnd() && text[pos] == '}')
        {
            ++pos;
            return true;
        }
        return fail("an inline table is not closed");
    }
}

bool TomlLexer::skipBare()
{
    const std::size_t begin = pos;
    while (!atEnd())
    {
        const char c = text[pos];
        if (c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
            break;
        if (c == ' ')
        {
            // A date and a time may be parted by one space: 1979-05-27 07:32:00.
            const bool dateTime = pos - begin == 10 && pos + 1 < text.size() && text[pos + 1] >= '0' && text[pos + 1] <= '9';
            if (!dateTime)
                break;
        }
        if (c == '"' || c == '\'' || c == '=' || c == '[' || c == '{')
            return fail("a value is not TOML");
        ++pos;
    }
    // Nothing was consumed, as when the line ends or a comment starts right after the '='.
    if (pos == begin)
        return fail("a value is missing");
    return true;
}

} // namespace orvello::mcpclients
