/*
 * Checks the step that collects project, source and measurements into PlanInputs, and the small
 * decisions made from them. loudnessNeed compares the source's peak-to-loudness distance with the
 * target's, quietInput applies the gain-only threshold, and ended tells whether a result can still
 * change. gatherPlanInputs uses the same need to decide whether a needles job still matches the
 * project. Results that are not ready must never pass for measured zeros.
 */
#include "core/planner/PlanInputs.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace korvane::session::detail {
namespace {

using testing::loudnessOf;
using testing::SourceResults;

TEST(LoudnessNeed, IsTheSourcesPeakToLoudnessBeyondTheTargets)
{
    SourceResults r;
    loudnessOf(r, -10.0, -0.5);
    const std::uint16_t all = *rules().find("allStreaming");
    TargetFields<Touched> edits{};
    // The source spans -0.5 - -10 = 9.5 dB from loudness to peak, and the unedited target 13, so
    // the need is -3.5. A touched loudness of -9 narrows the target to 8 and gives 1.5; a touched
    // peak of -2 as well narrows it to 7 and gives 2.5.
    EXPECT_EQ(loudnessNeed(rules(), all, edits, r[0]), std::optional<double>(-3.5));
    edits.lufs = {-9.0, true};
    EXPECT_EQ(loudnessNeed(rules(), all, edits, r[0]), std::optional<double>(1.5));
    edits.tp = {-2.0, true};
    EXPECT_EQ(loudnessNeed(rules(), all, edits, r[0]), std::optional<double>(2.5));
}

TEST(LoudnessNeed, MissingOrUnreadyReadingsGiveNone)
{
    const std::uint16_t all = *rules().find("allStreaming");
    const TargetFields<Touched> edits{};
    SourceResults pending;
    // Both numbers are filled in but the slot was never made ready, so they must not be used.
    pending.number(0, "integratedLufs", -10).number(0, "truePeakDb", -1);
    EXPECT_FALSE(loudnessNeed(rules(), all, edits, pending[0]));
    SourceResults infinite;
    loudnessOf(infinite, -10.0, INFINITY);
    EXPECT_FALSE(loudnessNeed(rules(), all, edits, infinite[0]));
    SourceResults absent;
    // Here the slot is ready, yet one of the two numbers is marked as not present. The need takes
    // both, so one alone gives no answer.
    absent.ready(0).number(0, "integratedLufs", -10).number(0, "truePeakDb", -1, false);
    EXPECT_FALSE(loudnessNeed(rules(), all, edits, absent[0]));
}

TEST(QuietInput, TheGainOnlyThresholdIsStrict)
{
    struct Case {
        double lufs;
        bool quiet;
    };
    // Exactly -55.0 is still treated normally. The threshold is handed back whatever the verdict.
    for (const Case c : {Case{-55.0, false}, Case{-55.1, true}, Case{-20.0, false}}) {
        SourceResults r;
        loudnessOf(r, c.lufs, -3);
        const QuietAnswer a = quietInput(testing::inputsFor("allStreaming", &r));
        EXPECT_EQ(a.quiet, c.quiet) << c.lufs;
        EXPECT_EQ(a.gainOnlyLufs, -55.0);
    }
    // Without a source there is no verdict and no threshold either, which is why the threshold
    // reads 0 instead of -55.
    const QuietAnswer none = quietInput(testing::inputsFor("allStreaming", nullptr));
    EXPECT_FALSE(none.quiet);
    EXPECT_EQ(none.gainOnlyLufs, 0.0);
    SourceResults unready;
    unready.number(0, "integratedLufs", -70);
    EXPECT_FALSE(quietInput(testing::inputsFor("allStreaming", &unready)).quiet);
}

TEST(Ended, ReadyFailedAndStoppedNeedles)
{
    MeasurementResult r{};
    r.status = code(MeasurementStatus::pending);
    EXPECT_FALSE(ended(r));
    r.status = code(MeasurementStatus::ready);
    EXPECT_TRUE(ended(r));
    r.status = code(MeasurementStatus::willNotCome);
    EXPECT_TRUE(ended(r));
    r.status = code(MeasurementStatus::stopped);
    EXPECT_FALSE(ended(r));
    // A stopped result normally counts as open, but for analyzer 12 stopping is final, so the same
    // status now counts as ended.
    r.analyzer = 12;
    EXPECT_TRUE(ended(r));
}

TEST(EndedDeathTest, AStatusBeyondStoppedIsABrokenInvariant)
{
    // The threadsafe style runs the test binary afresh for the child process instead of just
    // forking, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MeasurementResult r{};
    r.status = code(MeasurementStatus::stopped) + 1; // no status of that number
    EXPECT_DEATH(ended(r), "");
}

TEST(GatherPlanInputs, NoSourceLoaded)
{
    Project p{};
    p.target = 4;
    p.targetEdits.lufs = {-12.0, true};
    const PlanInputs in = gatherPlanInputs(p, PlanSource{}, 0x1FF, NeedlesJob{true, false, 0});
    EXPECT_EQ(in.target, 4);
    EXPECT_TRUE(in.targetEdits.lufs.touched);
    EXPECT_TRUE(in.results.empty());
    // Without a source the needles cannot agree, even for a job that carries no level, which is
    // accepted further down for a source not yet measured.
    EXPECT_FALSE(in.needlesAgree);
    EXPECT_EQ(in.rules.targetCount, 32);
    EXPECT_FALSE(quietInput(in).quiet);
    EXPECT_FALSE(needlesNeedOf(p, {}, 0));
}

TEST(GatherPlanInputs, NeedlesAgreeWithTheLevelTheyWereAskedFor)
{
    SourceResults r;
    loudnessOf(r, -10.0, -0.5);
    Project p{};
    p.target = *rules().find("allStreaming");
    const PlanSource source{2, 44100, 441000, 24, r.span()};
    // The level a job is asked for is the true peak less the need: -0.5 + 3.5 = 3.0.
    const double level = -0.5 - -3.5;
    EXPECT_EQ(needlesNeedOf(p, r.span(), 2), std::optional<double>(-3.5));

    EXPECT_TRUE(gatherPlanInputs(p, source, 511, {true, true, level}).needlesAgree);
    // Adding one to the bits of a positive finite double gives the next larger double. Agreement
    // is exact equality, so even this smallest step means that the needles belong to another
    // request.
    const double nextUp = std::bit_cast<double>(std::bit_cast<std::uint64_t>(level) + 1);
    EXPECT_FALSE(gatherPlanInputs(p, source, 511, {true, true, nextUp}).needlesAgree);
    EXPECT_FALSE(gatherPlanInputs(p, source, 511, {true, false, level}).needlesAgree);
    EXPECT_FALSE(gatherPlanInputs(p, source, 511, {false, true, level}).needlesAgree);

    SourceResults unready;
    const PlanSource unmeasured{2, 44100, 441000, 24, unready.span()};
    // While the need is unknown, a job without a level matches and a job with one does not, even
    // if that level is 0.
    EXPECT_TRUE(gatherPlanInputs(p, unmeasured, 511, {true, false, 0}).needlesAgree);
    EXPECT_FALSE(gatherPlanInputs(p, unmeasured, 511, {true, true, 0}).needlesAgree);

    // 0x1DF is 0x1FF with bit 5 cleared, which takes out the limiter and leaves the other devices
    // in place.
    const PlanInputs in = gatherPlanInputs(p, source, 0x1DF, {true, true, level});
    EXPECT_EQ(in.results.size(), 14u);
    EXPECT_EQ(in.channels, 2u);
    EXPECT_EQ(in.rate, 44100u);
    EXPECT_EQ(in.frames, 441000u);
    EXPECT_EQ(in.sourceBits, 24u);
    EXPECT_FALSE(in.hasDevice(Device::limiter));
    EXPECT_TRUE(in.hasDevice(Device::bands));
}

} // namespace
} // namespace korvane::session::detail
