/*
 * Feeds hand-built MasterProgressState values to the progress functions and checks the fractions
 * they return, so no audio is rendered. Most states come from delivery(), which sets several
 * positions to one share of the same length. The bar and fraction tests walk phases 2, 3, 4 and 25
 * in that order and compare each value with the one before, so the order of the loops is part of
 * the check. Where a result depends on weights, the expected value is built from the engine rules
 * instead of a fixed number.
 */
#include "core/master/MasterProgress.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session::detail {
namespace {

using Decision = mastering::LandingDecision;

config::Rule4BarWeights weights() { return rule4BarWeights(rules().engine); }

// One share drives the feed, render and measured positions together, so a state fits whichever of
// them a phase reads. It is cut to whole frames of 1000: 0.25 becomes 250.
MasterProgressState delivery(std::uint8_t phase, double share, bool differ, bool reRendered)
{
    MasterProgressState s;
    s.phase = phase;
    s.ratesDiffer = differ;
    s.reRendered = reRendered;
    s.masterFrames = 1000;
    s.deliveryFrames = 1000;
    const auto at = static_cast<std::uint64_t>(share * 1000.0);
    s.feedPosition = s.renderPosition = s.deliveryMeasured = at;
    return s;
}

TEST(MasterProgress, DeliveryStagesByRates)
{
    double steps = 0;
    EXPECT_EQ(deliveryWalked(delivery(25, 1, false, false), steps), 2.0);
    EXPECT_EQ(steps, 2.0);
    EXPECT_EQ(deliveryWalked(delivery(25, 1, true, false), steps), 3.0);
    EXPECT_EQ(steps, 3.0);
    // Equal rates make two stages and different rates three. The whole part counts finished
    // stages: phase 4 at half with different rates is 2 done plus 0.5, while phase 9 is no
    // delivery phase and yields -1.
    EXPECT_EQ(deliveryWalked(delivery(3, 0.5, false, false), steps), 0.5);
    EXPECT_EQ(deliveryWalked(delivery(4, 0.5, true, false), steps), 2.5);
    EXPECT_EQ(deliveryWalked(delivery(9, 0.5, true, false), steps), -1.0);
}

TEST(MasterProgress, DeliveryFractionIsFourFifthsAfterOneRenderAndMovesTowardNineTenths)
{
    EXPECT_DOUBLE_EQ(deliveryFraction(delivery(25, 1, false, false)), 0.8);
    EXPECT_DOUBLE_EQ(deliveryFraction(delivery(25, 1, true, false)), 0.8);
    EXPECT_DOUBLE_EQ(deliveryFraction(delivery(25, 1, false, true)), 0.9);
    double last = 0;
    // The repeated render comes after the first, so its phase 2 at share 0 must not fall below the
    // 0.8 reached at the end of the first.
    for (const bool again : {false, true})
        for (const std::uint8_t phase : {2, 3, 4, 25})
            for (const double share : {0.0, 0.5, 1.0}) {
                const double f = deliveryFraction(delivery(phase, share, true, again));
                EXPECT_GE(f, last);
                EXPECT_LE(f, 1.0);
                last = f;
            }
    // With kind 1 the fraction is the plain share copied, 1 of 4 frames, without the four-fifths
    // scale.
    MasterProgressState asIs;
    asIs.kind = 1;
    asIs.phase = 1;
    asIs.deliveryFrames = 4;
    asIs.asIsCopied = 1;
    EXPECT_EQ(deliveryFraction(asIs), 0.25);
}

TEST(MasterProgress, TheDeliveryBarNeverGoesBackAlsoWhenTheWorkGrows)
{
    for (const bool shown : {false, true}) {
        ExpectedBar memory;
        double last = 0.3;
        const double floor = last;
        std::vector<MasterProgressState> walk;
        for (const bool again : {false, true})
            for (const std::uint8_t phase : {2, 3, 4, 25})
                for (const double share : {0.0, 0.25, 0.75, 1.0}) {
                    auto s = delivery(phase, share, true, again);
                    s.deliveryStageShown = shown;
                    walk.push_back(s);
                }
        for (const auto& s : walk) {
            // The floor stays at 0.3 while `last` rises, so it cannot by itself keep the bar from
            // falling. The same `memory` must go into each call of a walk, and each walk starts
            // with a fresh one.
            const double bar = deliveryBar(s, weights(), memory, floor);
            EXPECT_GE(bar, last);
            EXPECT_LE(bar, 1.0);
            last = bar;
        }
        EXPECT_GE(last, 0.9);
    }
}

TEST(MasterProgress, TheShownDeliveryBarWeighsConversionRenderAndCheck)
{
    const config::Rule4BarWeights w = weights();
    ExpectedBar memory;
    auto s = delivery(2, 0.0, true, false);
    s.deliveryStageShown = true;
    EXPECT_EQ(deliveryBar(s, w, memory, 0.0), 0.0);
    s = delivery(3, 0.0, true, false);
    s.deliveryStageShown = true;
    const double g = w.convertWeight + w.deliveryRenderWeight + w.deliveryCheckWeight;
    // The conversion counts as done once phase 3 starts. Weights of 1, 2 and 1 with a reserve of
    // 0.25 would give (1 / 4) / 1.25 = 0.2.
    EXPECT_DOUBLE_EQ(deliveryBar(s, w, memory, 0.0), (w.convertWeight / g) / (1.0 + w.deliveryReserve));
}

TEST(MasterProgress, LateCrestFraction)
{
    const config::Rule4BarWeights w = weights();
    MasterProgressState s;
    s.deliveryFrames = 900;
    s.lateCrestExtra = 100;
    // These states carry no frame counts, so the 1.0 follows from the phase alone.
    for (const std::uint8_t phase : {0, 4, 9, 18, 19})
        EXPECT_EQ(lateCrestFraction({.phase = phase}, w), 1.0);
    s.phase = 5;
    EXPECT_EQ(lateCrestFraction(s, w), 0.0);
    s.phase = 6;
    // The total is 900 delivery frames plus 100 extra, so 500 is half of the first share.
    s.lateCrestRendered = 500;
    EXPECT_DOUBLE_EQ(lateCrestFraction(s, w), 0.5 * w.impactReadShare);
    s.lateCrestRendered = 1000;
    EXPECT_EQ(lateCrestFraction(s, w), w.impactReadShare);
    s.phase = 7;
    EXPECT_EQ(lateCrestFraction(s, w), w.impactReadShare);
    s.phase = 8;
    s.lateCrestBlocks = 10;
    s.lateCrestBlocksScanned = 5;
    EXPECT_DOUBLE_EQ(lateCrestFraction(s, w), w.impactReadShare + (1 - w.impactReadShare) * 0.5);
    // No blocks to scan counts as finished, not as 0 / 0.
    s.lateCrestBlocks = 0;
    EXPECT_EQ(lateCrestFraction(s, w), 1.0);
}

TEST(MasterProgress, StepFractionByPhase)
{
    MasterProgressState s;
    s.inputScanPosition = 3;
    s.inputScanTotal = 4;
    s.passPosition = 9;
    s.passTotal = 6;
    for (int state = Decision::idle; state <= Decision::stopped; ++state) {
        s.solverState = state;
        const auto [f, valid] = stepFraction(s);
        EXPECT_EQ(valid, state == Decision::scanInput || state == Decision::runPass || state == Decision::verifyFeed) << state;
        if (state == Decision::scanInput)
            EXPECT_EQ(f, 0.75);
        if (state == Decision::runPass || state == Decision::verifyFeed)
            EXPECT_EQ(f, 1.0); // a pass past its total shows full
    }
    s.solverState = Decision::scanInput;
    // A total of 0.5 still gives a valid fraction, but 0.0; a negative total gives none.
    s.inputScanTotal = 0.5;
    EXPECT_EQ(stepFraction(s), std::make_pair(0.0, true));
    s.inputScanTotal = -1;
    EXPECT_FALSE(stepFraction(s).second);

    MasterProgressState d = delivery(3, 0.5, false, false);
    for (const std::uint8_t phase : {1, 2, 3, 4}) {
        d.phase = phase;
        d.deliveryStageShown = false;
        EXPECT_FALSE(stepFraction(d).second) << int(phase);
        d.deliveryStageShown = true;
        EXPECT_TRUE(stepFraction(d).second) << int(phase);
    }
    // The loop left phase 4 set, so this reads half of 1000 frames.
    EXPECT_EQ(stepFraction(d).first, 0.5);
    d.masterFrames = 0;
    EXPECT_FALSE(stepFraction(d).second);

    MasterProgressState m;
    m.phase = 9;
    m.masterFrames = 8;
    m.measuredFrames = 2;
    EXPECT_EQ(stepFraction(m), std::make_pair(0.25, true));
    m.phase = 6;
    m.lateCrestRendered = 4;
    EXPECT_EQ(stepFraction(m), std::make_pair(0.5, true));
    m.ratesDiffer = true;
    // The 6 delivery frames and 2 extra add up to the same 8, so 4 rendered stays half.
    m.deliveryFrames = 6;
    m.lateCrestExtra = 2;
    EXPECT_EQ(stepFraction(m), std::make_pair(0.5, true));
    m.phase = 24;
    m.chainLatency = 2;
    EXPECT_FALSE(stepFraction(m).second);
    // Phase 24 has no fraction until this is set; then 5 taken of 8 frames plus a latency of 2 is
    // half.
    m.rule4Begun = true;
    m.rule4Taken = 5;
    EXPECT_EQ(stepFraction(m), std::make_pair(0.5, true));
    m.phase = 13;
    EXPECT_FALSE(stepFraction(m).second);
}

} // namespace
} // namespace korvane::session::detail
