/*
 * Checks the menu colours, fonts and section headers that MenuLook supplies, with and without a
 * typeface in the theme. Headers are drawn by sectionHeader into a transparent 200 by 24 image,
 * where alpha above 0 marks ink. With a typeface the ink must stay in a fixed box; without one the
 * picture must equal that of a plain LookAndFeel_V2.
 */
#include "GuiTestSupport.h"

#include "appkit/brand/Wordmark.h"
#include "appkit/chrome/MenuLook.h"

namespace korvane::appkit::chrome
{
namespace
{

// Five different values, so a colour set under the wrong id shows up.
const MenuColours kColours { juce::Colour (0xff2a2c30), juce::Colour (0xffd8d8d8), juce::Colour (0x99ffffff),
                             juce::Colour (0x599778ff), juce::Colours::white };

juce::Image sectionHeader (juce::LookAndFeel& look, const juce::String& name)
{
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    juce::Graphics g (image);
    look.drawPopupMenuSectionHeader (g, { 0, 0, 200, 24 }, name);
    return image;
}

TEST (MenuLook, SetsTheFiveMenuColours)
{
    MenuLook look ({}, kColours);
    EXPECT_EQ (look.findColour (0x1000700), kColours.background);
    EXPECT_EQ (look.findColour (0x1000600), kColours.text);
    EXPECT_EQ (look.findColour (0x1000601), kColours.headerText);
    EXPECT_EQ (look.findColour (0x1000900), kColours.highlight);
    EXPECT_EQ (look.findColour (0x1000800), kColours.highlightedText);
}

TEST (MenuLook, WithTheWordmarkASectionHeaderStaysInItsBox)
{
    ChromeTheme theme;
    theme.typeface = brand::wordmarkTypeface();
    theme.tracking = 0.06f;
    ASSERT_NE (theme.typeface, nullptr);
    MenuLook look (theme, kColours);

    EXPECT_EQ (look.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), theme.typeface);
    EXPECT_FLOAT_EQ (look.fontOf (13.0f).getExtraKerningFactor(), 0.06f);

    const auto image = sectionHeader (look, "Recent projects");
    testing::writeArtefact (image, "k2-menu-header.png");

    int ink = 0;
    // Leaves 12 pixels free on the left, 4 on the right and 5 below: 12 + 184 = 196 of 200, and 19
    // of 24.
    const juce::Rectangle<int> box (12, 0, 184, 19);

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                EXPECT_TRUE (box.contains (x, y)) << x << "," << y;
                ++ink;
            }

    // An empty header would pass the box check, so some ink is required.
    EXPECT_GT (ink, 100);

    // Too long for the box: still one line inside it.
    const auto squeezed = sectionHeader (look, "A section name far too long to stand in one menu header line at all");
    // The assertion ends the test at the first stray pixel instead of reporting each one.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            if (squeezed.getPixelAt (x, y).getAlpha() > 0)
                ASSERT_TRUE (box.contains (x, y)) << x << "," << y;
}

TEST (MenuLook, WithoutATypefaceItDrawsAsJuceDoes)
{
    MenuLook look ({}, kColours);
    juce::LookAndFeel_V2 plain;
    // The plain look needs the same header colour, or the colour alone could make the pictures
    // differ.
    plain.setColour (juce::PopupMenu::headerTextColourId, kColours.headerText);

    EXPECT_EQ (look.getPopupMenuFont().getHeight(), plain.getPopupMenuFont().getHeight());
    EXPECT_EQ (look.fontOf (13.0f).getHeight(), 13.0f);

    const auto ours = sectionHeader (look, "Recent projects");
    const auto theirs = sectionHeader (plain, "Recent projects");
    int differing = 0;

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            differing += ours.getPixelAt (x, y) != theirs.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

} // namespace
} // namespace korvane::appkit::chrome
