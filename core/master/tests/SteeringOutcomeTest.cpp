#include "core/master/SteeringOutcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace korvane::session::detail;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SteeringOutcome, ReasonsFollowTheAskAndTheSetting)
{
    struct Case {
        bool steered, check, capped;
        double setting, asked, amount;
        int reason;
    };
    const Case cases[] = {
        {true, true, false, 0.5, 0.5, 5, 0},    // met
        {true, true, false, 0.5, 0.52, 5, 0},   // within max(3 %, 0.1 dB) of the ask
        {true, true, false, 1.0, 0.8, 5, 1},    // wanted more, mix at 1
        {true, true, false, 0.5, 0.8, 5, 7},
        {true, true, false, 0.0, 0.2, 5, 2},    // wanted less, mix at 0
        {true, true, false, 0.5, 0.2, 5, 7},
        {true, true, true, 5.995, 0.8, 5, 3},   // the cut at its largest
        {true, true, true, 5.98, 0.8, 5, 7},
        {true, true, true, 0.005, 0.2, 5, 4},   // the cut at 0
        {true, false, false, 1.0, 0.8, 5, 6},   // unchecked: judged as not steered
        {false, false, false, kNaN, 0.0, 0.04, 0},
        {false, false, false, kNaN, 0.0, 0.06, 6},
        {false, false, false, kNaN, 0.001, 0.0, 6},
        {true, true, false, 0.5, kNaN, 5, 9},
    };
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
    EXPECT_EQ(none.reason, 0);
    EXPECT_FALSE(none.hasTaken);
}

TEST(SteeringOutcome, AskedSharesAreScaledToSumToOne)
{
    const double scale = steeringScale(0.6, 0.6, 0.3);
    EXPECT_DOUBLE_EQ(scale, 1 / 1.5);
    EXPECT_EQ(steeringScale(0.5, kNaN, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(steeringScale(2.0, 0.5, -1), 1 / 1.5);
    const SteeringOutcome o = steeringOutcome({scale, 10, 6}, true, 0.5, true, false, 0.6, 4);
    EXPECT_DOUBLE_EQ(o.askedShare, 0.4);
    EXPECT_EQ(o.reason, 0);
}

TEST(SteeringOutcome, RebalancingRefinesMisses)
{
    const auto refined = [](SteeredDevice device, int reason, std::uint8_t settled) {
        SteeringOutcome o;
        o.reason = static_cast<std::uint8_t>(reason);
        refineSteering(o, device, settled);
        return o.reason;
    };
    EXPECT_EQ(refined(SteeredDevice::glue, 7, 1), 12);
    EXPECT_EQ(refined(SteeredDevice::glue, 7, 2), 11);
    EXPECT_EQ(refined(SteeredDevice::glue, 7, 0), 7);
    EXPECT_EQ(refined(SteeredDevice::glue, 1, 1), 1);
    EXPECT_EQ(refined(SteeredDevice::peakClipper, 7, 2), 13);
    EXPECT_EQ(refined(SteeredDevice::saturation, 7, 2), 11);
    EXPECT_EQ(refined(SteeredDevice::saturation, 1, 2), 1); // no drive scale: stays

    SteeringOutcome atTop;
    atTop.reason = 1;
    refineSteering(atTop, SteeredDevice::saturation, 0, 1.0, 6.0, 6.03);
    EXPECT_EQ(atTop.reason, 10);
    EXPECT_TRUE(atTop.hasKnob);
    EXPECT_NEAR(atTop.knobDb, 6.0, 1e-12);

    SteeringOutcome below;
    below.reason = 1;
    refineSteering(below, SteeredDevice::saturation, 1, 2.0, 3.0, 6.0);
    EXPECT_EQ(below.reason, 12);
    EXPECT_NEAR(below.knobDb, 20 * std::log10((std::pow(10, 3.0 / 20) - 1) / 2 + 1), 1e-12);
}

} // namespace
