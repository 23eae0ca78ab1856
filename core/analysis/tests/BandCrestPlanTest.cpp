/*
 * Checks the sizes that BandCrest::plan derives from channel count, frame count, parameters and
 * sample rate, with no audio processed. Each test calls the static function directly and reads the
 * returned plan, so no state passes between tests. Refused plans go through one shared helper,
 * which expects the size fields to be zero as well as ok to be false.
 */
#include "core/analysis/BandCrest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using korvane::analysis::BandCrest;
using korvane::analysis::BandCrestParams;
using korvane::analysis::BandCrestPlan;

void expectRefused(const BandCrestPlan& p)
{
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.hopFrames, 0);
    EXPECT_EQ(p.capacity, 0u);
    EXPECT_EQ(p.recordValues, 0u);
    EXPECT_EQ(p.plainCapacity, 0u);
    EXPECT_EQ(p.scratchFloats, 0u);
    EXPECT_EQ(p.channels, 0);
}

TEST(BandCrestPlan, HopFramesAreWholeTenMillisecondUnits)
{
    struct Case
    {
        double hopMs;
        double rate;
        std::int32_t hopFrames;
    };
    // The hop is rounded to the nearest 10 ms unit, then turned into frames. At 48 kHz a unit is
    // 480 frames: 105 ms is 10.5 units, which gives 11 and 5280 frames, while 14.9 ms is 1.49
    // units, which gives 1 and 480.
    const Case cases[] = {{100.0, 48000.0, 4800}, {105.0, 48000.0, 5280},
                          {100.0, 44100.0, 4410}, {10.0, 8000.0, 80},
                          {14.9, 48000.0, 480},   {10000.0, 768000.0, 7680000}};
    for (const Case& c : cases)
    {
        BandCrestParams params;
        params.hopMs = c.hopMs;
        const BandCrestPlan p = BandCrest::plan(2, 48000, params, c.rate);
        ASSERT_TRUE(p.ok) << c.hopMs << " " << c.rate;
        EXPECT_EQ(p.hopFrames, c.hopFrames) << c.hopMs << " " << c.rate;
    }
}

TEST(BandCrestPlan, SizesFollowTheWholeHops)
{
    // 484,799 frames hold 100 whole hops of 4800 and a tail one frame short of another. Capacity
    // is the whole hops plus one, 101, at ten values a record.
    const BandCrestPlan p = BandCrest::plan(2, 48000 * 10 + 4799, BandCrestParams{}, 48000.0);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.hopFrames, 4800);
    EXPECT_EQ(p.capacity, 101u);
    EXPECT_EQ(p.plainCapacity, 101u);
    EXPECT_EQ(p.recordValues, 1010u);
    EXPECT_EQ(p.scratchFloats, 2u * 4096u);
    EXPECT_EQ(p.channels, 2);

    // A programme of no frames is still a valid plan, with room for one record.
    const BandCrestPlan empty = BandCrest::plan(16, 0, BandCrestParams{}, 48000.0);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.capacity, 1u);
    EXPECT_EQ(empty.recordValues, 10u);
    EXPECT_EQ(empty.scratchFloats, 16u * 4096u);
}

TEST(BandCrestPlan, EdgesMustRiseAndStayBelowTheOversampledLimit)
{
    struct Case
    {
        double e0, e1, e2;
        bool ok;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The upper limit is 0.49 of the fourfold rate: 0.49 * 192,000 = 94,080 Hz, itself allowed. An
    // edge above the source's own 24 kHz is therefore accepted. Equal edges are refused, since
    // they must rise strictly.
    const Case cases[] = {
        {120.0, 2000.0, 6000.0, true},    {120.0, 2000.0, 30000.0, true},
        {120.0, 2000.0, 94080.0, true},   {120.0, 2000.0, 94080.1, false},
        {120.0, 2000.0, 2000.0, false},   {2000.0, 120.0, 6000.0, false},
        {0.0, 2000.0, 6000.0, false},     {-1.0, 2000.0, 6000.0, false},
        {100000.0, 100001.0, 100002.0, false}, {nan, 2000.0, 6000.0, false},
        {120.0, 2000.0, inf, false},      {120.0, nan, 6000.0, false},
    };
    for (const Case& c : cases)
    {
        BandCrestParams params;
        params.bandEdgesHz = {c.e0, c.e1, c.e2};
        const BandCrestPlan p = BandCrest::plan(2, 48000, params, 48000.0);
        EXPECT_EQ(p.ok, c.ok) << c.e0 << " " << c.e1 << " " << c.e2;
        if (!c.ok)
            expectRefused(p);
    }
}

TEST(BandCrestPlan, RefusesArgumentsOutsideTheirRanges)
{
    const BandCrestParams good;
    const std::uint64_t tooLong = std::uint64_t{1} << 63;
    expectRefused(BandCrest::plan(2, 1000, good, 7999.0));
    expectRefused(BandCrest::plan(2, 1000, good, 768001.0));
    expectRefused(BandCrest::plan(2, 1000, good, std::nan("")));
    expectRefused(BandCrest::plan(0, 1000, good, 48000.0));
    expectRefused(BandCrest::plan(17, 1000, good, 48000.0));
    expectRefused(BandCrest::plan(2, tooLong, good, 48000.0));
    EXPECT_TRUE(BandCrest::plan(1, 1000, good, 8000.0).ok);
    EXPECT_TRUE(BandCrest::plan(16, 1000, good, 768000.0).ok);

    for (double hopMs : {9.99, 10000.01, std::nan("")})
    {
        BandCrestParams p;
        p.hopMs = hopMs;
        expectRefused(BandCrest::plan(2, 1000, p, 48000.0));
    }
    for (std::int32_t blockHops : {0, 65, -1})
    {
        BandCrestParams p;
        p.blockHops = blockHops;
        expectRefused(BandCrest::plan(2, 1000, p, 48000.0));
    }
}

TEST(BandCrestPlan, RefusesMoreThanTheLargestHopCount)
{
    // 10 ms hops of 80 frames at 8 kHz: 268,435,455 whole hops are the most.
    BandCrestParams p;
    p.hopMs = 10.0;
    const std::uint64_t most = 268435455ull * 80ull;
    // The 79 extra frames fall short of an 80-frame hop, so the count stays at the limit; one
    // frame more completes a hop too many.
    const BandCrestPlan at = BandCrest::plan(1, most + 79, p, 8000.0);
    ASSERT_TRUE(at.ok);
    EXPECT_EQ(at.capacity, 268435456u);
    // This value no longer fits a signed 32-bit integer, so the sizes need a wider or unsigned
    // type.
    EXPECT_EQ(at.recordValues, 2684354560u);
    expectRefused(BandCrest::plan(1, most + 80, p, 8000.0));
}

} // namespace
