/*
 * Checks the glue compressor's curve and the tempo that times its release. glueFor turns the knob,
 * a loss in decibels, into a depth, and glueAt gives the settings at a depth, from none at 0 to
 * the strongest at 1.5. The release then comes from the tempo and the curve's divisor, and
 * glueTakenDb gives what remains of the loss after a parallel mix. tempoChoice decides between the
 * measured tempo, the fallback and no tempo yet.
 */
#include "core/planner/GlueCurve.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

using testing::SourceResults;

TEST(GlueCurve, DepthZeroTakesNothing)
{
    // Zero, negative and NaN knobs all lead to depth 0, where a ratio of 1 makes the loss exactly
    // 0.
    for (double knob : {0.0, -1.0, std::nan("")}) {
        const GlueCurve c = glueFor(rules(), knob);
        EXPECT_EQ(c.depth, 0.0);
        EXPECT_EQ(c.ratio, 1.0);
        EXPECT_EQ(c.threshOffsetDb, 0.0);
        EXPECT_EQ(c.kneeDb, 8.0);
        EXPECT_EQ(c.attackMs, 30.0);
        EXPECT_EQ(c.divisor, 2.0);
        EXPECT_EQ(glueStaticLossDb(c), 0.0);
    }
}

TEST(GlueCurve, TheKnobIsReachedAcrossItsDomain)
{
    for (double knob : {0.5, 2.6, 6.0}) {
        const GlueCurve c = glueFor(rules(), knob);
        // A round trip: the static loss of the curve found must give the knob back, with the depth
        // strictly inside 0 to 1.5 even at 6 dB.
        EXPECT_NEAR(glueStaticLossDb(c), knob, 1e-9) << knob;
        EXPECT_GT(c.depth, 0.0);
        EXPECT_LT(c.depth, 1.5);
    }
    const GlueCurve top = glueAt(rules(), 1.5);
    EXPECT_NEAR(top.ratio, 18.0, 1e-9);
    EXPECT_EQ(top.threshOffsetDb, -13.5);
    EXPECT_EQ(top.kneeDb, 2.0);
    EXPECT_EQ(top.attackMs, 5.0);
}

TEST(GlueCurve, ReleaseFollowsTheTempoWithinLimits)
{
    const GlueCurve one = glueAt(rules(), 1.0);
    EXPECT_DOUBLE_EQ(one.divisor, 8.0);
    // One beat divided by the divisor: 60000 / 128 / 8 = 58.59375 ms.
    EXPECT_DOUBLE_EQ(glueReleaseMs(rules(), one, 128.0), 58.59375);
    EXPECT_DOUBLE_EQ(glueReleaseMs(rules(), one, 120.0), 62.5);
    EXPECT_EQ(glueReleaseMs(rules(), glueAt(rules(), 0.0), 120.0), 250.0);
    // The limits are 50 and 500 ms: 250 BPM asks for 30 and 20 BPM at divisor 2 asks for 1500.
    EXPECT_EQ(glueReleaseMs(rules(), one, 250.0), 50.0);
    EXPECT_EQ(glueReleaseMs(rules(), glueAt(rules(), 0.0), 20.0), 500.0);
}

TEST(GlueCurve, ParallelMixTakesLess)
{
    // The dry part fills in the loss: 0.6 + 0.4 * 10^(-6/20) is about 0.8005, or 1.933 dB down.
    EXPECT_NEAR(glueTakenDb(6.0, 0.4), 1.933, 0.0005);
    EXPECT_EQ(glueTakenDb(4.25, 1.0), 4.25);
    EXPECT_EQ(glueTakenDb(6.0, 0.0), 0.0);
    // NaN is passed on, so a missing loss cannot read as 0 dB.
    EXPECT_TRUE(std::isnan(glueTakenDb(std::nan(""), 0.4)));
}

TEST(TempoChoice, OnlyAConfidentTempoIsHeard)
{
    struct Case {
        const char* what;
        std::uint8_t status;
        MeasurementReason reason;
        double bpm;
        double label;
        bool has, heard;
        double chosen;
        MeasurementReason why;
    };
    // Label 3 is needed for a tempo to be heard; otherwise 120 is chosen. Pending and cancelled
    // give no tempo at all, while a failed measurement takes the fallback and keeps its reason.
    const Case cases[] = {
        {"high confidence", 1, MeasurementReason::none, 128, 3, true, true, 128, MeasurementReason::none},
        {"medium confidence", 1, MeasurementReason::none, 128, 2, true, false, 120, MeasurementReason::none},
        {"no tempo", 1, MeasurementReason::none, 0, 3, true, false, 120, MeasurementReason::noSignal},
        {"pending", 0, MeasurementReason::pending, 128, 3, false, false, 0, MeasurementReason::pending},
        {"stopped", 3, MeasurementReason::cancelled, 128, 3, false, false, 0, MeasurementReason::cancelled},
        {"failed", 2, MeasurementReason::tooShort, 128, 3, true, false, 120, MeasurementReason::tooShort},
    };
    for (const Case& c : cases) {
        SourceResults r;
        // The numbers are stored even for results that are not ready, so those rows prove that the
        // status is obeyed before the values.
        r.status(11, c.status, c.reason).number(11, "headlineBpm", c.bpm).number(11, "headlineLabel", c.label);
        const TempoChoice t = tempoChoice(rules(), r[11]);
        EXPECT_EQ(t.has, c.has) << c.what;
        EXPECT_EQ(t.heard, c.heard) << c.what;
        EXPECT_EQ(t.bpm, c.chosen) << c.what;
        EXPECT_EQ(t.reason, c.why) << c.what;
    }
    SourceResults r;
    r.ready(11).number(11, "headlineBpm", 97.5).number(11, "headlineLabel", 1);
    // tempoHeard gives the measured value even at label 1, so an unsure tempo can still be shown.
    EXPECT_EQ(tempoHeard(r[11]), std::optional<double>(97.5));
    EXPECT_EQ(glueBpmWhenUnsure(rules()), 120.0);
}

} // namespace
} // namespace korvane::session::detail
