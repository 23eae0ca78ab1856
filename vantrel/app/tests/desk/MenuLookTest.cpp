/*
 * Checks the look of the desk's popup menus by drawing into transparent images and examining which
 * pixels received ink. One test covers the colours, font and section headers of the look, the
 * other the small icon placed beside menu items. Both share the two pixel helpers below and start
 * JUCE's GUI themselves, as the first local, so that it is shut down after the objects that use
 * it.
 */
#include "vantrel/app/desk/DeskMenuLook.h"
#include "vantrel/app/MenuIcon.h"

#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvello::vantrel;
using orvello::meter::Pill;

namespace
{
// Grows a box over all pixels that are not fully transparent. A blank image gives an empty
// rectangle, which the tests use to tell that nothing was drawn.
juce::Rectangle<int> inkedBounds(juce::Image const& image)
{
    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
            {
                auto const px = juce::Rectangle<int>(x, y, 1, 1);
                box = any ? box.getUnion(px) : px;
                any = true;
            }
    return box;
}

// Walks the size of the first image, so the answer means equality only for images of equal size.
// Here both are 12 by 12.
bool samePixels(juce::Image const& a, juce::Image const& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}
} // namespace

TEST(DeskMenuLook, HeadersInkOnlyTheirBoxOnOneLine)
{
    juce::ScopedJuceInitialiser_GUI gui;
    DeskMenuLook look;
    juce::LookAndFeel_V4 window;
    // The colours are set on a separate look first, so finding the background in the menu look
    // proves that it was carried over.
    window.setColour(juce::PopupMenu::headerTextColourId, juce::Colours::white);
    window.setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0xff101010));
    look.takeColoursOf(window);
    EXPECT_EQ(look.findColour(juce::PopupMenu::backgroundColourId), juce::Colour(0xff101010));
    EXPECT_EQ(look.getPopupMenuFont().getHeight(), Pill::font().getHeight());

    for (juce::String const text : {juce::String("SECTION"),
                                    juce::String("A header far too long to stand on one line of this box at all")})
    {
        juce::Image image(juce::Image::ARGB, 200, 20, true);
        juce::Graphics g(image);
        look.drawPopupMenuSectionHeader(g, {0, 0, 200, 20}, text);
        auto const inked = inkedBounds(image);
        EXPECT_FALSE(inked.isEmpty()) << text;
        // The allowed box spans x 12 to 196 and y 0 to 16 of the 200 by 20 image. Long text that
        // wrapped or ran on would leave ink outside it.
        EXPECT_TRUE(juce::Rectangle<int>(12, 0, 184, 16).contains(inked)) << text << ": " << inked.toString();
    }
}

TEST(MenuIcon, ACopyPaintsTheSamePixelsAndOnlyItsInkIsReplaced)
{
    juce::ScopedJuceInitialiser_GUI gui;
    MenuIcon icon(Pill::download, juce::Colours::orange);
    EXPECT_EQ(icon.getDrawableBounds(), juce::Rectangle<float>(0, 0, 12, 12));
    // The bounds are half open: 11 is the last coordinate inside and 12 is already out.
    EXPECT_TRUE(icon.hitTest(0, 11));
    EXPECT_FALSE(icon.hitTest(12, 0));
    // Red is not the icon's ink, so the call reports false and the orange stays.
    EXPECT_FALSE(icon.replaceColour(juce::Colours::red, juce::Colours::blue));
    EXPECT_EQ(icon.inkOf(), juce::Colours::orange);

    auto const copy = icon.createCopy();
    juce::Image sheet(juce::Image::ARGB, 24, 12, true);
    juce::Image one(juce::Image::ARGB, 12, 12, true), two(juce::Image::ARGB, 12, 12, true);
    {
        // Each drawing context ends with its block, before its image is read or drawn into the
        // sheet. Icon and copy are both painted before the ink changes further down.
        juce::Graphics g(one);
        icon.paint(g);
    }
    {
        juce::Graphics g(two);
        copy->paint(g);
    }
    {
        juce::Graphics g(sheet);
        g.drawImageAt(one, 0, 0);
        g.drawImageAt(two, 12, 0);
    }
    test_images::saveArtefact(sheet, "desk-menu-icons.png");
    EXPECT_FALSE(inkedBounds(one).isEmpty());
    EXPECT_TRUE(samePixels(one, two));

    EXPECT_TRUE(icon.replaceColour(juce::Colours::orange, juce::Colours::blue));
    EXPECT_EQ(icon.inkOf(), juce::Colours::blue);

    auto const it = MenuIcon::item("Download", Pill::download, juce::Colours::white, [] {});
    ASSERT_NE(it.image, nullptr);
    EXPECT_EQ(dynamic_cast<MenuIcon*>(it.image.get())->inkOf(), juce::Colours::white);
    // Without an icon, the ink falls back to the default look's menu text colour.
    EXPECT_EQ(MenuIcon::inkOf(nullptr),
              juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::PopupMenu::textColourId));
}
