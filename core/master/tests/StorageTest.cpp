/*
 * Holds the sizing functions to byte and frame counts worked out by hand, so that a changed term
 * or limit shows up as a wrong number. Several inputs sit just past a limit, where a size of 0
 * means the request is refused. Buffer overlap and the count of dynamic bands are checked beside
 * them, by changing a small setup step by step.
 */
#include "core/master/MasterSizing.h"
#include "core/mastering/landing/SolverStorage.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvane::session::detail {
namespace {

TEST(SolverStorage, FormulaAndRefusals)
{
    // 2 channels, 48000 frames at 48 kHz, 1000 buckets, 120 lanes, step 0.01 (40,001 bins):
    // y = (48000 + 48000) / 4800 = 20.
    const std::uint64_t expected = 4ull * 2 * 48000 + 120ull * (120 * 1000 + 97824)
                                   + 2ull * (2312 * 2 + 160 * 1000 + 24 * 40001 + 8 * (20 + 20) + 96 + 16384);
    // The three terms are 384,000 for the samples, 26,138,880 for the lanes and 2,282,896 for the
    // rest, 28,805,776 bytes in all.
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 120, 48000, 0.01), expected);
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 121, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(0, 48000, 1000, 0, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(17, 48000, 1000, 0, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(2, 0, 1000, 0, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(2, 48000, 0, 0, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(2, 48000, 65537, 0, 48000, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 0, 7999, 0.01), 0u);
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 0, 48000, 0.0), 0u);
    // Bins number 400 / step + 1: this step asks for 4,000,001 and is refused, the next one for
    // 4,000,000 and is accepted.
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 0, 48000, 400.0 / 4000000), 0u);
    EXPECT_GT(solverStorageBytes(2, 48000, 1000, 0, 48000, 400.0 / 3999999), 0u);
    // NaN compares false with any bound, so a plain test for a rate that is too low would let it
    // through.
    EXPECT_EQ(solverStorageBytes(2, 48000, 1000, 0, NAN, 0.01), 0u);
    // y beyond 2147483639 blocks.
    EXPECT_EQ(solverStorageBytes(1, 2147483640ll * 80 * 10, 1000, 0, 8000, 0.01), 0u);
}

TEST(SolverStorage, BinsOfTheStep)
{
    // Only the bins term changes with the step: 40,001 bins at 0.01 against 4,001 at 0.1.
    const std::uint64_t fine = solverStorageBytes(1, 1000, 1000, 0, 48000, 0.01);
    const std::uint64_t coarse = solverStorageBytes(1, 1000, 1000, 0, 48000, 0.1);
    // The 2 is not the channel count, as one channel is sized here: 2 * 24 * 36,000 = 1,728,000
    // bytes.
    EXPECT_EQ(fine - coarse, 2ull * 24 * (40001 - 4001));
}

TEST(SolverStorage, BuffersDisjoint)
{
    std::vector<float> pool(100);
    float* in[2] = {pool.data(), pool.data() + 10};
    float* out[2] = {pool.data() + 20, pool.data() + 30};
    const float* const* ins = in;
    EXPECT_TRUE(buffersDisjoint(ins, out, 2, 10, 10));
    EXPECT_FALSE(buffersDisjoint(ins, out, 2, 11, 10)); // input 1 runs one sample into output 0
    EXPECT_FALSE(buffersDisjoint(ins, out, 2, 10, 11)); // outputs share a sample
    float* touching[2] = {pool.data() + 20, pool.data() + 21};
    EXPECT_TRUE(buffersDisjoint(ins, touching, 1, 10, 1));
    // Two samples from 20 and two from 21 share sample 21. With one channel, as above, the second
    // pointer plays no part.
    EXPECT_FALSE(buffersDisjoint(ins, touching, 2, 10, 2));
    float* none[2] = {nullptr, pool.data() + 50};
    EXPECT_FALSE(buffersDisjoint(ins, none, 2, 10, 10));
    EXPECT_FALSE(buffersDisjoint(nullptr, out, 2, 10, 10));
    // With no channels there is no pointer to read, so null arrays are accepted.
    EXPECT_TRUE(buffersDisjoint(nullptr, nullptr, 0, 10, 10));
}

TEST(MasterSizing, TraceBuckets)
{
    const auto engine = rules().engine;
    struct Case {
        std::int64_t frames;
        std::int32_t buckets;
    };
    // At 192 frames a bucket, 240 s give 11,520,000 / 192 = 60,000. Two seconds would give 500 but
    // get 1,000, 300 s would give 75,000 but are held to 65,536, and 800 frames get one bucket
    // each. The last row reaches 65,536 exactly.
    for (const Case& c : {Case{240 * 48000, 60000}, Case{2 * 48000, 1000}, Case{300 * 48000, 65536},
                          Case{800, 800}, Case{262144 * 48, 65536}}) {
        std::int32_t b = 0;
        ASSERT_TRUE(traceBucketsOf(engine, c.frames, 48000, &b));
        EXPECT_EQ(b, c.buckets) << c.frames;
    }
}

TEST(MasterSizing, DeliveryFramesAndRoutes)
{
    EXPECT_EQ(deliveryFramesOf(44100, 44100, 44100), 44100);
    EXPECT_EQ(deliveryFramesOf(44100, 44100, 48000), 48000);
    // Frames are rounded up. The rates stand as 160 to 147, so 1 frame makes 1.09 and becomes 2,
    // 147 make exactly 160, and 148 make 161.09 and become 162.
    EXPECT_EQ(deliveryFramesOf(1, 44100, 48000), 2);
    EXPECT_EQ(deliveryFramesOf(147, 44100, 48000), 160);
    EXPECT_EQ(deliveryFramesOf(148, 44100, 48000), 162);
    EXPECT_EQ(deliveryFramesOf(100, 0, 48000), 0);
    EXPECT_TRUE(deliveryRouteExists(44100, 48000));
    EXPECT_TRUE(deliveryRouteExists(48000, 48000));
    EXPECT_GT(resamplerBytes(2, 1024, 44100, 48000), 0u);
    EXPECT_EQ(resamplerBytes(0, 1024, 44100, 48000), 0u);
}

TEST(MasterSizing, CacheAndStatistics)
{
    // No buckets: h = 0.
    EXPECT_EQ(cacheBytes(2, 100, 100, 0, 0, 0.01), 8ull * 40001 + 4 * 100 * 2);
    EXPECT_EQ(cacheBytes(1, 10, 10, 1000, 2, 0.01), (400ull + 256) * 2 + 800 + 8 * 40001 + 40);
    EXPECT_EQ(cacheBytes(2, 100, 100, 10, 121, 0.01), 0u);
    EXPECT_EQ(cacheBytes(17, 100, 100, 10, 1, 0.01), 0u);
    EXPECT_EQ(cacheBytes(2, 0, 100, 10, 1, 0.01), 0u);
    mastering::MasteringChainConfig config;
    // 624,640 + 61,440 + 960,024 = 1,646,104 bytes; the last term equals 24 bytes for each of
    // 40,001 bins.
    EXPECT_EQ(landingStatisticsBytes(config), (256ull + 1024) * 488 + 12 * 1280 * 4 + 960024);
    config.oversampleFactor = 0;
    EXPECT_EQ(landingStatisticsBytes(config), 0u);

    mastering::MasteringChainParams params;
    EXPECT_EQ(dynamicBandCount(params), 0);
    params.eqBands[3].dynOn = true;
    EXPECT_EQ(dynamicBandCount(params), 0); // no amount
    params.eqBands[3].dynRangeDb = -3;
    params.eqBands[3].lanes[2].on = true;
    // The band counts once and its switched-on lane once more.
    EXPECT_EQ(dynamicBandCount(params), 2);
    params.eqBands[4].dynOn = true;
    // NaN differs from 0, so a bare test for a non-zero amount would count this band.
    params.eqBands[4].dynRangeDb = NAN;
    EXPECT_EQ(dynamicBandCount(params), 2);
}

} // namespace
} // namespace korvane::session::detail
