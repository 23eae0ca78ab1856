/*
 * Tests the pill button's widths, colours, clicks and glyphs, mostly by painting into images and
 * reading the pixels back. Glyph tests start from a ground of one known colour and treat each
 * pixel that differs as ink, which gives a bounding box and a count. Colour tests instead compare
 * single points with blends worked out from the theme. The click test puts a host component on
 * screen and sends it pointer events, pumping messages before it looks at the result. Some tests
 * also write a sheet of pictures to look at.
 */
#include "meter/view/Caret.h"
#include "meter/view/GlyphButton.h"
#include "meter/view/Pill.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvello::meter
{
namespace
{

namespace gui = korvane::appkit::testing;

// Opaque, so it reads back exactly as it was filled, and unlike the white, red and green the glyph
// tests draw with.
const juce::Colour untouched { 0xff102030 };

juce::Image filled (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

// Returns the smallest box around the pixels that differ from the ground, however faintly, so soft
// edges count too. Ink at (3, 4) and (7, 5) gives x 3, y 4, width 5, height 2. With no ink the box
// is empty and the count 0.
juce::Rectangle<int> inkedBox (const juce::Image& image, int* count = nullptr)
{
    juce::Rectangle<int> box;
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != untouched)
            {
                const juce::Rectangle<int> one (x, y, 1, 1);
                box = n++ == 0 ? one : box.getUnion (one);
            }
    if (count != nullptr)
        *count = n;
    return box;
}

void expectNear (juce::Colour expected, juce::Colour actual, int tolerance, const std::string& what)
{
    EXPECT_NEAR (expected.getRed(), actual.getRed(), tolerance) << what;
    EXPECT_NEAR (expected.getGreen(), actual.getGreen(), tolerance) << what;
    EXPECT_NEAR (expected.getBlue(), actual.getBlue(), tolerance) << what;
}

// Calls paint directly, so the result shows what the pill draws from its own state, without a
// window or a pointer.
juce::Image paintPill (Pill& pill)
{
    auto image = filled (pill.getWidth(), pill.getHeight(), theme::kGround);
    juce::Graphics g (image);
    pill.paint (g);
    return image;
}

TEST (Pill, PreferredWidthsFollowTheLook)
{
    const auto font = Pill::font();
    // Measured with the pill's own font, so the expected widths do not depend on which font is
    // installed.
    const float words = theme::textBounds (font, "Save").getWidth();
    struct Case
    {
        const char* what;
        juce::String text;
        Pill::Glyph glyph;
        bool flat;
        bool caret;
        int expected;
    };
    // With text, the parts are summed first, rounded up once, and then padded by 30 px when
    // outlined or 16 px when flat. For words 33.2 px wide, outlined text with a glyph is 33.2 +
    // 18.7 + 8 = 59.9, so 60 + 30 = 90. The flat one is 33.2 + 21.08 + 6 = 60.28, so 61 + 16 = 77.
    const std::vector<Case> cases = {
        {"outlined glyph only", "", Pill::gear, false, false, 34},
        {"outlined empty", "", Pill::none, false, false, 34 - 19},
        {"flat empty", "", Pill::gear, true, false, 34},
        {"flat empty with caret", "", Pill::gear, true, true, 34 + static_cast<int> (std::ceil (caret::width (font)))},
        {"outlined text", "Save", Pill::none, false, false, static_cast<int> (std::ceil (words)) + 30},
        {"outlined text and glyph", "Save", Pill::download, false, false,
         static_cast<int> (std::ceil (words + 0.55f * 34 + 8)) + 30},
        {"flat text and glyph", "Save", Pill::download, true, false, static_cast<int> (std::ceil (words + 0.62f * 34 + 6)) + 16},
        {"flat text with caret", "Save", Pill::none, true, true,
         static_cast<int> (std::ceil (caret::widthAfter (font, "Save", 2))) + 16},
    };
    for (const auto& c : cases)
    {
        Pill pill (c.text, theme::kAccent, c.glyph);
        pill.setFlat (c.flat);
        pill.setCaret (c.caret);
        EXPECT_EQ (pill.preferredWidth (34), c.expected) << c.what;
    }
}

TEST (Pill, FlatSetsTheGlyphScaleUnlessALaterScaleOverrides)
{
    Pill first ("", theme::kAccent, Pill::gear);
    // The last call wins. Changing the flat look overwrites the scale with 0.62, or 0.55 when it
    // is turned off, so a scale of one's own has to be set after it.
    first.setGlyphScale (0.4f);
    first.setFlat (true);
    EXPECT_FLOAT_EQ (first.glyphScale, 0.62f);
    Pill second ("", theme::kAccent, Pill::gear);
    second.setFlat (true);
    second.setGlyphScale (0.4f);
    EXPECT_FLOAT_EQ (second.glyphScale, 0.4f);
    second.setFlat (false);
    EXPECT_FLOAT_EQ (second.glyphScale, 0.55f);
}

TEST (Pill, FillsAndOutlinesOfEveryState)
{
    const auto ink = theme::kAccent;
    struct Case
    {
        const char* what;
        std::function<void (Pill&)> set;
        juce::Point<int> at;
        juce::Colour expected;
    };
    // Each point is picked for what it shows: (20, 17) lies in the body at half height, (60, 1) on
    // the top outline, and (4, 17) near the left end of a flat pill. Hover is set on the member
    // itself, since no pointer is involved.
    const std::vector<Case> cases = {
        {"idle", [] (Pill&) {}, {20, 17}, juce::Colour (0xff181130)},
        {"hovered", [] (Pill& p) { p.hover = true; }, {20, 17}, theme::kRaised.brighter (0.15f)},
        {"lit", [] (Pill& p) { p.setOn (true); }, {20, 17}, theme::kGround.overlaidWith (ink.withAlpha (0.28f))},
        {"flat hovered", [] (Pill& p) { p.setFlat (true); p.hover = true; }, {4, 17},
         theme::kGround.overlaidWith (juce::Colour (0x18ffffffu))},
        {"flat idle", [] (Pill& p) { p.setFlat (true); }, {4, 17}, theme::kGround},
        {"disabled outline", [] (Pill& p) { p.setEnabled (false); }, {60, 1},
         theme::kRaised.overlaidWith (theme::kMuted.withAlpha (0.35f))},
        {"disabled hover draws none", [] (Pill& p) { p.setEnabled (false); p.hover = true; }, {20, 17}, theme::kRaised},
    };
    auto picture = filled (120, 34 * static_cast<int> (cases.size()), theme::kGround);
    juce::Graphics g (picture);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        Pill pill ("Pill", ink, Pill::none);
        pill.setSize (120, 34);
        // Each case changes a fresh pill, so no state carries over from the case before.
        c.set (pill);
        const auto image = paintPill (pill);
        expectNear (c.expected, image.getPixelAt (c.at.x, c.at.y), 2, c.what);
        g.drawImageAt (image, 0, 34 * static_cast<int> (i));
    }
    gui::writeArtefact (picture, "sh5-pills.png");
}

TEST (Pill, AClickCallsOnceAndADragOrADisabledPillNever)
{
    juce::Component host;
    host.setSize (200, 60);
    Pill pill ("Go", theme::kAccent, Pill::play);
    // The pill covers x 10 to 130 and y 10 to 44 of a larger host, which leaves room for the
    // pointer to go outside it.
    pill.setBounds (10, 10, 120, 34);
    host.addAndMakeVisible (pill);
    int clicks = 0;
    pill.onClick = [&] { ++clicks; };
    gui::OnScreen shown (host);

    shown.move ({50, 27});
    gui::pump();
    EXPECT_TRUE (pill.hover);
    shown.press ({50, 27});
    shown.release ({50, 27});
    gui::pump();
    EXPECT_EQ (clicks, 1);

    // The drag covers 80 px but ends at x 110, still inside the pill, so it is the dragging and
    // not leaving the pill that cancels the click.
    shown.press ({30, 27});
    shown.drag ({60, 27});
    shown.drag ({110, 27});
    shown.release ({110, 27});
    gui::pump();
    EXPECT_EQ (clicks, 1);

    pill.setEnabled (false);
    shown.press ({50, 27});
    shown.release ({50, 27});
    gui::pump();
    EXPECT_EQ (clicks, 1);

    // The pill is still disabled here, and leaving it must clear the hover all the same.
    shown.move ({190, 55});
    gui::pump();
    EXPECT_FALSE (pill.hover);
}

TEST (PillGlyphs, GlyphsOutsideTheSetDrawNothingAndLeaveTheColourSet)
{
    // The glyphs run from 1 to 30, so these are the neighbours on both sides and two values
    // further out.
    for (const int value : {0, 31, -1, 99})
    {
        auto image = filled (24, 24, untouched);
        juce::Graphics g (image);
        g.setColour (juce::Colours::red);
        Pill::drawGlyph (g, static_cast<Pill::Glyph> (value), {0, 0, 24, 24}, juce::Colours::green);
        int count = 0;
        inkedBox (image, &count);
        EXPECT_EQ (count, 0) << value;
        // The fill uses whatever colour is current: green shows that the call replaced the red
        // even though it drew nothing. It comes after the count, because it inks a pixel itself.
        g.fillRect (0, 0, 1, 1);
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::green) << value;
    }
}

TEST (PillGlyphs, EveryGlyphInksInsideItsBoxAndServiceMarksStayInTheirSquare)
{
    // Two rows of the set at 24 and 48 px, then the glyph button's nine glyphs at rest, hovered,
    // held and disabled.
    auto picture = filled (30 * 56, 6 * 56, theme::kGround);
    juce::Graphics sheet (picture);
    for (int glyph = 0; glyph <= 8; ++glyph)
    {
        GlyphButton button (static_cast<GlyphButton::Glyph> (glyph), "glyph");
        button.setSize (48, 48);
        for (int look = 0; look < 4; ++look)
        {
            button.setEnabled (look != 3);
            // Moving the origin adds to the current one, so without restoring it on each pass the
            // offsets would pile up and the buttons would run off the sheet.
            juce::Graphics::ScopedSaveState saved (sheet);
            sheet.setOrigin (glyph * 56 + 4, (2 + look) * 56 + 4);
            button.paintButton (sheet, look == 1, look == 2);
        }
    }
    for (int value = 1; value <= 30; ++value)
    {
        for (const int size : {24, 48})
        {
            // The 4 px margin on each side gives stray strokes somewhere to show. At size 24 the
            // glyph's box spans 4 to 28 and ink may span 1 to 31, so touching the outermost pixels
            // fails.
            auto image = filled (size + 8, size + 8, untouched);
            {
                juce::Graphics g (image);
                Pill::drawGlyph (g, static_cast<Pill::Glyph> (value), {4.0f, 4.0f, (float) size, (float) size}, juce::Colours::white);
            }
            int count = 0;
            const auto box = inkedBox (image, &count);
            EXPECT_GT (count, size / 2) << "glyph " << value << " at " << size;
            // Strokes may reach a little past the box; nothing goes far.
            EXPECT_TRUE (juce::Rectangle<int> (1, 1, size + 6, size + 6).contains (box)) << "glyph " << value << " at " << size;
            // A 24 px glyph at y 16 sits midway in the first row, and a 48 px one at y 60 starts 4
            // px into the second.
            Pill::drawGlyph (sheet, static_cast<Pill::Glyph> (value),
                             {(value - 1) * 56.0f + 4.0f, size == 24 ? 16.0f : 60.0f, (float) size, (float) size},
                             theme::kText);
        }
    }
    gui::writeArtefact (picture, "sh5-glyphs.png");

    // The loop counts through the values between the two names, so the service marks have to stay
    // next to each other in the enumeration.
    for (int value = Pill::spotify; value <= Pill::deezer; ++value)
    {
        auto image = filled (200, 100, untouched);
        {
            juce::Graphics g (image);
            Pill::drawGlyph (g, static_cast<Pill::Glyph> (value), {0, 0, 200, 100}, juce::Colours::white);
        }
        const auto box = inkedBox (image);
        // The smile's rounded ends may reach half a stroke past its square.
        const int margin = value == Pill::amazonMusic ? 3 : 0;
        // In a 200 by 100 rectangle the centred square spans x 50 to 150, and a mark that
        // stretched would go past it.
        EXPECT_GE (box.getX(), 50 - margin) << "mark " << value;
        EXPECT_LE (box.getRight(), 150 + margin) << "mark " << value;
    }
    // Other glyphs stretch to the rectangle.
    auto wide = filled (200, 100, untouched);
    {
        juce::Graphics g (wide);
        Pill::drawGlyph (g, Pill::minus, {0, 0, 200, 100}, juce::Colours::white);
    }
    EXPECT_EQ (inkedBox (wide).getWidth(), 200);
}

TEST (PillGlyphs, EqualBarsEndOnWholeDevicePixels)
{
    for (const float size : {11.0f, 13.3f, 17.0f, 24.5f})
    {
        auto image = filled (80, 80, untouched);
        {
            juce::Graphics g (image);
            // At two device pixels per unit, the offsets 3.25 and 2.75 land on 6.5 and 5.5. Bars
            // drawn there without snapping would have blurred edges.
            g.addTransform (juce::AffineTransform::scale (2.0f));
            Pill::drawGlyph (g, Pill::equal, {3.25f, 2.75f, size, size}, juce::Colours::white);
        }
        const auto box = inkedBox (image);
        ASSERT_FALSE (box.isEmpty()) << size;
        // Along the middle row of the top bar and the middle column, a pixel is either untouched or
        // wholly inked: the edges lie on device pixels.
        const int column = box.getCentreX();
        // Walks down the middle column to the first fully white pixel, which gives a row inside
        // the top bar.
        int row = box.getY();
        while (row < box.getBottom() && image.getPixelAt (column, row) != juce::Colours::white)
            ++row;
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, row);
            // The three outermost pixels at either end of the bar are left out, so only the
            // stretch between them must be solid.
            if (x > box.getX() + 2 && x < box.getRight() - 3)
                EXPECT_EQ (pixel, juce::Colours::white) << size << " at " << x;
        }
        for (int y = box.getY(); y < box.getBottom(); ++y)
        {
            const auto pixel = image.getPixelAt (column, y);
            // This column crosses the upper and lower edges of the bars. A half-covered pixel
            // would be a mix of white and the ground, and so equal neither.
            EXPECT_TRUE (pixel == juce::Colours::white || pixel == untouched) << size << " at row " << y;
        }
    }
}

} // namespace
} // namespace orvello::meter
