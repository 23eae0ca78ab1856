#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/** How the desk names and colours targets and their readings; every view that shows a target or
    a master's readings goes through these, so that a target looks the same everywhere. */
namespace orvello::vantrel
{

/** The twelve target inks (ARGB). Some keys own an entry; the others take one by a hash. */
inline constexpr std::array<std::uint32_t, 12> kTargetInks{0xff9ec1ef, 0xff6fd6e8, 0xffb48cff, 0xffff8fc7,
                                                           0xffc8e86b, 0xfff2c48d, 0xff7fe0c4, 0xffff9f80,
                                                           0xff8fa8ff, 0xffe6a3ff, 0xffc9b18a, 0xff5fb8ff};

/** The blue of the reading bands: quieter or lower than any grade. */
inline constexpr std::uint32_t kBandBlue = 0xff7aa7ff;

/** The colour of a target key: the loudness modes take the four-step scale (darkened for the
    rule-4 modes, lightened for the curve modes), a few keys own an entry of kTargetInks, and every
    other key (the empty one too) the entry of its byte hash. */
juce::Colour targetInk(std::string_view key);

/** The name shown for a target: the desk's own words for "own", "lp", "club" and
    "allStreaming" (with the own numbers or " Warm" kept from the English name), the English name
    for every other key. */
juce::String shownTargetName(std::string const& key, std::string const& englishName);

/** The name, followed by " (precise)" in the current language when precise is set. */
juce::String preciseName(juce::String const& name, bool precise);

/** A reading with one decimal of its magnitude and the minus sign U+2212 when below -0.05, so
    -0.04 reads "0.0"; a reading that is not a finite number reads "—". */
juce::String readingText(double v);

/** The band of an integrated loudness: blue to -19.5, green to -11.5, yellow to -10.5, orange to
    -9.5, red above (and for NaN). */
juce::Colour loudnessInk(double v);

/** The band of a true peak: blue to -1.95, green to -0.95, red above (and for NaN). */
juce::Colour ceilingInk(double v);

/** An own number to a tenth, the decimal left out when it is whole: "−14", "−14.5", "−0.3".
    The pills snap the numbers first (TargetMenu::onGrid); a number that is not finite reads "—". */
juce::String ownNumberText(double v);

/** The minus sign U+2212 as a text. */
juce::String minusSign();

} // namespace orvello::vantrel
