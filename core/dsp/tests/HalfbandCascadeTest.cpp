/*
 * Exercises a resampler built as a chain of factor-two stages, first its arithmetic and then its
 * audio. A plan fixes the stage lengths and the delay for a factor and rate, prepare lays that
 * plan out as coefficients and per-channel state in one record, and up and down run audio through
 * it. State carries over between calls, so consecutive blocks have to arrive in order on the same
 * record.
 */
#include "core/dsp/HalfbandCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

using korvane::dsp::HalfbandCascade;

TEST(HalfbandCascade, PlansAt48kHz)
{
    // A symmetric filter of N taps, used once up and once down, costs N - 1 samples at its stage's
    // upper rate. At factor 8 that is 139 x 4 + 26 x 2 + 22 = 630 samples, or 78.75 base frames.
    // The flags on the first two stages take off 4 + 2 samples, which leaves 624 / 8 = 78.
    const struct
    {
        std::int32_t factor;
        std::vector<std::int32_t> taps, flags;
        std::int32_t latency;
    } cases[] = {
        {2, {140}, {1}, 69},
        {4, {140, 27}, {0, 0}, 76},
        {8, {140, 27, 23}, {1, 1, 0}, 78},
    };
    for (const auto& c : cases)
    {
        const auto plan = HalfbandCascade::plan(c.factor, 48000.0);
        ASSERT_TRUE(plan) << c.factor;
        EXPECT_EQ(plan->firstHalfLength, 70);
        EXPECT_EQ(plan->passbandHz, 20000.0);
        EXPECT_EQ(plan->stages, static_cast<std::int32_t>(c.taps.size()));
        // Six slots cover the largest factor, 64 = 2^6; slots beyond the stages in use must read
        // zero.
        for (std::size_t k = 0; k < 6; ++k)
        {
            EXPECT_EQ(plan->taps[k], k < c.taps.size() ? c.taps[k] : 0) << c.factor << " " << k;
            EXPECT_EQ(plan->phaseFlags[k], k < c.flags.size() ? c.flags[k] : 0) << c.factor << " " << k;
        }
        EXPECT_EQ(plan->latency, c.latency) << c.factor;
        EXPECT_NEAR(plan->cutoffHz, 21920.3, 0.05);
        EXPECT_DOUBLE_EQ(plan->cutoff, plan->cutoffHz / 96000.0);
    }
    // Counted at four times the base rate: 139 x 2 + 26 = 304 is already 76 whole frames, so
    // neither flag is set.
    EXPECT_EQ(HalfbandCascade::plan(4, 48000.0)->roundTrip, 304);
}

TEST(HalfbandCascade, FirstStageLengthFollowsTheTransition)
{
    const auto at441 = HalfbandCascade::plan(4, 44100.0);
    ASSERT_TRUE(at441);
    EXPECT_EQ(at441->passbandHz, 20000.0);
    // The gap from 20 kHz to half the rate shrinks from 4 kHz at 48 kHz to 2.05 kHz here, which
    // takes a longer filter, 125 against 70.
    EXPECT_EQ(at441->firstHalfLength, 125);
    // Below 44.1 kHz the passband scales with the rate, so the length stays.
    for (double rate : {8000.0, 22050.0, 32000.0, 44099.0})
        EXPECT_EQ(HalfbandCascade::plan(2, rate)->firstHalfLength, 125) << rate;
    EXPECT_EQ(HalfbandCascade::plan(2, 96000.0)->firstHalfLength, 21);
    // The last stages of the table: 4 x 3 + 3 taps.
    const auto deep = HalfbandCascade::plan(64, 48000.0);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->stages, 6);
    EXPECT_EQ(deep->taps[4], 15);
    EXPECT_EQ(deep->taps[5], 15);
}

TEST(HalfbandCascade, PlanRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        std::int32_t factor;
        double rate;
    } refused[] = {{4, 7999.0}, {4, 3000000.5}, {3, 48000.0}, {128, 48000.0},
                   {1, 48000.0}, {0, 48000.0},  {-4, 48000.0}, {4, nan}};
    for (const auto& c : refused)
        EXPECT_FALSE(HalfbandCascade::plan(c.factor, c.rate)) << c.factor << " " << c.rate;
    EXPECT_TRUE(HalfbandCascade::plan(64, 8000.0));
    EXPECT_TRUE(HalfbandCascade::plan(2, 3000000.0));

    HalfbandCascade record;
    // The limit of 1 to 16 channels is checked by prepare, since plan takes no channel count.
    EXPECT_FALSE(HalfbandCascade::prepare(record, 4, 17, 48000.0));
    EXPECT_FALSE(HalfbandCascade::prepare(record, 4, 0, 48000.0));
    EXPECT_TRUE(record.coefficients.empty());
    EXPECT_TRUE(HalfbandCascade::prepare(record, 4, 16, 48000.0));
}

TEST(HalfbandCascade, LayoutAndTables)
{
    HalfbandCascade r;
    ASSERT_TRUE(HalfbandCascade::prepare(r, 8, 2, 48000.0));
    // A = 70: Ap 72, P2 140; stage 1 q = 16, stage 2 q = 12.
    EXPECT_EQ(r.branchLength[0], 72);
    EXPECT_EQ(r.decimationLength[0], 140);
    EXPECT_EQ(r.branchLength[1], 16);
    EXPECT_EQ(r.branchLength[2], 12);
    EXPECT_EQ(r.coefficientCount, 140 + 144 + 32 + 24);
    EXPECT_EQ(r.statePerChannel, 2 * (72 + 140) + (64 + 14) + (48 + 12));
    EXPECT_EQ(r.state.size(), 2u * static_cast<std::size_t>(r.statePerChannel));
    EXPECT_EQ(r.scratch.size(), 4u * 128u);
    EXPECT_EQ(r.positions.size(), 2u * 3u * 3u);
    // Slot k locates stage k's interpolation table and slot 6 + k its decimation table. They lie
    // back to back: 144 + 140 = 284, then 300, 316 and 328 in steps of the padded lengths 16 and
    // 12.
    EXPECT_EQ(r.coefficientOffset[1], 284);
    EXPECT_EQ(r.coefficientOffset[7], 300);
    EXPECT_EQ(r.coefficientOffset[2], 316);
    EXPECT_EQ(r.coefficientOffset[8], 328);

    const float* proto = r.coefficients.data() + r.coefficientOffset[6];
    EXPECT_NEAR(std::accumulate(proto, proto + 140, 0.0), 1.0, 1e-5);
    for (std::int32_t i = 0; i < 70; ++i)
    {
        // Even prototype taps form the first branch and odd taps the second, which starts at 72
        // because 70 taps are padded to that length.
        EXPECT_EQ(r.coefficients[static_cast<std::size_t>(i)], proto[2 * i]);
        EXPECT_EQ(r.coefficients[static_cast<std::size_t>(72 + i)], proto[2 * i + 1]);
    }
    // Stage 1: 14 odd taps summing to 0.5, symmetric, interpolation twice the decimation.
    const float* interp = r.coefficients.data() + r.coefficientOffset[1];
    const float* decim = r.coefficients.data() + r.coefficientOffset[7];
    // The centre tap of a half-band filter carries the other 0.5 of the unit gain and is not in
    // this table.
    EXPECT_NEAR(std::accumulate(decim, decim + 14, 0.0), 0.5, 1e-6);
    for (int b = 0; b < 14; ++b)
    {
        EXPECT_EQ(decim[b], decim[13 - b]);
        // Doubling makes up for the zeros that upsampling by two puts between input samples. It is
        // exact in floating point, so equality can be asked for.
        EXPECT_EQ(interp[b], decim[b] + decim[b]);
    }
    EXPECT_EQ(decim[14], 0.0f);
    EXPECT_GT(decim[6], 0.0f);
    EXPECT_LT(decim[5], 0.0f);
}

// A tone through up and then down returns delayed by the plan's latency, which is what owners
// compensate; the phase flags make that a whole number of base frames.
TEST(HalfbandCascade, RoundTripDelaysByTheLatency)
{
    for (std::int32_t factor : {2, 4, 8, 16, 64})
    {
        HalfbandCascade r;
        ASSERT_TRUE(HalfbandCascade::prepare(r, factor, 1, 48000.0));
        const std::int32_t frames = 2048;
        std::vector<float> in(frames), up(static_cast<std::size_t>(frames * factor)), down(frames);
        for (std::int32_t i = 0; i < frames; ++i)
            in[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(0.0654 * i));
        const float* src = in.data();
        float* upDst = up.data();
        HalfbandCascade::up(r, &src, 1, frames, &upDst);
        const float* upSrc = up.data();
        float* downDst = down.data();
        HalfbandCascade::down(r, &upSrc, 1, frames, &downDst);
        const std::int32_t latency = r.preparedPlan.latency;
        double worst = 0.0;
        // Starting at 600 skips the filters' run-in and keeps i - latency from going negative.
        for (std::int32_t i = 600; i < frames; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(down[static_cast<std::size_t>(i)]) -
                                              in[static_cast<std::size_t>(i - latency)]));
        // A delay wrong by half a frame would show as about 0.5 x 0.0654 / 2 = 0.016, eight times
        // this bound.
        EXPECT_LT(worst, 2e-3) << factor;
    }
}

TEST(HalfbandCascade, BlockSplitGivesTheSameBits)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const std::int32_t frames = 300, factor = 8;
    std::vector<float> a(frames), b(frames);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        a[static_cast<std::size_t>(i)] = dist(rng);
        b[static_cast<std::size_t>(i)] = dist(rng);
    }
    // Each run prepares a new record and returns both decimated channels followed by both
    // oversampled ones, so a difference in either direction fails the comparison.
    auto run = [&](std::int32_t block) {
        HalfbandCascade r;
        EXPECT_TRUE(HalfbandCascade::prepare(r, factor, 2, 44100.0));
        std::vector<float> upA(frames * factor), upB(frames * factor), out(2 * frames);
        for (std::int32_t s = 0; s < frames; s += block)
        {
            const std::int32_t n = std::min(block, frames - s);
            const float* in[2] = {a.data() + s, b.data() + s};
            float* up[2] = {upA.data() + s * factor, upB.data() + s * factor};
            HalfbandCascade::up(r, in, 2, n, up);
            const float* upIn[2] = {up[0], up[1]};
            float* down[2] = {out.data() + s, out.data() + frames + s};
            HalfbandCascade::down(r, upIn, 2, n, down);
        }
        out.insert(out.end(), upA.begin(), upA.end());
        out.insert(out.end(), upB.begin(), upB.end());
        return out;
    };
    const auto whole = run(frames);
    // Sizes 7, 64 and 65 do not divide 300, so they also end in a shorter block of 6, 44 or 40
    // frames.
    for (std::int32_t block : {1, 7, 64, 65})
        EXPECT_EQ(run(block), whole) << block;
}

TEST(HalfbandCascade, ClearChannelZeroesOnlyThatChannel)
{
    HalfbandCascade r;
    ASSERT_TRUE(HalfbandCascade::prepare(r, 4, 2, 48000.0));
    std::vector<float> in(10, 1.0f), up(40);
    const float* src[2] = {in.data(), in.data()};
    float* dst[2] = {up.data(), up.data()};
    HalfbandCascade::up(r, src, 2, 10, dst);
    HalfbandCascade::clearChannel(r, 1);
    // An index beyond the two prepared channels must leave channel 0 untouched.
    HalfbandCascade::clearChannel(r, 5);
    const auto per = static_cast<std::size_t>(r.statePerChannel);
    EXPECT_NE(std::accumulate(r.state.begin(), r.state.begin() + static_cast<std::ptrdiff_t>(per), 0.0f), 0.0f);
    for (std::size_t i = per; i < 2 * per; ++i)
        ASSERT_EQ(r.state[i], 0.0f);
    // Two stages with three positions each give a channel six entries, so channel 1 owns 6 to 11.
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_EQ(r.positions[i], 0);
    EXPECT_NE(r.positions[0], 0);
    HalfbandCascade::clear(r);
    EXPECT_EQ(std::accumulate(r.state.begin(), r.state.end(), 0.0f), 0.0f);
    EXPECT_NE(r.coefficients[0], 0.0f);
}

} // namespace
