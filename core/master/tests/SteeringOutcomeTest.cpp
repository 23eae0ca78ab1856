/*
 * Checks how the result of a steered device is explained: whether it met the share asked of it
 * and, if not, what stopped it. Asks are first scaled to a common sum, an outcome then gets its
 * reason from the setting, the ask and the amount, and a later refinement replaces some reasons
 * according to how the rebalancing settled.
 */
#include "core/master/SteeringOutcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace korvane::session::detail;
using korvane::session::WaterfallStop;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SteeringOutcome, ReasonsFollowTheAskAndTheSetting)
{
    struct Case {
        bool steered, check, capped;
        double setting, asked, amount;
        WaterfallStop reason;
    };
    // Where capped is set, the setting is a cut held against the largest cut of 6, otherwise a mix
    // from 0 to 1. The ends have a small tolerance: 5.995 counts as the largest cut and 5.98 does
    // not.
    const Case cases[] = {
        {true, true, false, 0.5, 0.5, 5, WaterfallStop::reached},       // met
        {true, true, false, 0.5, 0.52, 5, WaterfallStop::reached},      // within max(3 %, 0.1 dB) of the ask
        {true, true, false, 1.0, 0.8, 5, WaterfallStop::mixAtOne},      // wanted more, mix at 1
        {true, true, false, 0.5, 0.8, 5, WaterfallStop::passes},
        {true, true, false, 0.0, 0.2, 5, WaterfallStop::mixAtZero},     // wanted less, mix at 0
        {true, true, false, 0.5, 0.2, 5, WaterfallStop::passes},
        {true, true, true, 5.995, 0.8, 5, WaterfallStop::cutAtEnd},     // the cut at its largest
        {true, true, true, 5.98, 0.8, 5, WaterfallStop::passes},
        {true, true, true, 0.005, 0.2, 5, WaterfallStop::cutAtZero},    // the cut at 0
        {true, false, false, 1.0, 0.8, 5, WaterfallStop::notSounding},  // unchecked: judged as not steered
        {false, false, false, kNaN, 0.0, 0.04, WaterfallStop::reached},
        {false, false, false, kNaN, 0.0, 0.06, WaterfallStop::notSounding},
        {false, false, false, kNaN, 0.001, 0.0, WaterfallStop::notSounding},
        {true, true, false, 0.5, kNaN, 5, WaterfallStop::noWish},
    };
    // Scale 1, a total of 10 and a largest cut of 6. An amount of 5 is a share of 0.5, so an ask
    // of 0.52 wants 5.2 and misses by 0.2.
    const SteeringContext context{1, 10, 6};
    for (const Case& c : cases) {
        const SteeringOutcome o = steeringOutcome(context, c.steered, c.setting, c.check, c.capped, c.asked, c.amount);
        EXPECT_EQ(o.reason, c.reason) << c.setting << " " << c.asked << " " << c.amount;
        EXPECT_TRUE(o.hasAmount);
        EXPECT_EQ(o.hasAsked, std::isfinite(c.asked));
        EXPECT_DOUBLE_EQ(o.takenShare, c.amount / 10);
    }
    // Nothing taken by anyone: met, with no taken share.
    const SteeringOutcome none = steeringOutcome({1, 0, 6}, true, 0.5, true, false, 0.8, 0);
    EXPECT_EQ(none.reason, WaterfallStop::reached);
    // A share of a total of 0 would be 0 / 0, so the flag marks it absent.
    EXPECT_FALSE(none.hasTaken);
}

TEST(SteeringOutcome, AskedSharesAreScaledToSumToOne)
{
    const double scale = steeringScale(0.6, 0.6, 0.3);
    EXPECT_DOUBLE_EQ(scale, 1 / 1.5);
    // A NaN ask adds nothing to the sum, and the other two already make 1.
    EXPECT_EQ(steeringScale(0.5, kNaN, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(steeringScale(2.0, 0.5, -1), 1 / 1.5);
    // The ask of 0.6 scales to 0.6 / 1.5 = 0.4, which 4 of 10 meets exactly.
    const SteeringOutcome o = steeringOutcome({scale, 10, 6}, true, 0.5, true, false, 0.6, 4);
    EXPECT_DOUBLE_EQ(o.askedShare, 0.4);
    EXPECT_EQ(o.reason, WaterfallStop::reached);
}

TEST(SteeringOutcome, RebalancingRefinesMisses)
{
    const auto refined = [](SteeredDevice device, WaterfallStop reason, std::uint8_t settled) {
        SteeringOutcome o;
        o.reason = code(reason);
        refineSteering(o, device, settled);
        return static_cast<WaterfallStop>(o.reason);
    };
    EXPECT_EQ(refined(SteeredDevice::glue, WaterfallStop::passes, 1), WaterfallStop::totalMoved);
    EXPECT_EQ(refined(SteeredDevice::glue, WaterfallStop::passes, 2), WaterfallStop::mixStep);
    EXPECT_EQ(refined(SteeredDevice::glue, WaterfallStop::passes, 0), WaterfallStop::passes);
    // A mix at its end keeps that reason although the total moved.
    EXPECT_EQ(refined(SteeredDevice::glue, WaterfallStop::mixAtOne, 1), WaterfallStop::mixAtOne);
    EXPECT_EQ(refined(SteeredDevice::peakClipper, WaterfallStop::passes, 2), WaterfallStop::cutStep);
    EXPECT_EQ(refined(SteeredDevice::saturation, WaterfallStop::passes, 2), WaterfallStop::mixStep);
    EXPECT_EQ(refined(SteeredDevice::saturation, WaterfallStop::mixAtOne, 2), WaterfallStop::mixAtOne); // no drive scale: stays

    SteeringOutcome atTop;
    atTop.reason = code(WaterfallStop::mixAtOne);
    // Scale 1 leaves the knob at the drive of 6.0, and 0.03 below the ceiling of 6.03 still counts
    // as being there.
    refineSteering(atTop, SteeredDevice::saturation, 0, 1.0, 6.0, 6.03);
    EXPECT_EQ(atTop.reason, WaterfallStop::driveAtCeiling);
    EXPECT_TRUE(atTop.hasKnob);
    EXPECT_NEAR(atTop.knobDb, 6.0, 1e-12);

    SteeringOutcome below;
    below.reason = code(WaterfallStop::mixAtOne);
    refineSteering(below, SteeredDevice::saturation, 1, 2.0, 3.0, 6.0);
    EXPECT_EQ(below.reason, WaterfallStop::totalMoved);
    // The drive's gain above 1 is divided by the scale 2: 1.4125 becomes 1.2063, about 1.63 dB.
    EXPECT_NEAR(below.knobDb, 20 * std::log10((std::pow(10, 3.0 / 20) - 1) / 2 + 1), 1e-12);
}

} // namespace
