/*
 * Checks the Tick control in two ways: by painting it into an image and reading single pixels, and
 * by sending it mouse events on screen. The pixel tests cover where the box sits, how it is filled
 * and how a disabled tick fades. The mouse test covers which gestures flip the state and call
 * onChange.
 */
#include "vantrel/app/panels/Tick.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

// The image starts fully transparent, so a pixel's alpha shows whether anything was painted there.
// The true passed to paintEntireComponent ignores the component's own alpha, so a measured fade
// comes from the painting itself. Bounds must be set first, since they give the image its size.
juce::Image pictureOf (Tick& tick)
{
    juce::Image image (juce::Image::ARGB, tick.getWidth(), tick.getHeight(), true);
    juce::Graphics g (image);
    tick.paintEntireComponent (g, true);
    return image;
}

TEST (Tick, TheBoxSitsInTheFirstTwentyPixelsAndAThinTickHasNoRoomForItsLabel)
{
    Tick narrow ("Codex");
    narrow.setBounds (0, 0, 16, 24);
    narrow.setOn (true);
    const auto small = pictureOf (narrow);
    // s = 16: the 18-px box starts 1 px left of the edge, so the filled box reaches column 0.
    EXPECT_EQ (small.getPixelAt (0, 12).getAlpha(), 255);
    EXPECT_EQ (small.getPixelAt (0, 12).withAlpha (1.0f), theme::kAccent);

    Tick wide ("Codex");
    wide.setBounds (0, 0, 200, 24);
    wide.setOn (true);
    // Here s stops at 20, so the 18-px box starts at (20 - 18) / 2 = 1 and column 0 stays clear.
    const auto large = pictureOf (wide);
    EXPECT_EQ (large.getPixelAt (0, 12).getAlpha(), 0) << "s = 20: the box starts at x 1";
    EXPECT_EQ (large.getPixelAt (2, 12).withAlpha (1.0f), theme::kAccent);

    EXPECT_EQ (Tick ({}).preferredWidth(), 34);
    EXPECT_GT (Tick ("Claude Desktop").preferredWidth(), 34 + 50);
}

TEST (Tick, ADisabledTickThatIsOnDrawsOnlyItsOutlineAtFortyPercent)
{
    Tick tick ("Cursor");
    tick.setBounds (0, 0, 120, 24);
    tick.setOn (true);
    tick.setEnabled (false);
    const auto image = pictureOf (tick);

    // Box from (1, 3) to (19, 21): its middle stays empty, its left edge is faint accent.
    EXPECT_EQ (image.getPixelAt (10, 12).getAlpha(), 0);
    const auto edge = image.getPixelAt (1, 12);
    // The expected value is 91.8, so alphas from 52 to 131 pass, which leaves room for smoothing
    // at the line's edge.
    EXPECT_NEAR (edge.getAlpha(), 0.4 * 255 * 0.9, 40);

    // Starts at x 30, clear of the box that ends at 19, so only the label is measured. Full
    // strength at 40 % is 0.4 * 255 = 102, plus 1 for rounding; the lower limit proves that a
    // label was drawn.
    int strongest = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 30; x < image.getWidth(); ++x)
            strongest = std::max (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    EXPECT_GT (strongest, 60);
    EXPECT_LE (strongest, 103) << "the label at 40 %";
}

TEST (Tick, AClickFlipsThenTellsTheNewStateAndNothingElseDoes)
{
    Tick tick ("Codex");
    tick.setBounds (0, 0, 120, 24);
    std::vector<bool> told;
    tick.onChange = [&] (bool on) {
        EXPECT_EQ (on, tick.on) << "flipped before it is told";
        told.push_back (on);
    };
    gui::OnScreen screen (tick);

    // The box and the label both take clicks: x 10 turns it on, and x 60 turns it off again.
    screen.press ({ 10, 10 });
    screen.release ({ 10, 10 });
    screen.press ({ 60, 10 });
    screen.release ({ 60, 10 });
    EXPECT_EQ (told, (std::vector<bool> { true, false }));

    // None of these may flip it: a drag of 70 px that ends inside, a release at x 130 beyond the
    // 120-px width, and a click while disabled.
    screen.press ({ 10, 10 });
    screen.drag ({ 80, 12 });
    screen.release ({ 80, 12 });
    screen.press ({ 10, 10 });
    screen.release ({ 130, 10 });
    tick.setEnabled (false);
    screen.press ({ 10, 10 });
    screen.release ({ 10, 10 });
    EXPECT_EQ (told.size(), 2u);
    EXPECT_FALSE (tick.on);

    tick.setOn (true);
    EXPECT_EQ (told.size(), 2u) << "setOn never tells";
}

} // namespace
} // namespace orvello::vantrel
