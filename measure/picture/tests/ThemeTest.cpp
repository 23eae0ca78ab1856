/*
 * Tests the theme's text handling and colours: the minus sign put in place of hyphens, the
 * embedded fonts, text widths and the tone colours. Strings and font properties are compared
 * directly. For the sharp sign, drawn renders text into small images, and inkOf and pixelsApart
 * compare them, which shows which face a glyph really came from. The tracking used by theme::font
 * is shared state, so the test that changes it sets it back.
 */
#include "measure/picture/EmbeddedFonts.h"
#include "measure/picture/FaceWithSigns.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvello::meter
{
namespace
{

const juce::String kMinus = juce::String::charToString (0x2212);

// JUCE's plain constructor from const char* is meant for ASCII only, so texts with other
// characters go through here.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

TEST (ThemeMinusSigns, ReplacesOnlyHyphensThatStartNumbers)
{
    // A hyphen becomes a minus if a digit, or a point and a digit, follows and no letter or digit
    // comes before it. In --5 the first hyphen is followed by another hyphen and stays, while the
    // second is replaced.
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
    // The replacement character is no letter, so the hyphen after it still becomes a minus.
    EXPECT_EQ (theme::withMinusSigns ("\x80-1"), replacement + kMinus + "1");
    // The broken sequence must not swallow the hyphen that stands where its second byte should be.
    EXPECT_EQ (theme::withMinusSigns ("\xc3-1"), replacement + kMinus + "1"); // missing continuation
    EXPECT_EQ (theme::withMinusSigns ("\xc0\xaf"), replacement);              // overlong
    // The four bytes together give one replacement character, not four.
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

    // Tracking is read when a font is made: the new font has it, while the earlier plain font
    // keeps 0.
    theme::fontTracking() = 0.015f;
    EXPECT_FLOAT_EQ (theme::font (13.0f, 0).getExtraKerningFactor(), 0.015f);
    EXPECT_FLOAT_EQ (plain.getExtraKerningFactor(), 0.0f);
    // Set back for the tests that run later in the same process. The checks above don't stop the
    // test on failure, so this line is still reached.
    theme::fontTracking() = 0.0f;
}

// The text drawn white on black at a baseline, in an image of its own.
juce::Image drawn (const juce::Font& font, const juce::String& text)
{
    // The image is cleared to black, and its size leaves room for a 40 px glyph on the baseline at
    // y = 60.
    juce::Image image (juce::Image::RGB, 160, 80, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawSingleLineText (text, 10, 60);
    return image;
}

// White on black is grey, so one channel is enough. The sum stays below 160 × 80 × 255 = 3,264,000
// and fits an int.
int inkOf (const juce::Image& image)
{
    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt (x, y).getGreen();
    return ink;
}

// Differences of up to 8 in 255 count as equal, which allows for slight changes in the smoothing
// of edges. Both images must have the same size, as the first one sets the range.
int pixelsApart (const juce::Image& a, const juce::Image& b)
{
    int apart = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (std::abs (a.getPixelAt (x, y).getGreen() - b.getPixelAt (x, y).getGreen()) > 8)
                ++apart;
    return apart;
}

TEST (Theme, TheSharpOfNoteNamesIsDrawnFromTheSignsFaceNotAsABox)
{
    ASSERT_FALSE (EmbeddedFonts::signs().empty()) << "the build embeds DejaVu Sans";
    ASSERT_FALSE (EmbeddedFonts::signsBold().empty());
    const juce::juce_wchar sharp = 0x266f;
    const auto sharpText = juce::String::charToString (sharp);
    // Only the signs face is made again here: fonts of one name and size share the renderer's
    // glyph cache, so a second Inter in the process would draw from the first one's glyphs.
    const auto bareSigns = juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::signs().data(), EmbeddedFonts::signs().size());

    for (const int style : { 0, 1 })
    {
        SCOPED_TRACE (style == 0 ? "regular" : "bold");
        auto* face = dynamic_cast<theme::FaceWithSigns*> (theme::embeddedTypeface (style).get());
        ASSERT_NE (face, nullptr);
        EXPECT_TRUE (face->fromSigns (sharp));
        EXPECT_TRUE (face->draws (sharp));
        // The signs face is only a fallback: letters, digits, the space, the minus and the dash
        // must come from the main face, although DejaVu Sans has them as well.
        for (const juce::juce_wchar c : std::initializer_list<juce::juce_wchar> { 'C', 'i', 's', '2', ' ', 0x2212, 0x2014 })
            EXPECT_FALSE (face->fromSigns (c)) << "U+" << juce::String::toHexString ((int) c);
        EXPECT_FALSE (face->draws (0x10fffd)) << "a character no face has keeps the box";
        EXPECT_NEAR (face->signsScale(), 1.0f, 0.1f);
    }

    auto* face = dynamic_cast<theme::FaceWithSigns*> (theme::embeddedTypeface (0).get());
    ASSERT_NE (face, nullptr);
    const auto font = theme::font (40.0f, 0);
    // The sign is drawn at the font's height times signsScale, so the reference needs the same
    // height to match pixel for pixel.
    const auto signsFont = juce::Font (bareSigns).withHeight (40.0f * face->signsScale());
    const auto sharpDrawn = drawn (font, sharpText);
    const auto box = drawn (font, juce::String::charToString (0x10fffd));
    EXPECT_GT (inkOf (sharpDrawn), 0);
    // Ink alone would prove little, since the missing-glyph box has ink too.
    EXPECT_GT (pixelsApart (sharpDrawn, box), 100) << "not the missing-glyph box";
    EXPECT_LE (pixelsApart (sharpDrawn, drawn (signsFont, sharpText)), 4) << "the sign face's own sharp";
    // The width of mixed text is the sum of its parts, each measured in the face that draws it.
    EXPECT_NEAR (font.getStringWidthFloat ("C" + sharpText + "2"),
                 font.getStringWidthFloat ("C") + signsFont.getStringWidthFloat (sharpText) + font.getStringWidthFloat ("2"), 0.01f);
}

TEST (Theme, TextBoundsCountSpacesAndAreEmptyForNoText)
{
    const auto font = theme::font (13.0f, 0);
    EXPECT_FLOAT_EQ (theme::textBounds (font, "").getWidth(), 0.0f);
    const auto word = theme::textBounds (font, "LUFS").getWidth();
    EXPECT_GT (word, 10.0f);
    // Bounds taken from the ink alone would end at the S and miss the two trailing spaces.
    EXPECT_GT (theme::textBounds (font, "LUFS  ").getWidth(), word + 2.0f);
}

TEST (Theme, ToneColours)
{
    EXPECT_EQ (toneColours (0).ink, juce::Colour (0xff7be29a));
    // The colours are ARGB: an alpha of 0x29 is 41 of 255, about 16 percent.
    EXPECT_EQ (toneColours (1).fill, juce::Colour (0x29f0aa32));
    EXPECT_EQ (toneColours (2).edge, juce::Colour (0x66508cdc));
    // Numbers outside 0 to 2, negative ones included, give transparent colours instead of reading
    // past the known tones.
    EXPECT_EQ (toneColours (3).ink, juce::Colours::transparentBlack);
    EXPECT_EQ (toneColours (-1).fill, juce::Colours::transparentBlack);
}

} // namespace
} // namespace orvello::meter
