/*
 * Reads a typed number in one pass over its bytes: spaces and sign are taken off, digits go into a
 * fixed buffer, and the mantissa built from them is divided by a power of ten. Any breach of the
 * format ends the parse with nothing, never with a partial number.
 */
#include "core/text/TypedNumber.h"

#include <cstdint>

namespace korvane::session::text::detail {

std::optional<double> parseTyped(std::string_view text, std::string_view decimal, std::string_view group)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;

    bool negative = false;
    constexpr std::string_view kMinus = "\xE2\x88\x92";
    // These are the UTF-8 bytes of U+2212, which have to be removed together, unlike the one-byte
    // signs.
    if (text.starts_with(kMinus))
    {
        negative = true;
        text.remove_prefix(kMinus.size());
    }
    else if (text.front() == '-' || text.front() == '+')
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;

    char stored[32];
    std::size_t storedCount = 0;
    std::size_t fractionDigits = 0;
    bool seenDigit = false;
    bool seenMark = false;
    std::size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
        {
            seenDigit = true;
            // Zeros ahead of the first other digit are dropped before the mark but kept after it:
            // "007" stores 7, and "0.05" stores 0 and 5.
            if (seenMark || c != '0' || storedCount > 0)
            {
                if (storedCount == sizeof stored)
                    return std::nullopt;
                stored[storedCount++] = c;
            }
            if (seenMark)
                ++fractionDigits;
            ++i;
            continue;
        }
        // The language's own mark is tried first and may be longer than one byte. With decimal ","
        // and group ".", "1,5" is read as 1.5 and "1.5" is refused.
        std::size_t markLength = 0;
        if (!decimal.empty() && text.substr(i).starts_with(decimal))
            markLength = decimal.size();
        else if (c == '.' && group != ".")
            markLength = 1;
        else if (c == ',' && group != ",")
            markLength = 1;
        if (markLength == 0 || seenMark)
            return std::nullopt;
        seenMark = true;
        i += markLength;
    }
    // "5." and ".5" both pass, while a mark alone has no digit and fails.
    if (!seenDigit || fractionDigits > 9)
        return std::nullopt;

    std::size_t first = 0;
    while (first < storedCount && stored[first] == '0')
        ++first;
    if (storedCount - first > 20)
        return std::nullopt;
    std::uint64_t m = 0;
    for (std::size_t k = first; k < storedCount; ++k)
    {
        const std::uint64_t digit = static_cast<std::uint64_t>(stored[k] - '0');
        // Testing before multiplying keeps the sum from wrapping around.
        if (m > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        m = m * 10 + digit;
    }
    // Integers up to 2^53 are exact in a double, as are the powers of ten used here, so the
    // division is the one step that rounds: "-1,25" becomes 125 / 100, then -1.25.
    if (m > (std::uint64_t{1} << 53))
        return std::nullopt;

    double scale = 1.0;
    for (std::size_t k = 0; k < fractionDigits; ++k)
        scale *= 10.0;
    const double magnitude = static_cast<double>(m) / scale;
    return negative ? -magnitude : magnitude;
}

} // namespace korvane::session::text::detail
