#include "aiclients/JsonReader.h"

#include "aiclients/TextEditing.h"

namespace orvello::mcpclients
{

namespace
{
constexpr int maxDepth = 256;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

JsonReader::JsonReader(std::string_view t) : text(t) {}

bool JsonReader::fail(const char* reason)
{
    if (problem.empty())
        problem = textedit::withLine(reason, text, pos);
    return false;
}

void JsonReader::skipWhitespace()
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
        ++pos;
}

bool JsonReader::readDocument(ObjectSpan& top)
{
    pos = textedit::byteOrderMarkLength(text);
    skipWhitespace();
    if (pos >= text.size() || text[pos] != '{')
        return fail("it is not a JSON object");
    if (!readObject(0, &top))
        return false;
    skipWhitespace();
    if (pos < text.size())
        return fail("text follows the JSON object");
    return true;
}

bool JsonReader::readObjectAt(std::size_t open, ObjectSpan& span)
{
    pos = open;
    span = {};
    return readObject(0, &span);
}

std::string JsonReader::stringAt(std::size_t quote)
{
    pos = quote;
    std::string decoded;
    if (pos >= text.size() || text[pos] != '"')
        return {};
    ++pos;
    if (!readString(&decoded))
        return {};
    return decoded;
}

bool JsonReader::readObject(int depth, ObjectSpan* record)
{
    if (depth > maxDepth)
        return fail("it nests too deep");
    if (record != nullptr)
        record->open = pos;
    ++pos;
    skipWhitespace();
    if (pos < text.size() && text[pos] == '}')
    {
        if (record != nullptr)
            record->close = pos;
        ++pos;
        return true;
    }
    for (;;)
    {
        MemberSpan member;
        member.start = pos;
        if (pos >= text.size() || text[pos] != '"')
            return fail("a key is not a string");
        ++pos;
        if (!readString(record != nullptr ? &member.key : nullptr))
            return false;
        skipWhitespace();
        if (pos >= text.size() || text[pos] != ':')
            return fail("a ':' is missing");
        ++pos;
        skipWhitespace();
        member.valueStart = pos;
        if (!readValue(depth + 1))
            return false;
        member.valueEnd = pos;
        if (record != nullptr)
            record->members.push_back(std::move(member));
        skipWhitespace();
        if (pos < text.size() && text[pos] == '}')
        {
            if (record != nullptr)
                record->close = pos;
            ++pos;
            return true;
        }
        if (pos >= text.size() || text[pos] != ',')
            return fail("a ',' or '}' is missing");
        ++pos;
        skipWhitespace();
    }
}

bool JsonReader::readArray(int depth)
{
    if (depth > maxDepth)
        return fail("it nests too deep");
    ++pos;
    skipWhitespace();
    if (pos < text.size() && text[pos] == ']')
    {
        ++pos;
        return true;
    }
    for (;;)
    {
        if (!readValue(depth + 1))
            return false;
        skipWhitespace();
        if (pos < text.size() && text[pos] == ']')
        {
            ++pos;
            return true;
        }
        if (pos >= text.size() || text[pos] != ',')
            return fail("a ',' or ']' is missing");
        ++pos;
        skipWhitespace();
    }
}

bool JsonReader::readValue(int depth)
{
    if (pos >= text.size())
        return fail("a value is missing");
    switch (text[pos])
    {
        case '"':
            ++pos;
            return readString(nullptr);
        case '{':
            return readObject(depth, nullptr);
        case '[':
            return readArray(depth);
        case 't':
        case 'f':
        case 'n':
            return readWord();
        default:
            return readNumber();
    }
}

bool JsonReader::readWord()
{
    for (std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")})
    {
        if (word[0] == text[pos])
        {
            if (text.substr(pos, word.size()) != word)
                return fail("an unknown word");
            pos += word.size();
            return true;
        }
    }
    return fail("an unknown word");
}

bool JsonReader::readNumber()
{
    if (text[pos] == '-')
        ++pos;
    if (pos < text.size() && text[pos] == '0')
        ++pos;
    else if (pos < text.size() && isDigit(text[pos]))
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
    else
        return fail("a value is not JSON");
    if (pos < text.size() && text[pos] == '.')
    {
        ++pos;
        if (pos >= text.size() || !isDigit(text[pos]))
            return fail("a number is cut short");
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        if (pos >= text.size() || !isDigit(text[pos]))
            return fail("a number is cut short");
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
    }
    return true;
}

bool JsonReader::readHex4(unsigned& value)
{
    if (text.size() - pos < 4)
        return fail("a \\u escape is cut short");
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = textedit::hexValue(text[pos + static_cast<std::size_t>(i)]);
        if (digit < 0)
            return fail("a \\u escape is cut short");
        value = value * 16 + static_cast<unsigned>(digit);
    }
    pos += 4;
    return true;
}

bool JsonReader::readString(std::string* decoded)
{
    while (pos < text.size())
    {
        const char c = text[pos];
        if (c == '"')
        {
            ++pos;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20)
            return fail("a string holds a control character");
        if (c != '\\')
        {
            if (decoded != nullptr)
                *decoded += c;
            ++pos;
            continue;
        }
        if (pos + 1 >= text.size())
            return fail("a string is not closed");
        ++pos;
        const char escape = text[pos];
        char plain = 0;
        switch (escape)
        {
            case '"': plain = '"'; break;
            case '/': plain = '/'; break;
            case '\\': plain = '\\'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': break;
            default: return fail("a string holds an unknown escape");
        }
        ++pos;
        if (escape != 'u')
        {
            if (decoded != nullptr)
                *decoded += plain;
            continue;
        }
        unsigned high = 0;
        if (!readHex4(high))
            return false;
        std::uint32_t codePoint = high;
        if (high >= 0xD800 && high <= 0xDBFF && text.substr(pos, 2) == "\\u")
        {
            pos += 2;
            unsigned low = 0;
            if (!readHex4(low))
                return false;
            // The second half's range is taken on trust, as written.
            codePoint = high * 1024 + low - 56613888u;
        }
        if (decoded != nullptr)
            textedit::appendUtf8(*decoded, codePoint);
    }
    return fail("a string is not closed");
}

} // namespace orvello::mcpclients
