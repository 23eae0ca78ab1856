/*
 * Checks how sourceStageProgress turns the analysers' results, the current stage and the frames
 * fed into a step count and a weighted fraction. Each test starts from freshly built results, sets
 * the stage state by hand and asks for the phase of the same two-minute source. Steps treat the
 * stages alike while the fraction weighs each analyser by its own cost, so the two are checked
 * apart.
 */
#include "core/session/detail/measurement/SourceProgress.h"

#include <gtest/gtest.h>

namespace {

using korvane::session::Analyzer;
using korvane::session::kAnalyzerCount;
using korvane::session::MeasurementResult;
using korvane::session::Phase;
using korvane::session::detail::SourceMeasurementState;
using korvane::session::detail::sourceStageProgress;

// Two minutes at 48 kHz.
constexpr std::uint64_t kFrames = 5760000;

// Each slot gets the analyser id equal to its index; close() relies on that when it casts an
// Analyzer to an index.
std::array<MeasurementResult, kAnalyzerCount> pending()
{
    std::array<MeasurementResult, kAnalyzerCount> results{};
    for (std::size_t i = 0; i < results.size(); ++i)
        results[i].analyzer = static_cast<std::uint8_t>(i);
    return results;
}

void close(std::array<MeasurementResult, kAnalyzerCount>& results, std::initializer_list<Analyzer> closed)
{
    for (const Analyzer a : closed)
        results[static_cast<std::size_t>(a)].status = 1;
}

TEST(SourceProgress, StepsCountWholeStagesAndTheFedBlocks)
{
    auto results = pending();
    SourceMeasurementState m;
    struct Case
    {
        std::uint32_t stage;
        std::uint64_t fed;
        std::uint32_t step;
    };
    // g = 5,625 + 4 = 5,629 steps a stage.
    for (const Case c : {Case{3, kFrames / 2, 3 * 5629 + 2812}, Case{4, kFrames / 2, 25328}, Case{0, 0, 0},
                         Case{8, kFrames, 8 * 5629 + 5625}})
    {
        // Half the source is 2,812.5 blocks of 1,024 frames, and only the 2,812 whole ones count:
        // stage 4 gives 4 * 5,629 + 2,812 = 25,328. The total stays at 9 * 5,629 = 50,661 whatever
        // the stage.
        m.stage = c.stage;
        m.framesFed = c.fed;
        const Phase p = sourceStageProgress(results, m, kFrames);
        EXPECT_EQ(p.step, c.step) << c.stage;
        EXPECT_EQ(p.steps, 50661u);
    }
}

TEST(SourceProgress, TheFractionWeighsTheDoneAnalysersAndTheFedShare)
{
    auto results = pending();
    close(results, {Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow, Analyzer::forensics, Analyzer::stereo});
    SourceMeasurementState m;
    m.lowEndDone = true;
    m.stage = 5;
    m.framesFed = kFrames / 4;
    // Closed analysers count with their full weight and crest with the quarter it was fed:
    // (1,711.791 + 1,035.752 + 1,125.290) / 9,128.631 = 0.4243.
    const Phase p = sourceStageProgress(results, m, kFrames);
    EXPECT_DOUBLE_EQ(p.fraction, (3 * 570.597 + 927.09 + 108.662 + 0.25 * 4501.161) / 9128.631);
    EXPECT_NEAR(p.fraction, 0.4243, 5e-5);
    ASSERT_TRUE(p.analyzers);
    EXPECT_EQ(p.analyzers->count, 1);
    EXPECT_EQ(p.analyzers->items[0].analyzer, Analyzer::crest);
    EXPECT_EQ(*p.analyzers->items[0].fraction, 0.25);
}

TEST(SourceProgress, TheTrioRunsAsThreeAnalysersUntilItsPassIsOver)
{
    auto results = pending();
    SourceMeasurementState m;
    m.framesFed = kFrames / 2;
    Phase p = sourceStageProgress(results, m, kFrames);
    ASSERT_TRUE(p.analyzers);
    EXPECT_EQ(p.analyzers->count, 3);
    EXPECT_EQ(p.analyzers->items[2].analyzer, Analyzer::infraLow);
    EXPECT_DOUBLE_EQ(p.fraction, 0.5 * 3 * 570.597 / 9128.631);
    // Stage 1 after the pass: lowEnd150 copies its rows, counted done and listed as whole.
    m.lowEndDone = true;
    // The results are still pending here, so lowEndDone alone makes the trio count as done:
    // 1,711.791 / 9,128.631 = 0.1875.
    m.stage = 1;
    m.framesFed = 0;
    p = sourceStageProgress(results, m, kFrames);
    EXPECT_EQ(p.analyzers->count, 1);
    EXPECT_EQ(p.analyzers->items[0].analyzer, Analyzer::lowEnd150);
    EXPECT_EQ(*p.analyzers->items[0].fraction, 1.0);
    EXPECT_DOUBLE_EQ(p.fraction, 3 * 570.597 / 9128.631);
}

} // namespace
