/*
 * Checks the product header by its geometry, its hit area and the pixels it paints, in two
 * set-ups: a desktop bar with one register and a thinner kit bar with a blister hanging below it.
 * The fixtures prepare the cells before setting the bounds, which lays them out; pinning a
 * component places it at once. The right-hand slots point at components the tests own, so the
 * header has to cope when one is hidden or deleted.
 */
#include "GuiTestSupport.h"

#include "appkit/IconButton.h"
#include "appkit/brand/Wordmark.h"
#include "appkit/chrome/ProductHeader.h"
#include "appkit/chrome/RowLayout.h"
#include "appkit/chrome/TrackedText.h"
#include "measure/picture/Theme.h"

namespace korvane::appkit::chrome
{
namespace
{

const ProductCard kCard { "Mirrowen", "Vantrel", "vantrel", "https://example.org/vantrel", "vantrel", "Vantrel" };

juce::Image paintHeader (ProductHeader& header)
{
    // Cleared to transparent, so alpha 0 means that nothing was painted there.
    juce::Image image (juce::Image::ARGB, header.getWidth(), header.getHeight(), true);
    juce::Graphics g (image);
    header.paintEntireComponent (g, false);
    return image;
}

/** The desktop's header: its theme colours, the wide-bar sizes, one register, cells hidden. */
struct DesktopHeader
{
    DesktopHeader()
    {
        header.compare.setVisible (false);
        header.presets.setVisible (false);
        header.setBounds (0, 0, 1280, 60);
    }

    static ChromeTheme theme()
    {
        ChromeTheme t;
        t.background = orvello::meter::theme::kPanel;
        t.edge = orvello::meter::theme::kEdge;
        t.accent = orvello::meter::theme::kAccent;
        t.signal = juce::Colour (0xffff8a3d);
        t.text = juce::Colours::white;
        t.dim = juce::Colour (0xffa8a8b8);
        t.bright = juce::Colours::white;
        return t;
    }

    ProductHeader header { kCard, {}, theme(), { 59.0f, 60.0f, false }, 1 };
};

TEST (ProductHeader, ThemeTakesTheWordmarkWhenItHasNoTypeface)
{
    DesktopHeader desktop;
    EXPECT_EQ (desktop.header.theme.typeface, brand::wordmarkTypeface());
    EXPECT_FLOAT_EQ (desktop.header.theme.tracking, 0.06f);
    EXPECT_EQ (desktop.header.compare.theme.typeface, brand::wordmarkTypeface());
    EXPECT_EQ (desktop.header.menuLook.findColour (juce::PopupMenu::backgroundColourId),
               orvello::meter::theme::kPanel.brighter (0.25f));
    EXPECT_EQ (desktop.header.mark.inset, 5.0f);
    EXPECT_TRUE (desktop.header.mark.compact);

    // A theme that brings its own typeface keeps its tracking as well, 0.01 here, instead of
    // getting 0.06.
    ChromeTheme own;
    own.typeface = juce::Font (12.0f).getTypefacePtr();
    own.tracking = 0.01f;
    ProductHeader header (kCard, {}, own, {}, 2);
    EXPECT_EQ (header.theme.typeface, own.typeface);
    EXPECT_FLOAT_EQ (header.theme.tracking, 0.01f);
}

TEST (ProductHeader, DesktopPictureHasAStraightEdgeLine)
{
    DesktopHeader desktop;
    auto& header = desktop.header;
    const auto image = paintHeader (header);
    testing::writeArtefact (image, "k2-header-desktop.png");

    const int blisterRight = header.blister.getRight();
    ASSERT_GT (blisterRight, 100);

    // The line lies in row 59, so the fill is compared down to row 57. ASSERT ends the test at the
    // first wrong pixel instead of reporting each one.
    for (int y = 0; y < 58; ++y)
        for (const int x : { blisterRight + 2, 640, 1000, 1279 })
            ASSERT_EQ (image.getPixelAt (x, y), orvello::meter::theme::kPanel) << x << "," << y;

    // The line's ends may differ by antialiasing rounding only; along its length it is one
    // colour, under the blister as beside it.
    const auto line = image.getPixelAt (1, 59);
    EXPECT_GT (line.getAlpha(), 0);

    for (int x = 2; x < 1277; ++x)
    {
        ASSERT_EQ (image.getPixelAt (x, 59), line) << x;
    }

    const auto close = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getAlpha() - b.getAlpha()) <= 2 && std::abs (a.getRed() - b.getRed()) <= 2
               && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2;
    };

    EXPECT_TRUE (close (image.getPixelAt (0, 59), line));
    EXPECT_TRUE (close (image.getPixelAt (1279, 59), line));
}

/** The kit's header: bar 30, blister 50, four registers, a preset and an icon button pinned. */
struct KitHeader
{
    KitHeader()
    {
        header.compare.registers[1]->setToggleState (true, juce::dontSendNotification);
        header.compare.registers[2]->marked = true;
        auto& presets = header.presets;
        presets.name.setButtonText ("Default");
        // Measured with the typeface the header settled on in its constructor, and rounded up so
        // that a fraction of a pixel does not cut the name.
        presets.nameTextWidth = static_cast<int> (std::ceil (TrackedText::width (
            juce::Font (header.theme.typeface).withHeight (12.0f), "Default", header.theme.tracking)));
        presets.wantedNameWidth = presets.nameTextWidth;
        presets.catalog.current = { 1, -1, "" };
        presets.catalog.modified = true;
        header.setBounds (0, 0, 1280, 50);
        header.setRightSlot (0, &button, 30);
    }

    ProductHeader header { kCard, {}, {}, { 30.0f, 50.0f, false }, 4 };
    // Declared after the header, so it is destroyed first while still pinned; the header has to
    // empty the slot by itself.
    IconButton button { IconButton::cog };
};

TEST (ProductHeader, KitPictureHangsTheBlisterBelowTheBar)
{
    KitHeader kit;
    auto& header = kit.header;
    const auto image = paintHeader (header);
    testing::writeArtefact (image, "k2-header-kit.png");

    const int d = header.blister.getWidth();
    EXPECT_EQ (header.blister.getBounds(), juce::Rectangle<int> (0, 0, d, 50));

    for (int x = 0; x < 1280; ++x)
    {
        const bool inBlister = x < d - 12;
        // The hit area takes the blister's full width d, although its painted shoulder slopes away
        // to the left of that.
        EXPECT_EQ (header.hitTest (x, 40), x < d) << x;

        if (! inBlister && x >= d)
            ASSERT_EQ (image.getPixelAt (x, 40).getAlpha(), 0) << x;
    }

    EXPECT_TRUE (header.hitTest (1000, 10));
    EXPECT_TRUE (header.hitTest (1000, 29));
    EXPECT_FALSE (header.hitTest (1000, 30));

    // The blister's bottom is 19 pixels below the bar; its shoulder rises from D - 42 to D - 12.
    EXPECT_GT (image.getPixelAt (d / 2, 48).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (d / 2, 49).getAlpha(), image.getPixelAt (d / 2 - 5, 49).getAlpha());
    EXPECT_GT (image.getPixelAt (d - 44, 47).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (d - 30, 47).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (d - 14, 30).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (d - 8, 35).getAlpha(), 0);

    // The slot is 30 wide and ends 8 before the right edge, at 1272; the button is inset by 2 at
    // the sides and 4 above and below, giving x 1244 and a size of 26 by 22.
    EXPECT_EQ (kit.button.getBounds(), juce::Rectangle<int> (1280 - 8 - 30 + 2, 4, 26, 22));
}

TEST (RowLayout, PlacesLeftRightAndTheCentredGroup)
{
    juce::Component left, compare, preset, right;
    // A new component starts hidden. Only the right item has the flag that makes visibility count,
    // so it has to be shown; the others are placed while hidden.
    right.setVisible (true);
    using Side = RowLayout::Side;
    const std::vector<RowLayout::Item> items {
        { &left, Side::left, 200, 0, false, 0, 0, 0 },
        { &compare, Side::centre, 82, 0, false, 0, 0, 0 },
        { &preset, Side::centre, 96, 0, false, 0, 0, 0 },
        { &right, Side::right, 30, 6, true, 0, 2, 4 },
    };

    RowLayout::place (items, { 14, 40, 0, 8, 0 }, 0, 0, 992, 30, 0);
    EXPECT_EQ (left.getBounds(), juce::Rectangle<int> (0, 0, 200, 30));
    EXPECT_EQ (right.getBounds(), juce::Rectangle<int> (964, 4, 26, 22));
    // The group is 82 + 40 + 96 = 218 wide. Its room runs from 200 + 14 = 214 to 992 - 30 - 6 - 14
    // = 942, so it starts at 214 + (728 - 218) / 2 = 469, and the second item follows at 469 + 82
    // + 40 = 591.
    EXPECT_EQ (compare.getX(), 469);
    EXPECT_EQ (preset.getX(), 591);

    // A hidden right item frees its room; a hidden centre item is still placed.
    right.setVisible (false);
    compare.setVisible (false);
    RowLayout::place (items, { 14, 40, 0, 8, 0 }, 0, 0, 992, 30, 0);
    // The freed 30 + 6 pixels move the end of the room to 978, and the group shifts by half of the
    // 36, which is 18.
    EXPECT_EQ (compare.getX(), 487);
    EXPECT_EQ (preset.getX(), 609);
}

TEST (ProductHeader, HidingAPinnedComponentMovesTheOthersRight)
{
    KitHeader kit;
    auto& header = kit.header;
    IconButton second (IconButton::bin), third (IconButton::disk);
    header.setRightSlot (1, &second, 30);
    header.setRightSlot (2, &third, 30);

    EXPECT_EQ (second.getX(), kit.button.getX() - 36);
    EXPECT_EQ (third.getX(), second.getX() - 36);

    const auto compareX = header.compare.getX();
    kit.button.setVisible (false);
    // No resized() call stands between: the header follows a pinned component's visibility by
    // itself and moves the second into the first one's place.
    EXPECT_EQ (second.getX(), 1280 - 8 - 30 + 2);
    EXPECT_EQ (third.getX(), second.getX() - 36);

    header.compare.setVisible (false);
    header.resized();
    EXPECT_EQ (header.presets.getX() - header.compare.getX(), header.compare.getWidth() + 40);
    EXPECT_NE (compareX, -1);
}

TEST (ProductHeader, ADeletedPinnedComponentEmptiesItsSlot)
{
    KitHeader kit;
    auto& header = kit.header;
    auto doomed = std::make_unique<IconButton> (IconButton::bin);
    header.setRightSlot (1, doomed.get(), 30);
    EXPECT_EQ (header.rightSlots[1].component, doomed.get());

    doomed.reset();
    // Checked before resized(), which would otherwise have a deleted component to place. The slot
    // keeps its width.
    EXPECT_EQ (header.rightSlots[1].component, nullptr);
    EXPECT_EQ (header.rightSlots[1].width, 30);
    header.resized();
    EXPECT_EQ (header.getNumChildComponents(), 5);

    // Unpinning detaches the button but does not delete it; it still belongs to the fixture.
    header.setRightSlot (0, nullptr, 0);
    EXPECT_EQ (header.getNumChildComponents(), 4);
    EXPECT_EQ (kit.button.getParentComponent(), nullptr);
}

TEST (ProductHeader, ClampsItsRegisterCount)
{
    // The count is held between 1 and 8, so the cell is 26 + 56 = 82 wide at least and 8 * 26 + 56
    // = 264 at most.
    for (const auto& [asked, built] : { std::pair { 0, 1 }, { -2, 1 }, { 9, 8 } })
    {
        ProductHeader header (kCard, {}, {}, {}, asked);
        header.setBounds (0, 0, 1280, 50);
        EXPECT_EQ (header.compare.count, built);
        EXPECT_EQ (header.compare.getWidth(), 26 * built + 56);
    }
}

TEST (ProductHeader, ClicksBelowTheBarReachTheBlisterOnly)
{
    juce::Component window;
    window.setBounds (0, 0, 900, 120);
    ProductHeader header (kCard, {}, {}, { 30.0f, 50.0f, false }, 1);
    window.addAndMakeVisible (header);
    header.setBounds (0, 0, 900, 50);
    int opened = 0;
    header.mark.openPage = [&] (const juce::URL) { ++opened; };

    testing::OnScreen screen (window);
    // getComponentAt() finds visible components only, so the lookups follow OnScreen. At row 40
    // the header refuses the point at 600, and the search falls through to the window.
    EXPECT_EQ (window.getComponentAt (600, 40), &window);
    EXPECT_EQ (window.getComponentAt (20, 40), &header.mark);

    screen.press ({ 20.0f, 40.0f });
    screen.release ({ 20.0f, 40.0f });
    EXPECT_EQ (opened, 1);
}

} // namespace
} // namespace korvane::appkit::chrome
