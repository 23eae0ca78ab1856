/*
 * Checks the figures derived once measuring is done: decibel peaks, validity and length flags, the
 * limiter's 95th percentile reduction and the stereo air shares. The chain tests process no audio;
 * they prepare a MasteringChain, write its meters directly and call the static readers. A reading
 * that cannot be given comes back as -1 from these readers.
 */
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/landing/PassReadings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace korvane::mastering {
namespace {

TEST(PassReadings, PeaksInDecibels)
{
    // The floor amplitude reads exactly -200, the same as silence, while a value 0.01 % above it
    // already reads higher.
    EXPECT_EQ(peakLevelDb(static_cast<double>(1e-10f)), -200.0);
    EXPECT_EQ(peakLevelDb(0.0), -200.0);
    EXPECT_EQ(peakLevelDb(1.0), 0.0);
    EXPECT_DOUBLE_EQ(peakLevelDb(0.1), -20.0);
    EXPECT_GT(peakLevelDb(static_cast<double>(1e-10f) * 1.0001), -200.0);
}

TEST(PassReadings, ValidityAndLength)
{
    struct Case {
        std::uint64_t frames;
        double lufs;
        std::uint32_t blocks;
        std::uint32_t nonFinite;
        std::uint8_t valid;
        std::uint8_t longEnough;
    };
    // At 48 kHz, 139200 frames are 2.9 s and too short, while 144000 are 3.0 s and just long
    // enough. One non-finite sample, or a loudness of -120, makes the reading invalid, and then
    // longEnough is 0 too, even at 3.0 s.
    for (const Case& c : {Case{139200, -14, 20, 0, 1, 0}, Case{144000, -14, 20, 0, 1, 1}, Case{0, -120, 0, 0, 0, 0},
                          Case{144000, -14, 20, 1, 0, 0}, Case{144000, -120, 20, 0, 0, 0}}) {
        PassReadings r;
        r.blocks = c.blocks;
        r.nonFiniteSamples = c.nonFinite;
        settleReadings(r, c.lufs, 0.5, 0.4, c.frames, 48000);
        EXPECT_EQ(r.valid, c.valid) << c.frames;
        EXPECT_EQ(r.longEnough, c.longEnough) << c.frames;
    }
    PassReadings r;
    r.blocks = 3;
    settleReadings(r, -10, 0.5, 0.25, 48000, 48000);
    EXPECT_DOUBLE_EQ(r.truePeakDbTp, 20 * std::log10(0.5));
    EXPECT_DOUBLE_EQ(r.samplePeakDbFs, 20 * std::log10(0.25));
    // The ratio is taken from the true peak, not the sample peak: about -6.02 + 10 = 3.98 dB.
    EXPECT_DOUBLE_EQ(r.plrDb, r.truePeakDbTp + 10);
}

TEST(ChainReadings, LimiterReductionP95FromItsTenthDecibelBins)
{
    MasteringChainConfig topology;
    topology.eq = topology.compressor = topology.dither = false;
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology, 48000));
    struct Case {
        /** (bin, count) pairs. */
        std::vector<std::pair<std::size_t, std::int64_t>> counts;
        double p95;
    };
    // The reading is the top of the bin where the running count first reaches ceil(0.95 x total),
    // so bin n gives (n + 1) * 0.1. The expected values are written as products because EXPECT_EQ
    // compares exactly, and a decimal literal may differ in the last bit.
    const Case cases[] = {
        {{}, -1.0},
        {{{0, 7}}, 0.1},
        {{{127, 3}}, 128 * 0.1},
        // 95 of 100 reach bin 29: its top, 3.0 dB.
        {{{29, 95}, {60, 5}}, 30 * 0.1},
        // 94 of 100 fall short: the threshold ceil(95) is reached in bin 60.
        {{{29, 94}, {60, 6}}, 61 * 0.1},
        // ceil(0.95 x 21) = 20.
        {{{10, 19}, {11, 1}, {12, 1}}, 12 * 0.1},
        {{{10, 20}, {12, 1}}, 11 * 0.1},
    };
    for (const Case& c : cases) {
        // The cases share one chain, so the counts of the previous case must be cleared first.
        chain.limiter.clipHistogram.fill(0);
        for (const auto& [bin, count] : c.counts)
            chain.limiter.clipHistogram[bin] = count;
        EXPECT_EQ(MasteringChain::limiterReductionP95(chain), c.p95) << c.counts.size() << " bins";
    }
    // Without the limiter stage there is no reading, whatever its bins hold.
    MasteringChain bare;
    topology.limiter = false;
    ASSERT_TRUE(MasteringChain::prepare(bare, 2, topology, 48000));
    bare.limiter.clipHistogram[5] = 10;
    EXPECT_EQ(MasteringChain::limiterReductionP95(bare), -1.0);
    // A chain that was never prepared gives the same answer as one without the limiter.
    EXPECT_EQ(MasteringChain::limiterReductionP95(MasteringChain{}), -1.0);
}

TEST(ChainReadings, StereoAirSharesOfTheSideInTheAirBand)
{
    MasteringChainConfig topology;
    topology.eq = topology.compressor = topology.dither = false;
    topology.stereoAir = true;
    MasteringChain chain;
    ASSERT_TRUE(MasteringChain::prepare(chain, 2, topology, 48000));
    struct Case {
        double mid, sideIn, sideOut;
        double one, two;
    };
    // The meters hold energies, but the shares are of amplitudes, so roots are taken: mid 4 and
    // side 16 give 4 / (2 + 4) = 2/3, not 16/20. Share one uses the side going in, share two the
    // side coming out. When both energies are 0, or mid is negative or NaN, the answer is -1.
    const Case cases[] = {
        {4, 4, 16, 0.5, 2.0 / 3.0},
        {1, 0, 9, 0, 0.75},
        {0, 2, 0, 1, -1},
        {0, 0, 0, -1, -1},
        {-1, 1, 1, -1, -1},
        {std::nan(""), 1, 1, -1, -1},
    };
    for (const Case& c : cases) {
        chain.midSide.midAirEnergy = c.mid;
        chain.midSide.sideInAirEnergy = c.sideIn;
        chain.midSide.sideOutAirEnergy = c.sideOut;
        EXPECT_DOUBLE_EQ(MasteringChain::stereoAirShareOne(chain), c.one) << c.mid << " " << c.sideIn;
        EXPECT_DOUBLE_EQ(MasteringChain::stereoAirShareTwo(chain), c.two) << c.mid << " " << c.sideOut;
    }
    // A chain without the stage reads -1 whatever its meters hold.
    MasteringChain plain;
    topology.stereoAir = false;
    ASSERT_TRUE(MasteringChain::prepare(plain, 2, topology, 48000));
    plain.midSide.midAirEnergy = plain.midSide.sideInAirEnergy = plain.midSide.sideOutAirEnergy = 1;
    EXPECT_EQ(MasteringChain::stereoAirShareOne(plain), -1.0);
    EXPECT_EQ(MasteringChain::stereoAirShareTwo(plain), -1.0);
}

} // namespace
} // namespace korvane::mastering
