/*
 * Checks the trace queries, the planning of landing settings and the text argument for trimmed
 * values. The query tests build a trace over evenly spread buckets and compare rows and bucket
 * ranges with values worked out by hand, then with rules that must hold for random ranges. The
 * planning tests load the real configuration and alter copies of it to provoke each refusal.
 */
#include "core/config/Config.h"
#include "core/master/LandingOps.h"
#include "core/text/MasterReportText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace korvane::session {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A ready trace over [start, end) whose bucket k has min -k, max k, mean k + 0.5, frames
    `frames` and `excluded` 1 in every third bucket. */
struct TraceFixture {
    // The trace points into this vector, so the storage must stay where it is while the trace is
    // used.
    std::vector<LandingTraceBucket> buckets;
    LandingTrace trace;

    // The frame range and bucket count have to be set before the loop, because bucketStart reads
    // them to size each bucket.
    TraceFixture(std::uint32_t n, std::uint64_t start, std::uint64_t end)
    {
        buckets.resize(n);
        trace.startFrame = start;
        trace.endFrame = end;
        trace.buckets = n;
        trace.rate = 48000;
        trace.ready = true;
        trace.active = true;
        for (std::uint32_t k = 0; k < n; ++k) {
            auto& b = buckets[k];
            b.frames = LandingOps::bucketStart(trace, k + 1) - LandingOps::bucketStart(trace, k);
            // An empty bucket gets no excluded frame: more excluded frames than frames would make
            // the query refuse the whole trace.
            b.excluded = (k % 3 == 2 && b.frames > 0) ? 1 : 0;
            b.min = -static_cast<double>(k);
            b.max = static_cast<double>(k);
            b.mean = k + 0.5;
        }
        trace.data = buckets.data();
        trace.size = n;
    }
};

// A start is k * 10 / 4 rounded down: 2.5 becomes 2 and 7.5 becomes 7. Asking for k = 4, one past
// the last bucket, gives the end of the trace.
TEST(LandingQuery, BucketStartsSpreadTheRemainder)
{
    TraceFixture f(4, 0, 10);
    // 10 frames in 4 buckets: 0-1, 2-4, 5-6, 7-9.
    const std::uint64_t starts[] = {0, 2, 5, 7, 10};
    for (std::uint64_t k = 0; k <= 4; ++k)
        EXPECT_EQ(LandingOps::bucketStart(f.trace, k), starts[k]) << k;
}

TEST(LandingQuery, RowCountBounds)
{
    TraceFixture f(16, 0, 1600);
    // A row takes 7 values. The room for 2049 rows makes sure that the refusal of 2049 comes from
    // the row limit and not from the span.
    std::vector<double> out(7 * 2049);
    EXPECT_EQ(LandingOps::query(f.trace, 0, out), 0u);
    EXPECT_EQ(LandingOps::query(f.trace, 2049, out), 0u);
    EXPECT_EQ(LandingOps::query(f.trace, 2048, out), 16u);
    EXPECT_EQ(LandingOps::query(f.trace, 1, out), 1u);
    // More rows than buckets: one bucket a row.
    ASSERT_EQ(LandingOps::query(f.trace, 100, 700, 50, out), 6u);
    for (std::uint32_t j = 0; j < 6; ++j) {
        EXPECT_EQ(out[7 * j], 100.0 * (j + 1));
        EXPECT_EQ(out[7 * j + 1], 100.0 * (j + 2));
        EXPECT_EQ(out[7 * j + 5], 100.0);
    }
    // An output span one value short of the rows refuses.
    std::vector<double> small(7 * 6 - 1);
    // The span is checked for all rows up front; it does not get the five rows that would fit.
    EXPECT_EQ(LandingOps::query(f.trace, 100, 700, 50, small), 0u);
}

TEST(LandingQuery, RangeEdges)
{
    TraceFixture f(10, 1000, 2000);
    std::vector<double> out(7 * 10);
    // Buckets are 100 frames long from frame 1000, so 1500 to 2000 takes buckets 5 to 9. A range
    // that leaves the trace by a single frame is refused, not clipped.
    EXPECT_EQ(LandingOps::query(f.trace, 1500, 2000, 10, out), 5u);
    EXPECT_EQ(LandingOps::query(f.trace, 999, 1500, 10, out), 0u);
    EXPECT_EQ(LandingOps::query(f.trace, 1500, 2001, 10, out), 0u);
    EXPECT_EQ(LandingOps::query(f.trace, 1500, 1500, 10, out), 0u);
    EXPECT_EQ(LandingOps::bucketRange(f.trace, 999, 1500), 0u);
    // The end bucket is in the upper 32 bits and the first in the lower. As a found range ends at
    // bucket 1 or later, 0 is free to mean no range.
    EXPECT_EQ(LandingOps::bucketRange(f.trace, 1000, 2000), (std::uint64_t{10} << 32) | 0u);

    // Inside one bucket: that bucket and the next as the end.
    EXPECT_EQ(LandingOps::bucketRange(f.trace, 1310, 1320), (std::uint64_t{4} << 32) | 3u);
    // Touching a bucket's first frame takes that bucket in.
    EXPECT_EQ(LandingOps::bucketRange(f.trace, 1299, 1301), (std::uint64_t{4} << 32) | 2u);

    // A trace that is not ready answers no rows, though its buckets can still be found.
    f.trace.ready = false;
    EXPECT_EQ(LandingOps::query(f.trace, 10, out), 0u);
    EXPECT_NE(LandingOps::bucketRange(f.trace, 1000, 1100), 0u);
    // A bucket span that does not match the bucket count, and a default trace.
    f.trace.ready = true;
    f.trace.size = 9;
    EXPECT_EQ(LandingOps::query(f.trace, 10, out), 0u);
    EXPECT_EQ(LandingOps::bucketRange(f.trace, 1000, 1100), 0u);
    EXPECT_EQ(LandingOps::query(LandingTrace{}, 10, out), 0u);
    EXPECT_EQ(LandingOps::bucketRange(LandingTrace{}, 0, 1), 0u);
}

TEST(LandingQuery, RowValues)
{
    TraceFixture f(6, 0, 600);
    // Bucket 1 counts nothing; bucket 2 has a NaN-free but lower minimum than bucket 1 would.
    f.buckets[1].excluded = f.buckets[1].frames;
    // This minimum would win row 0 if the fully excluded bucket were counted.
    f.buckets[1].min = -50;
    f.buckets[0].max = -3;
    std::vector<double> out(7 * 2);
    ASSERT_EQ(LandingOps::query(f.trace, 0, 600, 2, out), 2u);
    // Row 0 covers buckets 0..2: bucket 1 is left out of the minimum and the mean.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 300);
    EXPECT_EQ(out[2], -2);
    EXPECT_EQ(out[3], 2);
    // The mean is weighted by counted frames: 100 from bucket 0 and 99 from bucket 2, which has
    // one excluded.
    EXPECT_DOUBLE_EQ(out[4], (100 * 0.5 + 99 * 2.5) / 199);
    // The frame count still includes the excluded ones, and the last value gives those alone: 100
    // + 1 = 101.
    EXPECT_EQ(out[5], 300);
    EXPECT_EQ(out[6], 101);
    // A row whose only maximum is negative reads 0, and one with nothing counted reads 0s.
    f.buckets.assign(6, LandingTraceBucket{-4, -1, -2, 100, 100});
    // Assigning six buckets over six keeps the vector's storage, so trace.data remains valid.
    ASSERT_EQ(LandingOps::query(f.trace, 0, 600, 1, out), 1u);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0);
    // A bucket with more excluded frames than frames spoils the whole trace.
    f.buckets[5].excluded = 101;
    // The query only touches bucket 0, yet the bad bucket 5 makes it refuse.
    EXPECT_EQ(LandingOps::query(f.trace, 0, 100, 1, out), 0u);
}

TEST(LandingQuery, RandomRangesStayInBounds)
{
    // A fixed seed makes a failing round repeatable, since the standard defines this generator's
    // sequence.
    std::mt19937_64 rng(46);
    for (int round = 0; round < 3000; ++round) {
        const std::uint32_t n = static_cast<std::uint32_t>(rng() % 70) + (round % 7 == 0 ? 0 : 1);
        // Every seventh round may draw a trace with no buckets at all.
        const std::uint64_t start = rng() % 3 == 0 ? rng() % 1000 : 0;
        const std::uint64_t frames = rng() % 5000;
        TraceFixture f(n, start, start + frames);
        if (rng() % 10 == 0)
            f.trace.size = rng() % (n + 2);
        // Ranges may begin up to 20 frames before the trace or end beyond it. Taking the smaller
        // of start and 20 keeps the unsigned subtraction from wrapping.
        const std::uint64_t from = start - std::min<std::uint64_t>(start, 20) + rng() % (frames + 40);
        const std::uint64_t to = from + rng() % (frames + 40);
        const std::uint32_t rows = static_cast<std::uint32_t>(rng() % 2100);
        // Room for 0 to 79 rows is often too little for the rows asked for, so refusals are
        // covered as well.
        std::vector<double> out(7 * static_cast<std::size_t>(rng() % 80));

        const std::uint32_t written = LandingOps::query(f.trace, from, to, rows, out);
        ASSERT_LE(written, rows);
        ASSERT_LE(7u * written, out.size());
        const std::uint64_t range = LandingOps::bucketRange(f.trace, from, to);
        if (range != 0) {
            const std::uint64_t first = range & 0xffffffffu;
            const std::uint64_t end = range >> 32;
            ASSERT_LT(first, end);
            ASSERT_LE(end, n);
            // Ranges round outwards: the buckets found must enclose every frame asked for.
            EXPECT_LE(LandingOps::bucketStart(f.trace, first), from);
            EXPECT_GE(LandingOps::bucketStart(f.trace, end), to);
        }
        if (written == 0)
            continue;
        // A query that wrote rows must agree with bucketRange that the range exists.
        ASSERT_NE(range, 0u);
        // Rows tile the covered buckets without a gap.
        double frameSum = 0;
        for (std::uint32_t j = 0; j < written; ++j) {
            if (j + 1 < written)
                EXPECT_EQ(out[7 * j + 1], out[7 * (j + 1)]);
            frameSum += out[7 * j + 5];
        }
        EXPECT_EQ(out[0], static_cast<double>(LandingOps::bucketStart(f.trace, range & 0xffffffffu)));
        EXPECT_EQ(out[7 * (written - 1) + 1], static_cast<double>(LandingOps::bucketStart(f.trace, range >> 32)));
        // Frame counts are whole numbers small enough for a double to hold exactly, so exact
        // comparison is right here.
        EXPECT_EQ(frameSum, out[7 * (written - 1) + 1] - out[0]);
    }
}

// Returns the engine by value, so a test can spoil a copy without touching the others.
config::Engine engine()
{
    return config::Config::load().engine;
}

TEST(LandingPlanning, InputLoudnessAndReference)
{
    const config::Engine e = engine();
    ASSERT_EQ(e.input.referenceLufs, -18.0);
    struct Case {
        bool has;
        double input;
        std::uint8_t status;
    };
    // Status 2 is for no usable loudness: missing, NaN, or -120 and below. Status 3 is for a gain
    // to the reference beyond 60 dB: -18 - (-78) = 60 still fits, -78.1 needs 60.1. The cases at
    // -120 and -130 show that status 2 is decided first.
    const Case cases[] = {
        {true, -120.0, 2}, {true, -130.0, 2}, {false, -20.0, 2}, {true, kNaN, 2},
        {true, -78.0, 0},  {true, 42.0, 0},   {true, -78.1, 3},  {true, 42.1, 3},
        {true, -14.0, 0},
    };
    for (const Case& c : cases) {
        const LandingPlan p = LandingOps::plan(e, c.has, c.input, -14, -1, 48000, 48000);
        EXPECT_EQ(p.status, c.status) << c.input;
        EXPECT_EQ(p.settings.planned, c.status == LandingPlanStatus::ok) << c.input;
    }
}

TEST(LandingPlanning, SettingsFromTheRules)
{
    const config::Engine e = engine();
    const LandingPlan p = LandingOps::plan(e, true, -20, -14, -1, 44100, 48000);
    ASSERT_EQ(p.status, LandingPlanStatus::ok);
    EXPECT_EQ(p.settings.targetLufs, -14);
    EXPECT_EQ(p.settings.ceilingDbTp, -1);
    EXPECT_EQ(p.settings.toleranceLu, e.landing.toleranceLu);
    EXPECT_EQ(p.settings.truePeakAimDb, e.landing.truePeakAimDb);
    EXPECT_EQ(p.settings.passes, static_cast<std::uint32_t>(e.landing.passes));
    EXPECT_EQ(p.settings.ceilingMarginDb, e.limiter.ceilingMarginDb);
    // The expected gain is -18 - (-20) = 2 dB, and the target lies -14 - (-18) = 4 dB above the
    // reference.
    EXPECT_EQ(p.settings.referenceGainDb, -18.0 - -20.0);
    EXPECT_EQ(p.settings.targetOverReferenceDb, -14.0 - -18.0);
    EXPECT_EQ(p.ceilingLessMarginDb, -1 - e.limiter.ceilingMarginDb);
    EXPECT_TRUE(p.ratesDiffer);
    // What the rules do not set stays at its default.
    EXPECT_EQ(p.settings.traceBuckets, 1000u);
    EXPECT_EQ(p.settings.needlesMaxDb, 6);
    EXPECT_TRUE(std::isinf(p.settings.limiterBudgetDb));
    EXPECT_FALSE(LandingOps::plan(e, true, -20, -14, -1, 48000, 48000).ratesDiffer);
}

TEST(LandingPlanning, BadNumbersKeepTheDefaults)
{
    const config::Engine good = engine();
    config::Engine noPasses = good;
    // 12 passes is the limit for a landing, so 13 is the first count refused.
    noPasses.landing.passes = 13;
    config::Engine negativeMargin = good;
    negativeMargin.limiter.ceilingMarginDb = -0.1;
    config::Engine noReference = good;
    noReference.input.referenceLufs = kNaN;
    struct Case {
        const config::Engine* e;
        double target, ceiling, rateA, rateB;
    };
    const Case cases[] = {
        {&good, kNaN, -1, 48000, 48000},         {&good, -14, INFINITY, 48000, 48000},
        {&good, -14, -1, 0, 48000},              {&good, -14, -1, 48000, -1},
        {&good, -14, -1, 48000, INFINITY},       {&noPasses, -14, -1, 48000, 48000},
        {&negativeMargin, -14, -1, 48000, 48000}, {&noReference, -14, -1, 48000, 48000},
    };
    for (const Case& c : cases) {
        const LandingPlan p = LandingOps::plan(*c.e, true, -20, c.target, c.ceiling, c.rateA, c.rateB);
        EXPECT_EQ(p.status, LandingPlanStatus::badNumbers);
        EXPECT_FALSE(p.settings.planned);
        // A refused plan gives back untouched defaults, so no half-filled settings can be taken
        // for planned ones.
        EXPECT_TRUE(std::isnan(p.settings.targetLufs));
        EXPECT_EQ(p.ceilingLessMarginDb, 0);
    }
}

TEST(LandingTexts, TrimmedValueShowsNoMoreDecimalsThanNeeded)
{
    struct Case {
        double value;
        std::uint8_t digits;
    };
    // Decimals are counted after rounding to two places: 1.999 becomes 2.00 and needs none, while
    // 1.25 needs both. Values that are not finite, or as large as two million, get none.
    const Case cases[] = {{2.0, 0}, {1.5, 1}, {1.25, 2}, {1.999, 0}, {1.004, 0}, {0.05, 2},
                          {-3.0, 0}, {kNaN, 0}, {INFINITY, 0}, {2e6 + 0.25, 0}};
    for (const Case& c : cases) {
        const text::Arg a = detail::trimmedValueArg(c.value);
        EXPECT_EQ(a.digits, c.digits) << c.value;
        EXPECT_EQ(a.kind, text::ArgKind::value);
        EXPECT_EQ(a.unit, text::Unit::db);
        EXPECT_EQ(a.sign, text::Sign::plain);
        EXPECT_EQ(a.bound, text::Bound::exact);
        if (!std::isnan(c.value))
            EXPECT_EQ(a.number, c.value);
    }
}

} // namespace
} // namespace korvane::session
