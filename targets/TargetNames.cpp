/*
 * Turns target keys and own-target numbers into English display text, and strips an older mark
 * from stored names. Key lookup walks a constant table and falls back to the key itself, so an
 * unknown key still yields text; the own target's name joins that lookup with two numbers rounded
 * to tenths. No state is kept between calls.
 */
#include "targets/TargetNames.h"

#include <array>
#include <cmath>
#include <utility>

namespace orvello::vantrel {

namespace {

// Keys are unique but names are not: "maxClean" and "curve4Clean" both read "Clean", so a name
// cannot be turned back into a key. Adding a row means raising the size as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kNames{{
    {"allStreaming", "All streaming"},
    {"cdDynamic", "CD Dynamic"},
    {"club", "Club / DJ"},
    {"lp", "Vinyl (LP)"},
    {"maxClean", "Clean"},
    {"maxDense", "Dense"},
    {"maxExtreme", "Extreme"},
    {"maxNuke", "Nuke"},
    {"curveClean", "Clean 2"},
    {"curveDense", "Dense 2"},
    {"curveExtreme", "Extreme 2"},
    {"curveNuke", "Nuke 2"},
    {"curve4Clean", "Clean"},
    {"curve4Dense", "Dense"},
    {"curve4Extreme", "Extreme"},
    {"cd", "CD"},
    {"own", "Own"},
    {"spotify", "Spotify"},
    {"spotifyLoud", "Spotify Loud"},
    {"appleMusic", "Apple Music"},
    {"youtube", "YouTube"},
    {"youtubeMusic", "YouTube Music"},
    {"amazon", "Amazon Music"},
    {"tidal", "Tidal"},
    {"deezer", "Deezer"},
    {"soundcloud", "SoundCloud"},
}};

/** A number to a tenth, with the minus sign U+2212 and no sign when it rounds to zero. */
std::string tenths(double v)
{
    // Rounding comes before the sign is chosen: -0.04 gives n = 0 and prints "0", while -14.25
    // gives 143 and prints "−14.3".
    const double n = std::round(std::fabs(v) * 10.0);
    std::string text;
    if (v < 0 && n != 0)
        text = "\u2212";
    const auto whole = static_cast<long long>(n / 10.0);
    const auto digit = static_cast<long long>(std::fmod(n, 10.0));
    text += std::to_string(whole);
    if (digit != 0)
        text += "." + std::to_string(digit);
    return text;
}

bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string englishTargetName(std::string_view key)
{
    for (const auto& [k, name] : kNames)
        if (k == key)
            return std::string(name);
    return std::string(key);
}

std::string ownTargetName(const TargetNumbers& numbers)
{
    return englishTargetName("own") + " " + tenths(numbers.lufs) + " / " + tenths(numbers.dbtp);
}

std::string withoutRule4Mark(std::string name)
{
    for (const std::string_view marked : {"Clean 4", "Dense 4", "Extreme 4", "Nuke 4"}) {
        std::size_t from = 0;
        while ((from = name.find(marked, from)) != std::string::npos) {
            const std::size_t end = from + marked.size();
            const bool clearBefore = from == 0 || !isAsciiAlnum(name[from - 1]);
            const bool digitAfter = end < name.size() && isDigit(name[end]);
            const bool decimalAfter = end + 1 < name.size() && (name[end] == '.' || name[end] == ',')
                && isDigit(name[end + 1]);
            // Takes out the space and the 4 just before `end`: in "Dense 4", end is 7 and erasing
            // from 5 leaves "Dense".
            if (clearBefore && !digitAfter && !decimalAfter)
                name.erase(end - 2, 2);
            // Steps past this match's start, so a match left in place is not found again forever.
            ++from;
        }
    }
    return name;
}

} // namespace orvello::vantrel
