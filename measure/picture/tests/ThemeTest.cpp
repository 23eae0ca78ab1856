#include "measure/picture/EmbeddedFonts.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

const juce::String kMinus = juce::String::charToString (0x2212);

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (ThemeMinusSigns, ReplacesOnlyHyphensThatStartNumbers)
{
    const std::pair<const char*, juce::String> cases[] = {
        { "-14.0", kMinus + "14.0" },
        { "-.5", kMinus + ".5" },
        { "-", "-" },
        { "-a", "-a" },
        { "-.", "-." },
        { "a-1", "a-1" },
        { "\xc3\xa9-1", utf8 ("\xc3\xa9-1") },       // after an accented letter
        { "3-4", "3-4" },                             // a range
        { "(-3)", "(" + kMinus + "3)" },
        { "TP -1.0", "TP " + kMinus + "1.0" },
        { "--5", "-" + kMinus + "5" },
        { "\xc3\x97-2", utf8 ("\xc3\x97") + kMinus + "2" }, // the multiplication sign is no letter
        { "\xce\xb1-2", utf8 ("\xce\xb1-2") },       // Greek alpha is a letter
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (theme::withMinusSigns (input), expected) << input;
}

TEST (ThemeMinusSigns, MalformedUtf8BecomesReplacementCharacters)
{
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (theme::withMinusSigns ("\x80-1"), replacement + kMinus + "1");
    EXPECT_EQ (theme::withMinusSigns ("\xc3-1"), replacement + kMinus + "1"); // missing continuation
    EXPECT_EQ (theme::withMinusSigns ("\xc0\xaf"), replacement);              // overlong
    EXPECT_EQ (theme::withMinusSigns ("\xf4\x90\x80\x80"), replacement);      // beyond U+10FFFF
}

TEST (Theme, FontsUseTheEmbeddedTypefaceAndTracking)
{
    ASSERT_FALSE (EmbeddedFonts::regular().empty());
    ASSERT_FALSE (EmbeddedFonts::bold().empty());

    const auto plain = theme::font (13.0f, 0);
    const auto bold = theme::font (20.0f, 1);
    EXPECT_EQ (plain.getTypefaceName(), "Inter");
    EXPECT_FLOAT_EQ (plain.getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (bold.getHeight(), 20.0f);
    EXPECT_TRUE (bold.getTypefacePtr()->getStyle().containsIgnoreCase ("bold"));
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);

    theme::fontTracking() = 0.015f;
    EXPECT_FLOAT_EQ (theme::font (13.0f, 0).getExtraKerningFactor(), 0.015f);
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);
    theme::fontTracking() = 0.0f;
}

TEST (Theme, TextBoundsCountSpacesAndAreEmptyForNoText)
{
    const auto font = theme::font (13.0f, 0);
    EXPECT_FLOAT_EQ (theme::textBounds (font, "").getWidth(), 0.0f);
    const auto word = theme::textBounds (font, "LUFS").getWidth();
    EXPECT_GT (word, 10.0f);
    EXPECT_GT (theme::textBounds (font, "LUFS  ").getWidth(), word + 2.0f);
}

TEST (Theme, ToneColours)
{
    EXPECT_EQ (toneColours (0).ink, juce::Colour (0xff7be29a));
    EXPECT_EQ (toneColours (1).fill, juce::Colour (0x29f0aa32));
    EXPECT_EQ (toneColours (2).edge, juce::Colour (0x66508cdc));
    EXPECT_EQ (toneColours (3).ink, juce::Colours::transparentBlack);
    EXPECT_EQ (toneColours (-1).fill, juce::Colours::transparentBlack);
}

} // namespace
} // namespace orvello::meter
