/*
 * Turns target keys and measured numbers into the colours and texts the desk shows. The functions
 * hold no state: a colour is found by a chain of tests in which the first match wins, and a text
 * is built from the phrasebook or from a rounded number. Readings that are not finite are caught
 * before any formatting. The other names and numbers share one minus sign and one set of phrases,
 * so that texts built in different places agree.
 */
#include "vantrel/app/panels/TargetLook.h"

#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/desk/Desk.h"

#include <cmath>
#include <utility>

namespace orvello::vantrel
{
namespace
{

// i must be 0 to 3, from the mildest mode to the loudest; there is no range check, so callers test
// the answer of indexIn first.
juce::Colour byEarInk(int i)
{
    static constexpr std::array<std::uint32_t, 4> scale{desk::kGreen, desk::kYellow, desk::kOrange, desk::kRed};
    return juce::Colour(scale[static_cast<size_t>(i)]);
}

// Answers the position of key, or -1 when it is absent. The position doubles as the step of the
// loudness scale, so the order of each key list matters.
int indexIn(std::array<std::string_view, 4> const& keys, std::string_view key)
{
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return static_cast<int>(i);
    return -1;
}

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

bool endsWithWarm(std::string const& name)
{
    static constexpr std::string_view warm = " Warm";
    // The suffix is five characters long, so the size test asks for at least one character before
    // it: "LP Warm" passes, " Warm" alone does not.
    return name.size() > 5 && name.ends_with(warm);
}

} // namespace

juce::String minusSign() { return juce::String::charToString(juce::juce_wchar{0x2212}); }

juce::Colour targetInk(std::string_view key)
{
    if (auto i = indexIn({"maxClean", "maxDense", "maxExtreme", "maxNuke"}, key); i >= 0)
        return byEarInk(i);
    // The same four steps as above, moved 30 percent towards black here and 40 percent towards
    // white below, so a mode keeps its hue across the three families.
    if (auto i = indexIn({"curve4Clean", "curve4Dense", "curve4Extreme", "curve4Nuke"}, key); i >= 0)
        return byEarInk(i).interpolatedWith(juce::Colours::black, 0.3f);
    if (auto i = indexIn({"curveClean", "curveDense", "curveExtreme", "curveNuke"}, key); i >= 0)
        return byEarInk(i).interpolatedWith(juce::Colours::white, 0.4f);

    static constexpr std::array<std::pair<std::string_view, size_t>, 10> fixed{{{"allStreaming", 0},
                                                                                 {"appleMusic", 1},
                                                                                 {"deezer", 2},
                                                                                 {"spotifyLoud", 3},
                                                                                 {"youtubeMusic", 4},
                                                                                 {"lp", 5},
                                                                                 {"cdDynamic", 6},
                                                                                 {"cd", 7},
                                                                                 {"bandcamp", 8},
                                                                                 {"club", 9}}};
    for (auto const& [k, index] : fixed)
        if (k == key)
            return juce::Colour(kTargetInks[index]);

    // Unsigned arithmetic wraps without harm, and the cast keeps bytes above 127 the same whether
    // char is signed or not. "ab" gives 97 * 31 + 98 = 3105, and 3105 % 12 = 9 picks entry 9. A
    // hashed key can share an entry with a key of the list above.
    std::uint64_t h = 0;
    for (char c : key)
        h = h * 31u + static_cast<unsigned char>(c);
    return juce::Colour(kTargetInks[static_cast<size_t>(h % kTargetInks.size())]);
}

juce::String shownTargetName(std::string const& key, std::string const& englishName)
{
    if (key == "own")
    {
        auto words = phrase("targetOwn");
        // Skips the three bytes of "Own" and keeps the rest with its leading space, so "Own -14"
        // becomes the translated word followed by " -14".
        if (englishName.starts_with("Own"))
            words += juce::String::fromUTF8(englishName.c_str() + 3);
        return words;
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> own{
        {{"lp", "targetLp"}, {"club", "targetClub"}, {"allStreaming", "targetAllStreaming"}}};
    // " Warm" is appended as it stands, without a phrasebook lookup.
    for (auto const& [k, phraseKey] : own)
        if (k == key)
            return phrase(phraseKey) + (endsWithWarm(englishName) ? " Warm" : "");
    return juce::String::fromUTF8(englishName.c_str());
}

juce::String preciseName(juce::String const& name, bool precise)
{
    if (!precise)
        return name;
    return name + " (" + phrase("precise") + ")";
}

juce::String readingText(double v)
{
    if (!std::isfinite(v))
        return juce::String::charToString(juce::juce_wchar{0x2014});
    // The sign is dropped here and put back below, so that U+2212 replaces the hyphen: -14.26
    // gives "14.3" with the minus sign before it.
    auto const magnitude = juce::String(std::fabs(v), 1);
    return v < -0.05 ? minusSign() + magnitude : magnitude;
}

juce::Colour loudnessInk(double v)
{
    // The tests run from quiet to loud and each relies on the earlier ones having failed: -14 is
    // green, -11 yellow, -10 orange and -9 red. NaN fails every comparison and so falls through to
    // the last line.
    if (v <= -19.5)
        return juce::Colour(kBandBlue);
    if (v <= -11.5)
        return juce::Colour(desk::kGreen);
    if (v <= -10.5)
        return juce::Colour(desk::kYellow);
    if (v <= -9.5)
        return juce::Colour(desk::kOrange);
    return juce::Colour(desk::kRed);
}

juce::Colour ceilingInk(double v)
{
    // The limits lie 0.05 above the whole numbers, so a peak of -1.96 still counts as -2 and one
    // of -0.96 as -1.
    if (v <= -1.95)
        return juce::Colour(kBandBlue);
    if (v <= -0.95)
        return juce::Colour(desk::kGreen);
    return juce::Colour(desk::kRed);
}

juce::String ownNumberText(double v)
{
    if (!std::isfinite(v))
        return juce::String::charToString(juce::juce_wchar{0x2014});
    // Works in whole tenths, so the test for a decimal is exact: -14.5 gives 145 and keeps its
    // decimal, -13.96 gives 140 and reads as 14 with a minus. -0.04 gives 0, which is shown
    // without a sign.
    auto const n = static_cast<long long>(std::round(std::fabs(v) * 10.0));
    auto words = n % 10 != 0 ? juce::String(static_cast<double>(n) / 10.0, 1) : juce::String(n / 10);
    return v < 0 && n != 0 ? minusSign() + words : words;
}

} // namespace orvello::vantrel
