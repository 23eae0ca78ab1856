/*
 * Steps a mastering job to its end and checks the progress told during the rule-4 saturation phase
 * against the job's own counters. After each step in that phase progressOf takes a snapshot and
 * stepFraction turns it into a share. The phase shows three states: converting the source, waiting
 * with no share to tell, and inside a pass, where the share must rise and phaseShare must agree.
 */
#include "core/session/detail/MasterJobProgress.h"

#include "core/master/CurveLanding.h"
#include "core/master/tests/LoadedSource.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace korvane::session::detail {
namespace {

using mastering::StepResult;

struct Case {
    std::uint32_t rate;
    const char* target;
};

TEST(MasterJobProgress, ARule4SaturationPassTellsItsShare)
{
    // The same rate as the delivery, and a source the job converts first ("cd" delivers 44.1 kHz).
    for (const Case c : {Case{44100, "spotify"}, Case{48000, "cd"}}) {
        SCOPED_TRACE(c.rate);
        LoadedSource s(musicLike(2, c.rate), c.rate, c.target, -14.0, -6.0);
        ASSERT_TRUE(s.loaded);
        Project project = s.session->project();
        s.session->place(project);
        project.targetEdits.loudnessMode = {LoudnessMode::curve4Dense, true};
        const MasterPlan plan = MasterJob::plan(*s.session, {}, project);
        ASSERT_EQ(plan.answer, AnswerCode::Accepted);
        ASSERT_TRUE(plan.rule4);
        MasterJob job;
        ASSERT_TRUE(job.begin(*s.session, plan));
        const bool converts = job.sourceRate != job.deliveryRate;
        EXPECT_EQ(converts, c.rate != 44100);

        int converting = 0, passes = 0, shares = 0;
        double last = -1.0;
        StepResult r = StepResult::running;
        // The cap on calls ends the loop if the job never leaves running; the check for done after
        // it then fails.
        for (int calls = 0; r == StepResult::running && calls < 1000000; ++calls) {
            r = job.step(4096);
            if (job.phase() != MasterPhase::rule4Saturation)
                continue;
            const Rule4Landing& r4 = job.curveLanding->rule4;
            const MasterProgressState st = progressOf(job);
            EXPECT_EQ(st.rule4Feeds, r4.feeding);
            EXPECT_EQ(st.rule4Begun, r4.begun);
            const auto [fraction, valid] = stepFraction(st);
            if (r4.feeding) {
                ++converting;
                ASSERT_TRUE(valid);
                EXPECT_GE(fraction, 0.0);
                EXPECT_LE(fraction, 1.0);
                continue;
            }
            if (!r4.begun) {
                EXPECT_FALSE(valid);
                EXPECT_FALSE(phaseShare(job).has_value());
                // -1 marks that no share of the coming pass has been seen yet, so its first one
                // must be 0 and is not compared with the pass before.
                last = -1.0;
                continue;
            }
            ASSERT_TRUE(valid);
            ++shares;
            // The chain's latency counts too: a pass takes that many frames beyond the delivery
            // before it is whole.
            const double whole = static_cast<double>(job.deliveryFrames + job.chain.latency);
            EXPECT_DOUBLE_EQ(fraction, static_cast<double>(r4.taken) / whole);
            EXPECT_LT(fraction, 1.0); // a pass that took all its frames is noted in the same step
            if (last < 0) {
                ++passes; // armed, nothing taken yet
                EXPECT_EQ(fraction, 0.0);
            } else {
                EXPECT_GT(fraction, last);
            }
            last = fraction;
            ASSERT_TRUE(phaseShare(job).has_value());
            EXPECT_DOUBLE_EQ(*phaseShare(job), fraction);
        }
        EXPECT_EQ(r, StepResult::done);
        EXPECT_EQ(converting > 0, converts);
        EXPECT_GE(passes, 2);
        // More shares than passes means that at least one pass was also seen under way, not just
        // at its zero.
        EXPECT_GT(shares, passes);
    }
}

} // namespace
} // namespace korvane::session::detail
