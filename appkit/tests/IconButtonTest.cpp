/*
 * Paints the icon button into off-screen images and checks the pixels: the background of each
 * state, glyphs that differ from one another, ink strength and centring. Each call of paint()
 * builds a fresh button and a clear image, so no state carries over between calls, and the tests
 * measure or compare what comes back. One test also writes all glyphs in all states to a PNG file.
 */
#include "appkit/IconButton.h"

#include <gtest/gtest.h>

namespace korvane::appkit
{
namespace
{

/** Paints the button in a chosen state, as its owner's window would. */
struct PaintedButton : IconButton
{
    using IconButton::IconButton;
    using IconButton::paintButton;
};

// pressedOff sets the down flag without the highlight flag, as when the mouse is held but has left
// the button. The last two states, disabled and framed, are set on the button itself and leave
// both flags clear.
enum class State
{
    idle,
    hovered,
    pressedOff,
    disabled,
    framed
};

juce::Image paint (IconButton::Glyph glyph, State state, int width = 30, int height = 30)
{
    PaintedButton button (glyph);
    button.setBounds (0, 0, width, height);
    button.framed = state == State::framed;
    button.setEnabled (state != State::disabled);

    // The last argument clears the image to transparent, so alpha above 0 later on means that the
    // button painted there.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    button.paintButton (g, state == State::hovered, state == State::pressedOff);
    return image;
}

// The bounds come from the first image alone, so both should have the same size.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// Faint pixels at smoothed edges count as ink too.
int inkedPixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return count;
}

TEST (IconButton, PictureOfEveryGlyphInEveryState)
{
    const State states[] = { State::idle, State::hovered, State::pressedOff, State::disabled, State::framed };
    // Ten glyphs across and five states down, each 30 by 30 pixels.
    juce::Image sheet (juce::Image::ARGB, 300, 150, true);

    {
        juce::Graphics g (sheet);
        g.fillAll (juce::Colour (0xff0e1014));

        for (int row = 0; row < 5; ++row)
            for (int glyph = 0; glyph < 10; ++glyph)
                g.drawImageAt (paint (glyph, states[row]), glyph * 30, row * 30);
    }

    const auto folder = juce::File (VANTREL_BINARY_DIR).getChildFile ("artefacts");
    // Tests run side by side: another may make the folder first, which counts as made.
    folder.createDirectory();
    ASSERT_TRUE (folder.isDirectory());
    const auto file = folder.getChildFile ("k2-icon-buttons.png");
    // A FileOutputStream starts writing at the end of an existing file, so a picture from an
    // earlier run has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));

    for (int glyph = 0; glyph < 10; ++glyph)
    {
        const auto idle = paint (glyph, State::idle);
        EXPECT_GT (inkedPixels (idle), 20) << glyph;

        // Idle paints no background: the corners and the margin stay clear.
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 29, 0 }, { 0, 29 }, { 29, 29 }, { 2, 15 } })
            EXPECT_EQ (idle.getPixelAt (x, y).getAlpha(), 0) << glyph << " at " << x << "," << y;

        // The point (2, 15) is clear when idle, so here it shows the state's background alone:
        // white with alpha 0x1e when hovered and the fainter 0x14 when pressed.
        EXPECT_EQ (paint (glyph, State::hovered).getPixelAt (2, 15).getARGB(), 0x1effffffu) << glyph;
        EXPECT_EQ (paint (glyph, State::pressedOff).getPixelAt (2, 15).getARGB(), 0x14ffffffu) << glyph;
        EXPECT_EQ (paint (glyph, State::framed).getPixelAt (3, 15).getARGB(), 0xff1b1b1fu) << glyph;
        // The frame is opaque at its side but leaves the corner clear, so it must not fill the
        // whole square.
        EXPECT_EQ (paint (glyph, State::framed).getPixelAt (0, 0).getAlpha(), 0) << glyph;
    }

    // Glyphs never repeat: each kind draws pixels of its own.
    for (int a = 0; a < 10; ++a)
        for (int b = a + 1; b < 10; ++b)
            EXPECT_FALSE (samePixels (paint (a, State::idle), paint (b, State::idle))) << a << " vs " << b;
}

// The glyph can be given as a plain int, so numbers outside 0 to 9 compile and need a defined
// picture; 10 is the first one past the end.
TEST (IconButton, GlyphsOutsideTheRangeDrawTrayIn)
{
    const auto trayIn = paint (IconButton::trayIn, State::idle);

    for (const int glyph : { 10, -1, 1000 })
        EXPECT_TRUE (samePixels (paint (glyph, State::idle), trayIn)) << glyph;
}

TEST (IconButton, InkStrengthFollowsTheState)
{
    // Gives the highest alpha among light pixels, since smoothed edges are weaker than the full
    // ink. The hover background is light as well, but its alpha of 0x1e stays far below the ink's.
    const auto strongest = [] (const juce::Image& image) {
        int alpha = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getRed() > 0x80)
                    alpha = std::max (alpha, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
        return alpha;
    };

    // 0.82 * 255 is 209.1 and 0.35 * 255 is 89.25; the tolerance of 2 absorbs rounding.
    EXPECT_NEAR (strongest (paint (IconButton::bin, State::idle)), 0.82 * 255, 2);
    EXPECT_NEAR (strongest (paint (IconButton::bin, State::disabled)), 0.35 * 255, 2);
    EXPECT_EQ (strongest (paint (IconButton::bin, State::hovered)), 255);
}

TEST (IconButton, AWideButtonCentresItsGlyphSizedByTheHeight)
{
    const auto wide = paint (IconButton::enterFullScreen, State::idle, 90, 30);
    // The limits start the wrong way round so that inked pixels pull them in. With no ink at all
    // the centre would still come out as 45 and pass, but the sizes of -90 and -30 would fail the
    // second check.
    int left = 90, right = 0, top = 30, bottom = 0;

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 90; ++x)
            if (wide.getPixelAt (x, y).getAlpha() > 0)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }

    // Columns run from 0 to 89, so their middle is 44.5.
    EXPECT_NEAR ((left + right) / 2.0, 44.5, 1.0);
    EXPECT_NEAR (right - left, bottom - top, 1.0);
    EXPECT_LT (right - left, 30);
}

} // namespace
} // namespace korvane::appkit
