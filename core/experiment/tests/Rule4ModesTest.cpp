/*
 * Checks how a loudness mode and the embedded engine document become the Rule4 record that steers
 * a mastering run. rule4ModeOf reads the row of a mode, rule4Of turns raw readings into a checked
 * record, and rule4JobOf lays a chosen target over the row. A record that cannot be used is
 * signalled by a NaN lambda, so the tests look at that one field for validity. The expected
 * numbers are those of the compiled document and must change with it.
 */
#include "core/config/EmbeddedDocuments.h"
#include "core/experiment/Rule4Modes.h"
#include "core/experiment/Rule4Rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::experiment::Rule4Approach;
using korvane::session::DeliveryMode;
using korvane::session::LoudnessMode;
using korvane::session::SaturationType;
using korvane::session::detail::Rule4Reading;
using korvane::session::detail::rule4AsIs;
using korvane::session::detail::rule4JobOf;
using korvane::session::detail::rule4ModeOf;
using korvane::session::detail::rule4Of;
using korvane::session::detail::rule4QuietTarget;
using korvane::session::detail::rule4StartGainDb;
namespace embedded = korvane::session::config::embedded;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

korvane::toml::embedded::View engine() { return korvane::toml::embedded::View::of(embedded::engine); }

TEST(Rule4Modes, DenseReadsItsRowAndTheHybridApproach)
{
    // With no saturation type passed, the record is expected to carry cubic; line by line these
    // values mirror the dense row.
    const auto r = rule4ModeOf(engine(), LoudnessMode::curve4Dense, std::nullopt);
    EXPECT_EQ(r.lambda, 0.8);
    EXPECT_EQ(r.limiterPushDb, 0.4);
    EXPECT_EQ(r.ceilingLufs, -9.0);
    EXPECT_EQ(r.asIsAtLufs, -9.0);
    EXPECT_EQ(r.pumpCapDb, 0.25);
    EXPECT_EQ(r.damageMax, 0.75);
    EXPECT_EQ(r.ceilingApproach, Rule4Approach::hybrid);
    EXPECT_EQ(r.ceilingApproachProbes, 5);
    EXPECT_EQ(r.ceilingApproachWithinLu, 0.05);
    EXPECT_EQ(r.driveBackoffDb, 0.0);
    EXPECT_TRUE(r.normaliseDown);
    EXPECT_EQ(r.saturationType, SaturationType::cubic);
    // No target chosen is written as NaN, since 0 would be a valid loudness.
    EXPECT_TRUE(std::isnan(r.targetLufs));
    EXPECT_FALSE(r.quiet);
    // Both gains aim at -14: -14 - (-20) = 6 dB up and -14 - (-8) = 6 dB down, the latter allowed
    // because normaliseDown is true.
    EXPECT_EQ(rule4StartGainDb(r, -20.0), 6.0);
    EXPECT_EQ(rule4StartGainDb(r, -8.0), -6.0);
    EXPECT_EQ(rule4ModeOf(engine(), LoudnessMode::curve4Clean, SaturationType::tape).saturationType,
              SaturationType::tape);
    EXPECT_EQ(rule4ModeOf(engine(), LoudnessMode::curve4Extreme, std::nullopt).ceilingLufs, -7.0);

    // The as-is case of a loud source against this record.
    const auto v = rule4AsIs(r, -8.0, -0.5, -1.0, -1.15);
    // The source at -8 is louder than asIsAtLufs of -9, so it keeps its level; its peak of -0.5
    // lies 0.65 above -1.15 and the limiter takes that.
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.mode, DeliveryMode::peaksOnly);
    EXPECT_NEAR(v.limiterDb, 0.65, 1e-12);
    EXPECT_EQ(v.gainDb, 0.0);
}

TEST(Rule4Modes, OtherModesGiveAnInvalidRecord)
{
    // These modes give a NaN lambda instead of an error, so a caller has to test lambda before
    // using the record.
    for (const LoudnessMode m : {LoudnessMode::curve4Nuke, LoudnessMode::maxClean, LoudnessMode::curve3Dense})
        EXPECT_TRUE(std::isnan(rule4ModeOf(engine(), m, std::nullopt).lambda)) << static_cast<int>(m);
}

TEST(Rule4Modes, AnUnknownApproachOrProbesOutOfRangeInvalidate)
{
    // The base for every change below: each case copies it and alters one member, so an invalid
    // result can be laid to that member alone.
    Rule4Reading good{0.8, 0.4, 0.25, -9.0, 0.75, -9.0, 1.0, 1.0, "hybrid", 5.0, 0.05};
    EXPECT_EQ(rule4Of(good, std::nullopt).lambda, 0.8);
    Rule4Reading secant = good;
    secant.ceilingApproach = "secant";
    // The reading asks for 5 probes, but secant allows 2, so the count is lowered rather than
    // refused.
    EXPECT_EQ(rule4Of(secant, std::nullopt).ceilingApproachProbes, 2);
    const auto invalid = [&](auto change) {
        Rule4Reading r = good;
        change(r);
        return std::isnan(rule4Of(r, std::nullopt).lambda);
    };
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproach = "Hybrid"; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproach = ""; }));
    // Unlike the secant case, 6 passes the hybrid limit of 5 and makes the whole record invalid.
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproachProbes = 6.0; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproachProbes = 0.0; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproachWithinLu = kNaN; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingApproachWithinLu = 0.0; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.lambda = 0.0; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.limiterPushDb = kNaN; }));
    EXPECT_TRUE(invalid([](Rule4Reading& r) { r.ceilingLufs = kNaN; }));
    // The pump cap is the exception: a NaN there leaves the record valid.
    EXPECT_FALSE(invalid([](Rule4Reading& r) { r.pumpCapDb = kNaN; }));
}

TEST(Rule4Modes, AChosenTargetTakesItsSettingAndBecomesTheCeiling)
{
    // With a NaN ceiling the target itself becomes the ceiling, and the as-is loudness sits 0.1
    // below it, at -14.1.
    const auto quiet = rule4JobOf(engine(), LoudnessMode::curve4Dense, std::nullopt, -14.0, kNaN);
    EXPECT_NEAR(quiet.lambda, 0.95, 1e-12);
    EXPECT_NEAR(quiet.limiterPushDb, 0.1, 1e-12);
    EXPECT_NEAR(quiet.damageMax, 0.25, 1e-12);
    EXPECT_EQ(quiet.ceilingLufs, -14.0);
    EXPECT_EQ(quiet.targetLufs, -14.0);
    EXPECT_NEAR(quiet.asIsAtLufs, -14.1, 1e-12);
    EXPECT_TRUE(quiet.quiet);
    EXPECT_EQ(quiet.quietLimiterMaxDb, 2.0);

    // -10 is halfway between the anchors at -11 and -9, so lambda is the mean of 0.9 and 0.8. A
    // ceiling passed in is kept apart from the target.
    const auto loud = rule4JobOf(engine(), LoudnessMode::curve4Dense, std::nullopt, -10.0, -9.5);
    EXPECT_NEAR(loud.lambda, 0.85, 1e-12);
    EXPECT_NEAR(loud.limiterPushDb, 0.3, 1e-12);
    EXPECT_NEAR(loud.damageMax, 0.625, 1e-12);
    EXPECT_FALSE(loud.quiet);
    EXPECT_EQ(loud.ceilingLufs, -9.5);
    EXPECT_EQ(loud.targetLufs, -10.0);

    EXPECT_TRUE(std::isnan(rule4JobOf(engine(), LoudnessMode::curve4Nuke, std::nullopt, -14.0, kNaN).lambda));
    // Without a target the dense row stays as it is, ceiling -9 included.
    EXPECT_EQ(rule4JobOf(engine(), LoudnessMode::curve4Dense, std::nullopt, kNaN, kNaN).ceilingLufs, -9.0);
}

TEST(Rule4Modes, QuietTargetsLieBelowEveryCeiling)
{
    // The comparison is strict: -11.0 itself is not quiet, and NaN is not either.
    EXPECT_TRUE(rule4QuietTarget(engine(), -11.01));
    EXPECT_FALSE(rule4QuietTarget(engine(), -11.0));
    EXPECT_FALSE(rule4QuietTarget(engine(), kNaN));
}

} // namespace
