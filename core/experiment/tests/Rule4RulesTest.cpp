/*
 * Checks the arithmetic that works on a finished Rule4 record, without reading the engine
 * document. rule4StartGainDb and rule4RulesFor prepare a mastering walk, while rule4AsIs decides
 * whether a source can skip it and be delivered by gain and peak limiting. The last test covers
 * the limits of a requested loudness and peak pair. Each test starts from a fresh record or plain
 * numbers, so their order does not matter.
 */
#include "core/experiment/Rule4Rules.h"
#include "core/experiment/Rule4Target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::experiment::Rule4;
using korvane::session::DeliveryMode;
using korvane::session::detail::rule4AsIs;
using korvane::session::detail::rule4RulesFor;
using korvane::session::detail::rule4StartGainDb;
using korvane::session::detail::rule4TargetAsked;
using korvane::session::detail::rule4TargetValid;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A dense record as the engine document gives it, with no chosen target. */
Rule4 dense()
{
    Rule4 r;
    r.lambda = 0.8;
    r.limiterPushDb = 0.4;
    r.ceilingLufs = -9.0;
    r.asIsAtLufs = -9.0;
    r.pumpCapDb = 0.25;
    r.damageMax = 0.75;
    r.driveBackoffDb = 0.0;
    r.normaliseDown = true;
    return r;
}

TEST(Rule4Rules, StartGainBringsTheSourceToTheStartLoudness)
{
    Rule4 r = dense();
    EXPECT_EQ(rule4StartGainDb(r, -20.0), 6.0);
    EXPECT_EQ(rule4StartGainDb(r, -8.0), -6.0);
    // With normaliseDown off a negative start gain becomes 0, while a positive one is unchanged.
    r.normaliseDown = false;
    EXPECT_EQ(rule4StartGainDb(r, -20.0), 6.0);
    EXPECT_EQ(rule4StartGainDb(r, -8.0), 0.0);
}

TEST(Rule4Rules, WalkRulesFillTheirDefaultsFromTheRecord)
{
    Rule4 r = dense();
    r.driveStepDb = 0.8;
    r.driveDb = 3.0;
    // The second argument is the start gain. The drive limit is 60 less that gain, so 60 - 6 = 54
    // here and 60 + 6 = 66 below. An unset limiterLambda follows lambda, and an unset halfStepDb
    // is half of the 0.8 step.
    const auto rules = rule4RulesFor(r, 6.0);
    EXPECT_EQ(rules.lambda, 0.8);
    EXPECT_EQ(rules.limiterLambda, 0.8);
    EXPECT_EQ(rules.halfStepDb, 0.4);
    EXPECT_EQ(rules.driveMaxDb, 54.0);
    EXPECT_EQ(rules.lufsOffset, 0.0);
    EXPECT_EQ(rules.driveDb, 3.0);
    EXPECT_EQ(rules.limiterStatMaxDb, 15.0);
    EXPECT_TRUE(rules.cutNeedles);
    // Values set in the record win over the derived ones: 0.25 stays although half the step is
    // 0.4.
    r.limiterLambda = 0.5;
    r.halfStepDb = 0.25;
    const auto set = rule4RulesFor(r, -6.0);
    EXPECT_EQ(set.limiterLambda, 0.5);
    EXPECT_EQ(set.halfStepDb, 0.25);
    EXPECT_EQ(set.driveMaxDb, 66.0);
}

TEST(Rule4AsIs, ALoudSourceKeepsItsLevelAndHasOnlyItsPeaksTrimmed)
{
    // The excess is the peak less -1.15. At 0.5 it is 1.65: the limiter takes 1.0 and the other
    // 0.65 becomes negative gain. At 1.5 it is 2.65, which is too hot, so the source goes to
    // mastering with the excess still reported.
    struct Case { double peak; bool ok, tooHot; DeliveryMode mode; double limiter, gain, over; };
    for (const Case c : {Case{-1.5, true, false, DeliveryMode::asIs, 0.0, 0.0, 0.0},
                         Case{-0.5, true, false, DeliveryMode::peaksOnly, 0.65, 0.0, 0.65},
                         Case{0.5, true, false, DeliveryMode::peaksOnly, 1.0, -0.65, 1.65},
                         Case{1.5, false, true, DeliveryMode::mastered, 0.0, 0.0, 2.65}}) {
        const auto v = rule4AsIs(dense(), -8.0, c.peak, -1.0, -1.15);
        EXPECT_EQ(v.ok, c.ok) << c.peak;
        EXPECT_EQ(v.tooHot, c.tooHot) << c.peak;
        EXPECT_EQ(v.mode, c.mode) << c.peak;
        EXPECT_NEAR(v.limiterDb, c.limiter, 1e-12) << c.peak;
        EXPECT_NEAR(v.gainDb, c.gain, 1e-12) << c.peak;
        EXPECT_NEAR(v.overDb, c.over, 1e-12) << c.peak;
        EXPECT_FALSE(v.quiet);
    }
    // Quieter than the as-is loudness, or not measured: mastered.
    EXPECT_FALSE(rule4AsIs(dense(), -9.5, -3.0, -1.0, -1.15).ok);
    EXPECT_FALSE(rule4AsIs(dense(), kNaN, -3.0, -1.0, -1.15).ok);
    // A NaN in the last argument also refuses the as-is path, even with a loud source and a low
    // peak.
    EXPECT_FALSE(rule4AsIs(dense(), -8.0, -3.0, -1.0, kNaN).ok);
}

TEST(Rule4AsIs, AChosenTargetBringsALouderSourceDownByGain)
{
    Rule4 r = dense();
    r.targetLufs = -10.0;
    // The gap between target and as-is loudness is the tolerance, here 0.1 LU.
    r.asIsAtLufs = -10.1;
    r.ceilingLufs = -10.0;
    // 2 LU over the target: 2 dB down, and its peaks then fit.
    const auto down = rule4AsIs(r, -8.0, -0.5, -1.0, -1.15);
    EXPECT_TRUE(down.ok);
    // The mode is peaksOnly although the lowered peak of -2.5 needs no limiting, because asIs
    // stands for a source left at its level.
    EXPECT_EQ(down.mode, DeliveryMode::peaksOnly);
    EXPECT_NEAR(down.gainDb, -2.0, 1e-12);
    // Within the tolerance: left at its level.
    const auto held = rule4AsIs(r, -9.95, -1.5, -1.0, -1.15);
    EXPECT_EQ(held.mode, DeliveryMode::asIs);
    EXPECT_EQ(held.gainDb, 0.0);
}

TEST(Rule4AsIs, AQuietTargetIsReachedByGainWithAtMostTheQuietLimiting)
{
    Rule4 r = dense();
    r.targetLufs = -14.0;
    r.ceilingLufs = -14.0;
    r.asIsAtLufs = -14.1;
    r.quiet = true;
    // Here over is what the limiter could not take, not the whole excess as in the loud cases. In
    // the second case the peak rises from -3 to -1.0, which does not pass the fourth argument of
    // -1.0, so no limiting follows although it lies above -1.15.
    struct Case { double lufs, peak; DeliveryMode mode; double gain, limiter, over; };
    for (const Case c : {Case{-14.05, -3.0, DeliveryMode::asIs, 0.0, 0.0, 0.0},
                         Case{-16.0, -3.0, DeliveryMode::peaksOnly, 2.0, 0.0, 0.0},
                         // 2 dB up puts the peak at 0.5: 1.65 over the margin, all taken by the limiter.
                         Case{-16.0, -1.5, DeliveryMode::peaksOnly, 2.0, 1.65, 0.0},
                         // 3 dB up: 2.65 over, 2 by the limiter and 0.65 less gain.
                         Case{-17.0, -1.5, DeliveryMode::peaksOnly, 2.35, 2.0, 0.65}}) {
        const auto v = rule4AsIs(r, c.lufs, c.peak, -1.0, -1.15);
        EXPECT_TRUE(v.ok) << c.lufs << " " << c.peak;
        EXPECT_TRUE(v.quiet);
        EXPECT_EQ(v.mode, c.mode) << c.lufs << " " << c.peak;
        EXPECT_NEAR(v.gainDb, c.gain, 1e-12) << c.lufs << " " << c.peak;
        EXPECT_NEAR(v.limiterDb, c.limiter, 1e-12) << c.lufs << " " << c.peak;
        EXPECT_NEAR(v.overDb, c.over, 1e-12) << c.lufs << " " << c.peak;
    }
    r.asIsAtLufs = -13.9; // a negative tolerance
    // Even a source exactly at the target is refused when asIsAtLufs lies above targetLufs.
    EXPECT_FALSE(rule4AsIs(r, -14.0, -3.0, -1.0, -1.15).ok);
}

TEST(Rule4Target, AskedAndValidPairs)
{
    // Both ends of each range count as valid: -40 to 0 for the loudness and -20 to 0 for the peak.
    EXPECT_TRUE(rule4TargetValid(-40.0, -20.0));
    EXPECT_TRUE(rule4TargetValid(0.0, 0.0));
    EXPECT_FALSE(rule4TargetValid(0.1, -1.0));
    EXPECT_FALSE(rule4TargetValid(-40.1, -1.0));
    EXPECT_FALSE(rule4TargetValid(-14.0, -20.1));
    EXPECT_FALSE(rule4TargetValid(kNaN, -1.0));
    EXPECT_FALSE(rule4TargetValid(-14.0, kNaN));
    // One number of the pair is enough to count as asked; validity, in contrast, needs both.
    EXPECT_FALSE(rule4TargetAsked(kNaN, kNaN));
    EXPECT_TRUE(rule4TargetAsked(-14.0, kNaN));
    EXPECT_TRUE(rule4TargetAsked(kNaN, -1.0));
}

} // namespace
