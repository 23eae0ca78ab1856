/*
 * Checks how wheel, pinch and drag input changes the visible span of a Desk, a from-to pair within
 * 0..1. The fixture supplies the mouse events and the area; a test sets a span, feeds in a gesture
 * and reads spanFrom and spanTo back. The bool from wheel and follow tells whether the gesture was
 * taken up, so a refusal is checked together with an unmoved span.
 */
#include "vantrel/app/desk/Gestures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvello::vantrel;

namespace
{
/** Real mouse events over a plain component, at x within a 1000-px axis. */
struct GesturesTest : ::testing::Test
{
    // Has to stay the first member: JUCE's GUI must be up before view is constructed and may go
    // down only after view is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component view;
    Desk desk;
    juce::Rectangle<float> const area{100.0f, 0.0f, 1000.0f, 50.0f};

    // x is in view's coordinates while area starts at 100, so the fraction along the axis is (x -
    // 100) / 1000.
    juce::MouseEvent at(float x, juce::ModifierKeys mods = {})
    {
        auto const now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, 10.0f}, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view,
                                now, {x, 10.0f}, now, 1, false);
    }

    static juce::MouseWheelDetails wheelOf(float dx, float dy)
    {
        juce::MouseWheelDetails w{};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }
};
} // namespace

TEST_F(GesturesTest, CtrlWheelZoomsAboutThePointerByAtMostEToTheOneAndAHalf)
{
    struct Case
    {
        float dy;
        double widthFactor;
    };
    // The exponent is -3 * dy held within 1.5 either way, so 1.0 and 0.5 zoom alike. -3.0 would
    // widen 0.4 to about 1.79, which is cut to the whole track.
    for (auto const c : {Case{1.0f, std::exp(-1.5)}, Case{0.5f, std::exp(-1.5)}, Case{0.1f, std::exp(-0.3)},
                         Case{-3.0f, std::exp(1.5)}})
    {
        desk.setSpan(0.2, 0.6);
        // The pointer at a quarter of the area: position 0.3 stays under it.
        EXPECT_TRUE(gestures::wheel(desk, at(350.0f, juce::ModifierKeys::ctrlModifier), wheelOf(0, c.dy), area));
        double const width = std::min(0.4 * c.widthFactor, 1.0);
        EXPECT_NEAR(desk.spanTo - desk.spanFrom, width, 1e-7) << c.dy;
        // A span stopped by the track's edge can't keep the pointer's position, so the anchor is
        // checked only when the span is clear of it.
        if (width < 1.0 && desk.spanFrom > 0)
            EXPECT_NEAR(desk.spanFrom + 0.25 * width, 0.3, 1e-7) << c.dy;
    }
}

TEST_F(GesturesTest, ScrollPansOnlyWhenAskedAndNeverOverTheWholeTrack)
{
    desk.setSpan(0.2, 0.6);
    EXPECT_FALSE(gestures::wheel(desk, at(500.0f), wheelOf(0, 1.0f), area)) << "a plain vertical wheel";
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.2);

    EXPECT_TRUE(gestures::wheel(desk, at(500.0f, juce::ModifierKeys::shiftModifier), wheelOf(0, 0.25f), area));
    EXPECT_NEAR(desk.spanFrom, 0.2 - 0.5 * 0.25 * 0.4, 1e-12);

    desk.setSpan(0.2, 0.6);
    // The larger horizontal delta decides and the 0.1 vertical adds nothing: the start moves by
    // 0.1, from 0.2 to 0.3.
    EXPECT_TRUE(gestures::wheel(desk, at(500.0f), wheelOf(-0.5f, 0.1f), area)) << "horizontal";
    EXPECT_NEAR(desk.spanFrom, 0.2 + 0.5 * 0.5 * 0.4, 1e-12);

    desk.setSpan(0, 1);
    EXPECT_FALSE(gestures::wheel(desk, at(500.0f, juce::ModifierKeys::shiftModifier), wheelOf(0, 1.0f), area));
    EXPECT_FALSE(gestures::wheel(desk, at(500.0f), wheelOf(1.0f, 0), area));
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0);
    EXPECT_DOUBLE_EQ(desk.spanTo, 1);
}

TEST_F(GesturesTest, PinchAndAnAreaWithoutWidth)
{
    desk.setSpan(0.4, 0.5);
    gestures::pinch(desk, at(600.0f), 0.0f, area);
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0) << "0 acts as 0.05: twenty times wider, clamped to the track";
    EXPECT_DOUBLE_EQ(desk.spanTo, 1);

    desk.setSpan(0.4, 0.6);
    // An empty area gives no pointer fraction, so x is ignored and the width halves around 0.5.
    gestures::pinch(desk, at(123.0f), 2.0f, juce::Rectangle<float>{});
    EXPECT_NEAR(desk.spanFrom, 0.45, 1e-12) << "the middle stays";
    EXPECT_NEAR(desk.spanTo, 0.55, 1e-12);
}

TEST_F(GesturesTest, DragHoldsInItsDeadZoneThenFollowsTheWholeDistance)
{
    desk.setSpan(0.4, 0.6);
    gestures::Pan pan;
    pan.begin(desk, 500.0f);
    EXPECT_FALSE(pan.follow(desk, 504.0f, 1000.0f));
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.4);
    EXPECT_TRUE(pan.follow(desk, 506.0f, 1000.0f));
    EXPECT_NEAR(desk.spanFrom, 0.4 - 0.2 * 6.0 / 1000.0, 1e-12) << "6 px at the span's scale";
    // Distance counts from begin, not from the previous call: 502 is 2 px from 500, so the start
    // returns to 0.3996.
    EXPECT_TRUE(pan.follow(desk, 502.0f, 1000.0f)) << "back inside the dead zone it still follows";
    EXPECT_NEAR(desk.spanFrom, 0.4 - 0.2 * 2.0 / 1000.0, 1e-12);
    EXPECT_TRUE(pan.follow(desk, 600.0f, 0.0f)) << "no width: nothing, the drag is still moving";

    desk.setSpan(0, 1);
    gestures::Pan whole;
    whole.begin(desk, 0.0f);
    EXPECT_FALSE(whole.follow(desk, 300.0f, 1000.0f));
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0);
}
