/*
 * Checks which chain parameters a landing may steer and when they take effect. A job is begun on a
 * plan that asks for glue, saturation, needles or none of them, and is then never stepped: steer
 * and winningParams are called directly on hand-made parameter sets. When something was asked, the
 * steered fields come from the plan in steer and from the job's steerParams in winningParams;
 * otherwise steer leaves its argument alone and winningParams returns the plan's values.
 */
#include "core/master/MasterJob.h"
#include "core/master/tests/LoadedSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

/** A chain whose every steered value differs from the plan's. */
mastering::MasteringChainParams elsewhere(const mastering::MasteringChainParams& from)
{
    mastering::MasteringChainParams p = from;
    p.clipper.driveDb = from.clipper.driveDb + 7.0f;
    p.clipper.mix = 0.125f;
    p.compressorMix = 0.375;
    p.peakClipCutDb = 4.5;
    p.startPeakClipCutDb = 2.25;
    p.startPeakClipPeakDb = -3.5;
    // The input gain and the limiter's ceiling are changed too, although steer must leave them
    // alone; a steer that copied the whole set would be caught by these two.
    p.inputGainDb = from.inputGainDb + 1.0;
    p.limiter.ceilingDbTp = -2.5;
    return p;
}

// NaN does not equal itself, so two unset values would compare as different without the second
// half.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

TEST(MasterJobSteer, TheSteeredValuesOfThePlanReachAParameterSetOnlyWhenSteeringWasAsked)
{
    LoadedSource s(musicLike(1, 44100), 44100, "spotify", -20.0, -6.0);
    ASSERT_TRUE(s.loaded);
    Project project = s.session->project();
    s.session->place(project);
    project.targetEdits.loudnessMode = {LoudnessMode::curveDense, true};
    MasterPlan base = MasterJob::plan(*s.session, {}, project);
    ASSERT_EQ(base.answer, AnswerCode::Accepted);
    // These values all differ from what elsewhere() produces, for instance a mix of 0.75 against
    // 0.125, so a field that was not copied cannot pass by chance.
    base.ready.params.clipper.driveDb = 5.5f;
    base.ready.params.clipper.mix = 0.75f;
    base.ready.params.compressorMix = 0.5;
    base.ready.params.peakClipCutDb = 1.5;
    base.ready.params.startPeakClipCutDb = 0.5;
    base.ready.params.startPeakClipPeakDb = -6.0;

    struct Case {
        const char* name;
        double glue, saturation, needles;
    };
    // NaN means that a figure was not asked for; a single finite one of the three is enough to
    // turn steering on for all the steered fields.
    const double n = LandingSettings::kNaN;
    const Case cases[] = {{"none asked", n, n, n}, {"saturation", n, 0.4, n}, {"glue", 0.2, n, n},
                          {"needles", n, n, 0.3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MasterPlan plan = base;
        plan.landing.machineGlueDb = c.glue;
        plan.landing.machineSaturationDb = c.saturation;
        plan.landing.machineNeedlesDb = c.needles;
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        const bool asked = std::isfinite(c.glue) || std::isfinite(c.saturation) || std::isfinite(c.needles);

        const mastering::MasteringChainParams before = elsewhere(plan.ready.params);
        mastering::MasteringChainParams p = before;
        job.steer(p);
        const mastering::MasteringChainParams& want = asked ? plan.ready.params : before;
        EXPECT_EQ(p.clipper.driveDb, want.clipper.driveDb);
        EXPECT_EQ(p.clipper.mix, want.clipper.mix);
        EXPECT_EQ(p.compressorMix, want.compressorMix);
        EXPECT_TRUE(same(p.peakClipCutDb, want.peakClipCutDb));
        EXPECT_TRUE(same(p.startPeakClipCutDb, want.startPeakClipCutDb));
        EXPECT_TRUE(same(p.startPeakClipPeakDb, want.startPeakClipPeakDb));
        // Nothing else is steered.
        EXPECT_EQ(p.inputGainDb, before.inputGainDb);
        EXPECT_EQ(p.limiter.ceilingDbTp, before.limiter.ceilingDbTp);
        EXPECT_TRUE(same(p.peakClipPeakDb, before.peakClipPeakDb));

        // What a landing steered reaches the winning parameters that the measurement renders
        // again; without steering they are the plan's.
        ASSERT_EQ(plan.delivery, DeliveryMode::mastered);
        // Written by hand in place of a landing that moved its parameters, so the winning set can
        // be compared with values the plan does not hold.
        job.steerParams = elsewhere(plan.ready.params);
        const mastering::MasteringChainParams won = job.winningParams();
        const mastering::MasteringChainParams& steered = asked ? job.steerParams : plan.ready.params;
        EXPECT_EQ(won.clipper.driveDb, steered.clipper.driveDb);
        EXPECT_EQ(won.clipper.mix, steered.clipper.mix);
        EXPECT_EQ(won.compressorMix, steered.compressorMix);
        EXPECT_TRUE(same(won.startPeakClipCutDb, steered.startPeakClipCutDb));
        // The input gain is not taken from steerParams, which holds 1 dB more than the plan. It is
        // the plan's gain plus the reference gain the solver found.
        EXPECT_EQ(won.inputGainDb, plan.ready.params.inputGainDb + job.solver.solution.referenceGainDb);
    }
}

} // namespace
} // namespace korvane::session::detail
