/*
 * Tests the small drawn parts of the views: button glyphs, tooltips, the caret, figures of even
 * width, and popup menus. Most tests paint into an image filled with one known colour, then take
 * each pixel that differs as ink and check the count of such pixels, the box around them or single
 * colours. The popup test instead opens real menus and pumps messages until they can be dismissed.
 * A global environment, registered while the program starts, prepares the GUI before the first
 * test runs.
 */
#include "meter/view/Caret.h"
#include "meter/view/Figures.h"
#include "meter/view/GlyphButton.h"
#include "meter/view/Popups.h"
#include "meter/view/TipLook.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

// googletest takes ownership of the environment, so it must not be deleted here. Registration
// happens during static initialisation, ahead of the test run, and holds for the whole test
// program.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// An opaque colour that is neither black, white nor grey, so that white ink, even when faint,
// differs from it.
const juce::Colour untouched { 0xff102030 };

juce::Image blank (int w, int h, juce::Colour colour = untouched)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

// The pixels that differ from the untouched colour, and the box around them.
struct Inked
{
    int count = 0;
    juce::Rectangle<int> box;
};

// The comparison is exact, so a pixel touched only by antialiasing counts too, and boxes may be a
// pixel larger than the shape. The ground must be the very colour the image was filled with.
// Without ink the count is 0 and the box is empty.
Inked inkedOf (const juce::Image& image, juce::Colour ground = untouched)
{
    Inked inked;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != ground)
            {
                ++inked.count;
                const juce::Rectangle<int> one (x, y, 1, 1);
                inked.box = inked.count == 1 ? one : inked.box.getUnion (one);
            }
    return inked;
}

// Compares red, green and blue one by one and leaves alpha out.
void expectNear (juce::Colour expected, juce::Colour actual, int tolerance, const std::string& what)
{
    EXPECT_NEAR (expected.getRed(), actual.getRed(), tolerance) << what;
    EXPECT_NEAR (expected.getGreen(), actual.getGreen(), tolerance) << what;
    EXPECT_NEAR (expected.getBlue(), actual.getBlue(), tolerance) << what;
}

// Calls the painting directly with the wanted pointer states, so no mouse is involved. The ground
// is black, not the default of blank(), which makes the expected blends easy to work out.
juce::Image paintButton (GlyphButton& button, bool over, bool down)
{
    auto image = blank (button.getWidth(), button.getHeight(), juce::Colours::black);
    juce::Graphics g (image);
    button.paintButton (g, over, down);
    return image;
}

TEST (GlyphButton, EveryGlyphInksInsideItsButtonAndOthersDrawNothing)
{
    // Values 0 to 8 are glyphs; -1 and 9 lie just outside on either side and must draw nothing. A
    // new glyph at the end means moving both this range and the check below.
    for (int glyph = -1; glyph <= 9; ++glyph)
    {
        for (const int size : {24, 48})
        {
            auto image = blank (size, size);
            {
                juce::Graphics g (image);
                GlyphButton::paintGlyph (g, static_cast<GlyphButton::Glyph> (glyph), image.getBounds().toFloat(),
                                         juce::Colours::white, 0.0f);
            }
            const auto inked = inkedOf (image);
            if (glyph < 0 || glyph > 8)
            {
                EXPECT_EQ (inked.count, 0) << "glyph " << glyph;
                continue;
            }
            // The floor grows with the area: more than 14 pixels at size 24 and more than 57 at
            // size 48.
            EXPECT_GT (inked.count, size * size / 40) << "glyph " << glyph << " at " << size;
            // Centred: the inked box is about as far from the left as from the right.
            EXPECT_NEAR (inked.box.getX(), size - inked.box.getRight(), size / 8 + 2) << "glyph " << glyph;
        }
    }
    // An empty or non-finite box draws nothing.
    for (const auto bounds : {juce::Rectangle<float> (), juce::Rectangle<float> (0, 0, -5, 10),
                              juce::Rectangle<float> (0, 0, std::nanf (""), 10)})
    {
        // The not-a-number width needs care in paintGlyph: every ordering comparison with it is
        // false, so a plain test for a width of zero or less would let it through.
        auto image = blank (20, 20);
        juce::Graphics g (image);
        GlyphButton::paintGlyph (g, GlyphButton::play, bounds, juce::Colours::white, 0.0f);
        EXPECT_EQ (inkedOf (image).count, 0);
    }
}

TEST (GlyphButton, StatesFillTheirHoverColoursAndADisabledGlyphFades)
{
    GlyphButton button (GlyphButton::stop, "Stop");
    button.setSize (40, 40);
    button.ink = juce::Colours::white;
    // At rest there is no fill: a point near the left edge keeps the black ground, while the
    // centre lies in the stop glyph and is pure ink.
    const auto atRest = paintButton (button, false, false);
    EXPECT_EQ (atRest.getPixelAt (2, 20), juce::Colours::black);
    EXPECT_EQ (atRest.getPixelAt (20, 20), juce::Colours::white);

    const auto over = paintButton (button, true, false);
    // The hover fill is white at alpha 0x18, or 24 of 255, which over black gives a grey of about
    // 24. Holding the button down raises the alpha to 0x24, a grey of about 36. One level is left
    // for rounding.
    expectNear (juce::Colours::black.overlaidWith (juce::Colour (0x18ffffffu)), over.getPixelAt (3, 20), 1, "hover");
    const auto held = paintButton (button, true, true);
    expectNear (juce::Colours::black.overlaidWith (juce::Colour (0x24ffffffu)), held.getPixelAt (3, 20), 1, "held");

    button.setEnabled (false);
    const auto disabled = paintButton (button, false, false);
    // Disabled ink is drawn at 0.4 of its opacity, so white over black ends near 102.
    expectNear (juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha (0.4f)), disabled.getPixelAt (20, 20), 2,
                "disabled");
    // The one text given to the constructor serves as both tooltip and component name.
    EXPECT_EQ (button.getTooltip(), "Stop");
    EXPECT_EQ (button.getName(), "Stop");
}

TEST (GlyphButton, TheOutlineSpeakerStaysInItsBox)
{
    GlyphButton button (GlyphButton::speaker, "Speaker");
    button.setSize (30, 30);
    button.ink = juce::Colours::white;
    // A share of the button's side: 0.62 * 30 gives the box of 18.6 pixels.
    button.outlineScale = 0.62f;
    const auto image = paintButton (button, false, false);
    const auto inked = inkedOf (image, juce::Colours::black);
    // The 18.6 px box, widened by half the 2.046 px stroke on each side.
    const float half = 0.11f * 18.6f / 2.0f;
    // With half a stroke of 1.023 the shape may run from 4.677 to 25.323. Rounding outwards to 4
    // and 26 lets in the partly covered pixels at the border.
    EXPECT_GE (inked.box.getX(), static_cast<int> (std::floor (15 - 9.3f - half)));
    EXPECT_LE (inked.box.getRight(), static_cast<int> (std::ceil (15 + 9.3f + half)));
    EXPECT_GE (inked.box.getY(), static_cast<int> (std::floor (15 - 9.3f - half)));
    EXPECT_LE (inked.box.getBottom(), static_cast<int> (std::ceil (15 + 9.3f + half)));

    // With another glyph the outline scale changes nothing.
    button.setGlyph (GlyphButton::play);
    const auto play = paintButton (button, false, false);
    // Only the scale changes between the two pictures, so any differing pixel would mean that it
    // leaks into glyphs other than the speaker.
    button.outlineScale = 0.0f;
    const auto plain = paintButton (button, false, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ (play.getPixelAt (x, y), plain.getPixelAt (x, y));
}

TEST (TipLook, ATooltipOpensAwayFromTheNearerCornerAndIsCutToItsParent)
{
    TipLook look;
    const juce::Rectangle<int> parent (0, 0, 800, 600);
    const auto layout = look.layoutOf ("A tip");
    // A tip is its text plus 18 in width and 12 in height, rounded up to whole pixels so that no
    // text is cut off.
    const int w = static_cast<int> (std::ceil (layout.getWidth() + 18.0f));
    const int h = static_cast<int> (std::ceil (layout.getHeight() + 12.0f));
    struct Case
    {
        juce::Point<int> pointer;
        juce::Point<int> origin;
    };
    // Each axis decides by itself against the middle of the parent, here 400 and 300. Before the
    // middle the tip starts 24 to the right or 6 below the pointer; past it the tip ends 12 to the
    // left or 6 above. The third and fourth rows turn over on one axis only.
    const std::vector<Case> cases = {
        {{100, 100}, {124, 106}},
        {{700, 500}, {700 - w - 12, 500 - h - 6}},
        {{700, 100}, {700 - w - 12, 106}},
        {{100, 500}, {124, 500 - h - 6}},
        {{798, 599}, {798 - w - 12, 599 - h - 6}},
    };
    for (const auto& c : cases)
    {
        const auto bounds = look.getTooltipBounds ("A tip", c.pointer, parent);
        EXPECT_EQ (bounds.getPosition(), c.origin) << c.pointer.toString();
        EXPECT_EQ (bounds.getWidth(), w);
        EXPECT_EQ (bounds.getHeight(), h);
    }
    // Placed by the pointer alone the tip would start at 29 and run out of the 40-pixel parent. It
    // is cut to the parent's width and moved back to its left edge instead.
    const auto narrow = look.getTooltipBounds ("A tip that is rather long for such a narrow parent", {5, 5}, {0, 0, 40, 600});
    EXPECT_EQ (narrow.getX(), 0);
    EXPECT_EQ (narrow.getWidth(), 40);
    EXPECT_LE (layout.getWidth(), 320.0f);

    auto image = blank (w, h, theme::kGround);
    juce::Graphics g (image);
    look.drawTooltip (g, "A tip", w, h);
    expectNear (theme::kEdge, image.getPixelAt (w / 2, 0), 40, "the edge");
}

TEST (Caret, WidthsFollowTheFontAndTheText)
{
    const auto font = theme::font (20.0f, juce::Font::plain).withExtraKerningFactor (0.015f);
    // The caret's width is a share of the font height and follows the extra kerning: 20 * (0.5423
    // + 0.015) is about 11.15.
    EXPECT_FLOAT_EQ (caret::width (font), 20.0f * (0.5423f + 0.015f));
    EXPECT_FLOAT_EQ (caret::widthAfter (font, "", 0), caret::width (font));
    // The last argument is a number of spaces between text and caret. They count towards the width
    // even when the text is empty, as the next line checks with two of them.
    EXPECT_FLOAT_EQ (caret::widthAfter (font, "Menu", 1), theme::textBounds (font, "Menu ").getWidth() + caret::width (font));
    EXPECT_FLOAT_EQ (caret::widthAfter (font, "", 2), theme::textBounds (font, "  ").getWidth() + caret::width (font));
}

TEST (Caret, ALongTextIsCutSoThatTheCaretStaysInside)
{
    auto image = blank (80, 24);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (theme::font (14.0f, juce::Font::plain));
        caret::drawWithWords (g, "A menu title far too long for its place", 1, {10.0f, 0.0f, 60.0f, 24.0f},
                              juce::Justification::centredLeft, true);
    }
    const auto inked = inkedOf (image);
    EXPECT_GT (inked.count, 0);
    EXPECT_GE (inked.box.getX(), 10);
    // The area ends at 70; one more pixel is allowed for antialiasing. The text is far wider than
    // 60, so it must be shortened for text and caret to fit.
    EXPECT_LE (inked.box.getRight(), 71);

    auto only = blank (40, 24);
    juce::Graphics g (only);
    g.setColour (juce::Colours::white);
    g.setFont (theme::font (14.0f, juce::Font::plain));
    // The y given is a line that the caret stands above, not its top: at 14 px the ink lies
    // between 0.3479 and 0.1024 of the height above 16, which is about 11.1 to 14.6. The checks
    // below round outwards and add a pixel.
    caret::draw (g, g.getCurrentFont(), {10.0f, 16.0f});
    const auto caretInk = inkedOf (only);
    EXPECT_GE (caretInk.box.getX(), 10);
    EXPECT_LE (caretInk.box.getRight(), 10 + static_cast<int> (std::ceil (0.5166f * 14.0f)) + 1);
    EXPECT_GE (caretInk.box.getY(), static_cast<int> (std::floor (16.0f - 0.3479f * 14.0f)) - 1);
    EXPECT_LE (caretInk.box.getBottom(), static_cast<int> (std::ceil (16.0f - 0.1024f * 14.0f)) + 1);
}

TEST (Figures, DigitsTakeOneWidth)
{
    const auto font = theme::figureFont (15.0f, juce::Font::plain);
    // A figure one is narrower than a zero in many fonts. Even widths keep a running time from
    // shifting as its digits change.
    EXPECT_FLOAT_EQ (theme::figuresWidth (font, "1:11"), theme::figuresWidth (font, "0:00"));
    EXPECT_FLOAT_EQ (theme::figuresWidth (font, "1.1"), theme::figuresWidth (font, "8.8"));
    EXPECT_FLOAT_EQ (theme::figuresWidth (font, ""), 0.0f);
    EXPECT_GT (theme::figuresWidth (font, "10"), theme::textBounds (font, "1").getWidth());

    // The ones of "1:11" stand in the slots of the zeros of "0:00": their last ink ends at the same place.
    const auto rightOf = [&] (const juce::String& text) {
        auto image = blank (100, 30);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        theme::drawFigures (g, font, text, {0.0f, 0.0f, 100.0f, 30.0f}, juce::Justification::centredLeft);
        return inkedOf (image).box;
    };
    // Two pixels of play, because a one and a zero fill their equal slots differently.
    EXPECT_NEAR (rightOf ("1:11").getRight(), rightOf ("0:00").getRight(), 2);
    // An empty box has equal edges and would fail here, so the match above cannot come from two
    // blank pictures.
    EXPECT_LT (rightOf ("1:11").getX(), rightOf ("1:11").getRight());
}

TEST (Popups, ADismissedPopupCallsBackZeroOnce)
{
    juce::Component owner;
    owner.setSize (200, 200);
    gui::OnScreen shown (owner);
    juce::PopupMenu menu;
    menu.addItem (1, "One");
    menu.addItem (2, "Two");
    EXPECT_EQ (popups::placed (juce::PopupMenu::Options().withMinimumWidth (77)).getMinimumWidth(), 77);

    int calls = 0;
    // Starts at -1 so that the 0 of a dismissed menu can be told from a callback that never came.
    int chosen = -1;
    popups::show (menu, juce::PopupMenu::Options().withTargetComponent (&owner), [&] (int id) {
        ++calls;
        chosen = id;
    });
    // The menu may not be open at once. dismissAllActiveMenus returns true only when there was a
    // menu to close, so it is tried again until it has really dismissed one.
    gui::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 20000);
    ASSERT_TRUE (gui::pumpUntil ([&] { return calls > 0; }));
    // Another round of messages after the first callback gives a second one the chance to show up
    // before the count is checked.
    gui::pump();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (chosen, 0);

    // An empty callback is allowed.
    popups::show (menu, juce::PopupMenu::Options().withTargetComponent (&owner), {});
    // The menu has to be closed before the test ends, as its target component is a local of this
    // test.
    gui::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 20000);
    gui::pump();
}

} // namespace
} // namespace orvello::meter
