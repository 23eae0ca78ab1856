/*
 * Cuts a file into lines as views on the caller's bytes and copies only the keys and texts it
 * keeps. An unindented line selects or closes the current block, and an indented one goes into
 * that block once quoted() has accepted its text.
 */
#include "meter/i18n/WordsFile.h"

namespace orvello::i18n
{

namespace
{

bool isBlank (char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed (std::string_view line)
{
    while (! line.empty() && isBlank (line.front()))
        line.remove_prefix (1);

    while (! line.empty() && (isBlank (line.back()) || line.back() == '\r'))
        line.remove_suffix (1);

    return line;
}

std::string_view withoutLeadingBlanks (std::string_view text)
{
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);

    return text;
}

} // namespace

bool WordsFile::quoted (std::string_view rest, std::string& text)
{
    if (rest.size() < 2 || rest.front() != '"')
        return false;

    size_t i = 1;
    bool closed = false;

    // A backslash takes the next character with it, so \" adds a quote without closing the text,
    // and \n adds a line feed.
    while (i < rest.size())
    {
        const char c = rest[i++];

        if (c == '"')
        {
            closed = true;
            break;
        }

        if (c == '\\' && i < rest.size())
        {
            const char escaped = rest[i++];
            text.push_back (escaped == 'n' ? '\n' : escaped);
            continue;
        }

        text.push_back (c);
    }

    if (! closed)
        return false;

    for (; i < rest.size(); ++i)
    {
        const char c = rest[i];

        if (isBlank (c))
            continue;

        if (c == '#')
            return true;

        // Carriage returns may stand only at the very end (a CR LF line end).
        for (size_t j = i; j < rest.size(); ++j)
            if (rest[j] != '\r')
                return false;

        return true;
    }

    return true;
}

WordsFile::Blocks WordsFile::parse (std::string_view file)
{
    Blocks blocks;
    Block* open = nullptr;

    while (! file.empty())
    {
        const auto end = file.find ('\n');
        const auto line = file.substr (0, end);
        // A last line without a line feed uses up the rest of the file, which ends the loop.
        file.remove_prefix (end == std::string_view::npos ? file.size() : end + 1);

        if (line.empty())
            continue;

        const auto content = trimmed (line);

        if (content.empty() || content.front() == '#')
            continue;

        // The first colon splits the line, so a quoted text such as "Output:" may hold colons of
        // its own.
        const auto colon = content.find (':');

        if (colon == std::string_view::npos || colon == 0)
            continue;

        const auto key = content.substr (0, colon);
        const auto rest = withoutLeadingBlanks (content.substr (colon + 1));

        // The untrimmed line is tested, since trimming removed the indentation. A header with
        // anything after its colon closes the block, and the entries below it are dropped. The
        // pointer stays valid as blocks grows, because map nodes do not move.
        if (! isBlank (line.front()))
        {
            open = rest.empty() ? &blocks[std::string (key)] : nullptr;
            continue;
        }

        if (open == nullptr)
            continue;

        // Made anew for each entry, as quoted() appends and may leave a partial text.
        std::string text;

        if (quoted (rest, text))
            (*open)[std::string (key)] = std::move (text);
    }

    return blocks;
}

} // namespace orvello::i18n
