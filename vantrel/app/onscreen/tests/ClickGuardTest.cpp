/*
 * Checks the guard that lies over a component and swallows one press on it. The first test sends
 * real mouse events through a window and counts what reaches the buttons, and the second checks
 * the guard's bounds and its place among the parent's children without a window.
 */
#include "vantrel/app/panels/ClickGuard.h"

#include "appkit/chrome/tests/GuiTestSupport.h"

#include <gtest/gtest.h>

using namespace orvello::vantrel;
namespace gui = korvane::appkit::testing;

namespace
{
/** A window's content with a real button and a neighbour 10 px below it. */
struct Content : juce::Component
{
    juce::TextButton button{"Close"};
    juce::TextButton below{"Below"};
    int pressed = 0;
    int belowPressed = 0;

    Content()
    {
        setSize(200, 200);
        addAndMakeVisible(button);
        addAndMakeVisible(below);
        button.setBounds(50, 50, 60, 30);
        below.setBounds(50, 90, 60, 30);
        button.onClick = [this] { ++pressed; };
        below.onClick = [this] { ++belowPressed; };
    }
};

void click(gui::OnScreen& screen, juce::Point<float> at)
{
    screen.move(at);
    screen.press(at);
    screen.release(at);
}
} // namespace

// The order of steps carries the test: one swallowed press disarms the guard, a second cover arms
// it again, and then time alone disarms it.
TEST(ClickGuard, SwallowsOnePressWithinTheDoubleClickIntervalOverTheCoveredSpot)
{
    Content content;
    gui::OnScreen screen(content);
    ClickGuard guard;
    EXPECT_FALSE(guard.armed());

    guard.cover(content.button, content);
    EXPECT_EQ(guard.getParentComponent(), &content);
    // The button's 50, 50, 60, 30 grown by 4 px on each side.
    EXPECT_EQ(guard.getBounds(), juce::Rectangle<int>(46, 46, 68, 38));
    EXPECT_TRUE(guard.armed());

    click(screen, {80.0f, 65.0f});
    EXPECT_EQ(content.pressed, 0) << "the press within the interval is swallowed";
    EXPECT_FALSE(guard.armed());
    click(screen, {80.0f, 65.0f});
    EXPECT_EQ(content.pressed, 1) << "the next press passes";

    guard.cover(content.button, content);
    // This point lies in the lower button, which starts at y = 90, while the guard ends at 46 + 38
    // = 84. The guard therefore stays armed for the wait that follows.
    click(screen, {80.0f, 100.0f});
    EXPECT_EQ(content.belowPressed, 1) << "outside the button and 4 px around it nothing changes";
    EXPECT_TRUE(guard.armed());

    ASSERT_TRUE(gui::pumpUntil([&] { return !guard.armed(); }, 20000));
    EXPECT_NE(guard.getParentComponent(), nullptr) << "it stays, disarmed";
    click(screen, {80.0f, 65.0f});
    EXPECT_EQ(content.pressed, 2) << "a press after the interval passes";
}

TEST(ClickGuard, AZeroSizeTargetIsGuardedByAnEightPixelSquare)
{
    juce::Component parent;
    parent.setSize(100, 100);
    juce::Component inner;
    parent.addAndMakeVisible(inner);
    inner.setBounds(20, 10, 50, 50);
    juce::Component dot;
    inner.addAndMakeVisible(dot);
    dot.setBounds(5, 6, 0, 0);

    ClickGuard guard;
    guard.cover(dot, parent);
    // The dot sits at 20 + 5 = 25 and 10 + 6 = 16 in the parent, and 4 px on each side of that
    // point give 21, 12, 8, 8.
    EXPECT_EQ(guard.getBounds(), juce::Rectangle<int>(21, 12, 8, 8)) << "in the parent's pixels";
    EXPECT_TRUE(guard.hitTest(0, 0));
    EXPECT_EQ(parent.getIndexOfChildComponent(&guard), parent.getNumChildComponents() - 1) << "in front";

    guard.cover(inner, parent);
    // The two children are inner and the guard, so the second cover moved the guard instead of
    // adding it again.
    EXPECT_EQ(parent.getNumChildComponents(), 2) << "added once";
    EXPECT_EQ(guard.getBounds(), juce::Rectangle<int>(16, 6, 58, 58));
}
