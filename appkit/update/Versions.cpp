/*
 * Reads versions of three numbers and compares them. Both parsers rest on parseNumbers:
 * parseVersion allows one leading v and leading zeros, parseStrictVersion allows neither and
 * refuses 0.0.0. queryVersion does its own lenient reading and gives a text for any input.
 */
#include "appkit/update/Versions.h"

namespace korvane::appkit::update
{

namespace
{

bool isDigit (char c) { return c >= '0' && c <= '9'; }

std::optional<Version> parseNumbers (std::string_view text, bool strict)
{
    Version version {};
    size_t i = 0;

    for (size_t part = 0; part < 3; ++part)
    {
        if (part > 0)
        {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;

            ++i;
        }

        const size_t start = i;
        long value = 0;

        // Takes up to seven digits, one more than allowed, so a long run is seen as too long
        // before value can overflow.
        while (i < text.size() && isDigit (text[i]) && i - start < 7)
            value = value * 10 + (text[i++] - '0');

        const size_t digits = i - start;

        if (digits == 0 || digits > 6 || (strict && digits > 1 && text[start] == '0'))
            return std::nullopt;

        version[part] = value;
    }

    if (i != text.size())
        return std::nullopt;

    return version;
}

} // namespace

std::optional<Version> parseVersion (std::string_view text)
{
    if (! text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix (1);

    return parseNumbers (text, false);
}

std::optional<Version> parseStrictVersion (std::string_view text)
{
    const auto version = parseNumbers (text, true);

    if (! version || *version == Version {})
        return std::nullopt;

    return version;
}

// Reads as far as it can and leaves the rest at 0: "1.4-beta" gives "1.4.0".
std::string queryVersion (std::string_view text)
{
    if (! text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix (1);

    Version version {};
    size_t part = 0;
    size_t digits = 0;

    for (const char c : text)
    {
        if (c == '.')
        {
            // Stops at a third dot, which also keeps part within the three numbers.
            if (++part == 3)
                break;

            digits = 0;
            continue;
        }

        if (! isDigit (c))
            break;

        if (++digits > 6)
        {
            // One number with seven digits voids the whole version and gives "0.0.0".
            version = {};
            break;
        }

        version[part] = version[part] * 10 + (c - '0');
    }

    return std::to_string (version[0]) + "." + std::to_string (version[1]) + "." + std::to_string (version[2]);
}

bool isNewer (std::string_view current, std::string_view candidate)
{
    const auto next = parseVersion (candidate);

    if (! next || *next == Version {})
        return false;

    const auto running = parseVersion (current);
    // An unreadable current version counts as older than any usable candidate.
    return ! running || *next > *running;
}

} // namespace korvane::appkit::update
