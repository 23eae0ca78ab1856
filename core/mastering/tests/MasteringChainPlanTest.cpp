/*
 * Checks the figures that size a mastering chain without running audio through it. A config, a
 * channel count and a sample rate go into sizeTopology or plan, which either refuse them or fill a
 * plan with latencies, ring lengths and window lengths. storageBytes then turns a filled plan into
 * a byte count. The expected numbers lean on the config's defaults, so changing a default moves
 * them.
 */
#include "core/mastering/chain/MasteringChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainPlan;

MasteringChainConfig limiterAndDither()
{
    MasteringChainConfig t;
    // Only these two stages are switched off and the rest keep their defaults, so the byte count
    // worked out below holds only for that default set.
    t.eq = false;
    t.compressor = false;
    return t;
}

bool sizes(const MasteringChainConfig& t, double rate = 48000.0, int channels = 2)
{
    MasteringChainPlan p;
    return MasteringChain::sizeTopology(channels, t, p, rate);
}

TEST(MasteringChainPlan, DefaultLatenciesAt48kHz)
{
    MasteringChainPlan p;
    ASSERT_TRUE(MasteringChain::sizeTopology(2, MasteringChainConfig{}, p, 48000.0));
    EXPECT_EQ(p.compressorLatency, 48);
    EXPECT_EQ(p.limiterLatency, 111);
    // One internal block of 256 frames, plus 48 for the compressor and 111 for the limiter: 256 +
    // 48 + 111 = 415.
    EXPECT_EQ(p.totalLatency, 415);
    EXPECT_EQ(p.lookaheadCapacity, 48);
    EXPECT_EQ(p.lookaheadLineCount, 2u);
    EXPECT_EQ(p.eqLaneCount, 24u);
    EXPECT_EQ(p.limiterOversampling, 4);
    // Two channels, each with the limiter's latency of 111 plus 2 frames.
    EXPECT_EQ(p.limiterDryRing, 2u * 113u);
    EXPECT_EQ(p.clipperDryRing, 2u);
    EXPECT_EQ(p.clipperDryBlock, 1u);
    EXPECT_EQ(p.peakClipperPlan.ringSamples, 2u);

    MasteringChainConfig longLook;
    longLook.limiterLookaheadMs = 50.0;
    MasteringChainConfig twenty;
    twenty.limiterLookaheadMs = 20.0;
    MasteringChainPlan a, b;
    ASSERT_TRUE(MasteringChain::sizeTopology(2, longLook, a, 48000.0));
    ASSERT_TRUE(MasteringChain::sizeTopology(2, twenty, b, 48000.0));
    // The limiter's look-ahead stops at 20 ms: 50 ms gives the same 960 frames at 48 kHz, plus the
    // fixed 63.
    EXPECT_EQ(a.limiterLatency, b.limiterLatency);
    EXPECT_EQ(a.limiterLatency, 960 + 63);

    MasteringChainConfig noLimiter;
    noLimiter.limiter = false;
    noLimiter.oversampleFactor = 8;
    MasteringChainPlan c;
    ASSERT_TRUE(MasteringChain::sizeTopology(1, noLimiter, c, 44100.0));
    EXPECT_EQ(c.limiterOversampling, 1);
    EXPECT_EQ(c.limiterPlan.delayLength, 1);
    EXPECT_EQ(c.limiterPlan.slowWindow, 1);
}

TEST(MasteringChainPlan, Limits)
{
    MasteringChainConfig t;
    EXPECT_TRUE(sizes(t, 8000.0));
    EXPECT_FALSE(sizes(t, 7999.999));
    EXPECT_TRUE(sizes(t, 3000000.0));
    EXPECT_FALSE(sizes(t, 3000000.5));
    // NaN compares false with both limits, so a range check built from "too low" and "too high"
    // tests alone would let it through.
    EXPECT_FALSE(sizes(t, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(sizes(t, 48000.0, 0));
    EXPECT_FALSE(sizes(t, 48000.0, 17));

    for (auto [block, ok] : {std::pair{8, true}, {8192, true}, {7, false}, {8193, false}})
    {
        MasteringChainConfig b;
        b.internalBlock = block;
        EXPECT_EQ(sizes(b), ok) << block;
    }
    for (auto [ms, ok] : {std::pair{250.0, true}, {250.0001, false}, {0.0, true}, {-0.0, true}, {-0.1, false}})
    {
        MasteringChainConfig c;
        c.compressorLookaheadMs = ms;
        MasteringChainPlan p;
        EXPECT_EQ(MasteringChain::sizeTopology(2, c, p, 44100.0), ok) << ms;
        // Picks out the two zero cases. Capacity still covers 1 ms there (44.1 frames, rounded up
        // to 45) while the latency is 0.
        if (ok && ms <= 1.0)
        {
            EXPECT_EQ(p.lookaheadCapacity, 45);
            EXPECT_EQ(p.compressorLatency, 0);
        }
    }
    MasteringChainConfig hpf;
    // Half of 48000 is itself refused; the filter frequency has to lie strictly below it.
    hpf.sidechainHpfHz = 24000.0;
    EXPECT_FALSE(sizes(hpf));
    hpf.sidechainHpfHz = 23999.99;
    EXPECT_TRUE(sizes(hpf));
    hpf.sidechainHpfHz = -1.0;
    EXPECT_FALSE(sizes(hpf));

    MasteringChainConfig mono;
    mono.eq = mono.compressor = mono.limiter = mono.dither = false;
    mono.monoBass = true;
    EXPECT_FALSE(sizes(mono, 48000.0, 1));
    EXPECT_TRUE(sizes(mono, 48000.0, 2));

    MasteringChainConfig factor;
    factor.oversampleFactor = 1;
    EXPECT_FALSE(sizes(factor));
    factor.oversampleFactor = 17;
    EXPECT_FALSE(sizes(factor));
    // The accepted factor depends on which stages are on. 17 is too much for the limiter, yet
    // passes without it, even with the clipper, whose own refusal shows at 65.
    factor.limiter = false;
    EXPECT_TRUE(sizes(factor));
    factor.clipper = true;
    EXPECT_TRUE(sizes(factor));
    factor.oversampleFactor = 65;
    EXPECT_FALSE(sizes(factor));
    factor.clipper = false;
    factor.startPeakClip = true;
    EXPECT_FALSE(sizes(factor));
    factor.oversampleFactor = 64;
    EXPECT_TRUE(sizes(factor));
    MasteringChainConfig taps;
    taps.tapsPerPhase = 3;
    EXPECT_FALSE(sizes(taps));
}

TEST(MasteringChainPlan, EveryStageIsAccepted)
{
    MasteringChainPlan p;
    EXPECT_TRUE(MasteringChain::plan(2, MasteringChainConfig{}, p, 48000.0));
    EXPECT_TRUE(MasteringChain::plan(2, limiterAndDither(), p, 48000.0));
    for (int stage = 0; stage < 6; ++stage)
    {
        // The conditional yields a reference to the chosen flag, so the assignment switches on
        // exactly one extra stage per pass.
        auto t = limiterAndDither();
        (stage == 0   ? t.eq
         : stage == 1 ? t.compressor
         : stage == 2 ? t.stereoAir
         : stage == 3 ? t.monoBass
         : stage == 4 ? t.clipper
                      : t.startPeakClip) = true;
        EXPECT_TRUE(MasteringChain::plan(2, t, p, 48000.0)) << stage;
    }
}

// Worked by hand from the accounting rules: work buffer, then the limiter's channel buffers,
// windows, oversampler floats and dry path.
TEST(MasteringChainPlan, StorageBytesOfTheLimiterAndDither)
{
    MasteringChainPlan p;
    ASSERT_TRUE(MasteringChain::plan(2, limiterAndDither(), p, 48000.0));
    // Four bytes a float, for two channels of 256 frames. The parts come to 2048 + 39064 + 253452
    // + 10136 = 304700 bytes.
    const std::uint64_t work = 4 * 512;
    const std::uint64_t channelBuffers = 2 * (76 + 4 * (1024 + 3840));
    const std::uint64_t windows = 12 * (3841 + 13440 + 3840);
    const std::uint64_t oversampler = 256 + 256 + 256 + 1024 + 2 + 2;
    const std::uint64_t dry = 2 * 113 + 512;
    EXPECT_EQ(MasteringChain::storageBytes(p), work + channelBuffers + windows + 4 * (oversampler + dry));

    MasteringChainPlan full;
    // Sizing alone is enough for storageBytes. The default chain shares the work buffer, limiter
    // and dither with p, so only the equaliser, look-ahead lines and compressor dry path are
    // added: 403136 + 472 + 2448 bytes.
    ASSERT_TRUE(MasteringChain::sizeTopology(2, MasteringChainConfig{}, full, 48000.0));
    const std::uint64_t eq = 339072 + 2584 * 24 + 4 * 512;
    const std::uint64_t lines = 2 * (44 + 4 * 48);
    const std::uint64_t compressorDry = 4 * (2 * 50 + 512);
    EXPECT_EQ(MasteringChain::storageBytes(full), MasteringChain::storageBytes(p) + eq + lines + compressorDry);
}

} // namespace
