/*
 * Tests the running statistics of a pass: bucketed traces, window means with and without a gate,
 * histogram quantiles and integrated loudness. A trace is used in a fixed order: TraceFill grows
 * its buckets, a TraceCursor adds values by position, and finish turns sums into means. Window
 * statistics add each finished window's mean to a histogram that they only point to, so two
 * statistics must not share one by accident. The two longest tests require the combined walks to
 * match separate walks bit for bit, which makes the order of floating-point additions part of the
 * contract.
 */
#include "core/mastering/landing/PassStatistics.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace korvane::mastering {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PassStatistics, BucketSpansAndCounts)
{
    GainReductionTrace trace;
    TraceFill fill;
    fill.start(&trace, 4, 10);
    // 10 frames over 4 buckets is 2.5, rounded down to 2. The real spans alternate between 2 and 3
    // positions, as the table below shows, so this figure cannot be used to find a bucket.
    EXPECT_EQ(fill.framesPerBucket, 2u);
    // An empty trace spends one unit reserving and appends two buckets, then the other two.
    EXPECT_FALSE(fill.grow(3));
    EXPECT_EQ(trace.records.size(), 2u);
    EXPECT_TRUE(fill.grow(3));
    ASSERT_EQ(trace.records.size(), 4u);

    TraceCursor cursor;
    cursor.start(&trace, 10);
    // Positions 10 and 11 lie past the 10 the cursor was started with and must be dropped;
    // otherwise the last bucket would hold more than 7 to 9.
    for (std::uint64_t p = 0; p < 12; ++p)
        cursor.add(static_cast<double>(p), p);
    // Bucket i starts at floor(i * 10 / 4), which gives 0, 2, 5 and 7.
    const std::uint64_t spans[4][2] = {{0, 1}, {2, 4}, {5, 6}, {7, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(trace.records[i].min, static_cast<double>(spans[i][0])) << i;
        EXPECT_EQ(trace.records[i].max, static_cast<double>(spans[i][1])) << i;
        EXPECT_EQ(trace.records[i].frames, spans[i][1] - spans[i][0] + 1) << i;
    }
    // Going back to an earlier position finds its bucket again.
    cursor.add(100, 0);
    EXPECT_EQ(trace.records[0].max, 100.0);
    // The argument limits the work of one call: at two buckets a call, four buckets need two
    // calls, and only the last one returns true.
    EXPECT_TRUE(fill.finish(2) == false);
    EXPECT_TRUE(fill.finish(2));
    EXPECT_TRUE(trace.ready);
    EXPECT_TRUE(trace.active);
    // Ten positions in range plus the extra value at position 0.
    EXPECT_EQ(trace.countedFrames, 11u);
    // finish has replaced the sum by the mean: (2 + 3 + 4) / 3 = 3. Code that needs totals must
    // read them before finish.
    EXPECT_EQ(trace.records[1].sum, 3.0);

    struct Case {
        std::uint32_t asked;
        std::uint64_t frames;
        std::uint32_t buckets;
        std::uint64_t perBucket;
    };
    // The bucket count is held between 1 and 65536 and never exceeds the frames, so 1000 asked
    // over 500 frames gives 500. Zero asked becomes one bucket, but zero frames give none at all.
    // At the cap, 1000000 / 65536 rounds down to 15.
    for (const Case& c : {Case{1000, 500, 500, 1}, Case{1000, 10000000, 1000, 10000}, Case{0, 10, 1, 10},
                          Case{100000, 1000000, 65536, 15}, Case{1000, 0, 0, 0}}) {
        GainReductionTrace t;
        TraceFill f;
        f.start(&t, c.asked, c.frames);
        EXPECT_EQ(t.buckets, c.buckets) << c.frames;
        EXPECT_EQ(f.framesPerBucket, c.perBucket) << c.frames;
    }
}

TEST(PassStatistics, NonFiniteValuesInTraces)
{
    GainReductionTrace trace;
    TraceFill fill;
    fill.start(&trace, 2, 4);
    ASSERT_TRUE(fill.grow(100));
    TraceCursor cursor;
    cursor.start(&trace, 4);
    cursor.add(kNaN, 0);
    cursor.add(kInf, 1);
    cursor.add(1.5, 2);
    cursor.add(2.5, 3);
    ASSERT_TRUE(fill.finish(100));
    // With both values excluded there is nothing to average, and the mean is 0 rather than NaN
    // from 0 / 0.
    EXPECT_EQ(trace.records[0].sum, 0.0);
    EXPECT_EQ(trace.records[0].excluded, 2u);
    // The mean of the two finite values, (1.5 + 2.5) / 2.
    EXPECT_EQ(trace.records[1].sum, 2.0);
    EXPECT_FALSE(trace.active);
    EXPECT_EQ(trace.excludedFrames, 2u);
}

TEST(PassStatistics, WindowsAndTheirSummary)
{
    Histogram h;
    ASSERT_TRUE(h.reset(0, 10, 0.01));
    WindowStats one{&h, 1};
    one.threshold = 1.0;
    one.add(2.0);
    const WindowSummary s = one.summary(0.5);
    EXPECT_EQ(s.mean, 2.0);
    EXPECT_EQ(s.p95, 2.0);
    EXPECT_EQ(s.max, 2.0);
    EXPECT_EQ(s.share, 1.0);
    // A single value comes back exactly, although the histogram only knows it to within a bin of
    // 0.01.
    EXPECT_EQ(s.quantile, 2.0);
    EXPECT_EQ(s.valid, 1);

    // One NaN makes its window's mean non-finite; the finite samples still count.
    Histogram g;
    ASSERT_TRUE(g.reset(0, 10, 0.01));
    WindowStats w{&g, 3};
    // Windows of three: {1, NaN, 3} has a non-finite mean and only raises nonFinite, while {2, 2,
    // 2} adds a mean of 2 to the histogram.
    for (double v : {1.0, kNaN, 3.0, 2.0, 2.0, 2.0})
        w.add(v);
    EXPECT_EQ(g.nonFinite, 1u);
    EXPECT_EQ(g.count, 1u);
    EXPECT_EQ(w.finite, 5u);
    EXPECT_EQ(w.sum, 10.0);
    EXPECT_EQ(w.max, 3.0);
    const WindowSummary t = w.summary(0.95);
    EXPECT_EQ(t.nonFinite, 1u);
    EXPECT_EQ(t.valid, 0);
    // The overall mean is taken over finite samples, 10 / 5, and so is still given although the
    // summary is marked invalid.
    EXPECT_EQ(t.mean, 2.0);

    Histogram e;
    ASSERT_TRUE(e.reset(0, 10, 0.01));
    WindowStats none{&e, 4};
    const WindowSummary n = none.summary(0.5);
    // With nothing added, the mean is 0 but the quantile is NaN, so a caller must be ready for NaN
    // here.
    EXPECT_EQ(n.mean, 0.0);
    EXPECT_TRUE(std::isnan(n.quantile));
}

TEST(PassStatistics, GatedWindows)
{
    Histogram h;
    ASSERT_TRUE(h.reset(0, 10, 0.01));
    GatedWindowStats g;
    g.reset(&h, 2, 0.0, -kInf);
    EXPECT_EQ(g.gateAmplitude, 0.0);
    g.reset(&h, 2, 0.0, kInf);
    EXPECT_EQ(g.gateAmplitude, kInf);
    // A NaN gate level acts like +infinity, which no finite gate value can exceed, so it shuts
    // windows out instead of letting them in.
    g.reset(&h, 2, 0.0, kNaN);
    EXPECT_EQ(g.gateAmplitude, kInf);
    g.reset(&h, 2, 0.0, -20.0);
    EXPECT_DOUBLE_EQ(g.gateAmplitude, 0.1);

    // A window whose gate never rises above the level leaves only its closed count.
    g.add(5.0, 0.05);
    // 0.1 equals the gate level of -20 dB, and equal is not enough: the gate value has to be above
    // it.
    g.add(5.0, 0.1);
    EXPECT_EQ(g.windowsClosed, 1u);
    EXPECT_EQ(g.windowsCounted, 0u);
    EXPECT_EQ(h.count, 0u);
    g.add(3.0, 0.2);
    // One gate value above the level, 0.2, opens the whole window, and the NaN beside it does not
    // undo that. The sample 1.0 therefore counts too, and the mean is (3 + 1) / 2.
    g.add(1.0, kNaN);
    EXPECT_EQ(g.windowsCounted, 1u);
    EXPECT_EQ(h.count, 1u);
    const GatedSummary s = g.summary(0.5);
    EXPECT_EQ(s.head.mean, 2.0);
    // The 5.0 of the gated-out window must not show up in the maximum.
    EXPECT_EQ(s.head.max, 3.0);
    // Closed means completed: both windows are counted here, whether or not the gate let them
    // through.
    EXPECT_EQ(s.windowsClosed, 2u);
    EXPECT_EQ(s.gateDb, -20.0);
}

TEST(PassStatistics, TwoStatisticsWalkedTogetherEqualEachWalkedAlone)
{
    // The limiter's reduction and its gated reduction are added in one walk; each must end as
    // if it had been walked alone: every running figure bit for bit and the same histogram of
    // window means, for windows of different lengths, runs that end anywhere in a window,
    // non-finite values and gates, and runs that start in a window left open by the last one.
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> level(0.0, 3.0);
    const std::int64_t total = 5000;
    std::vector<double> values(total), reductions(total), gates(total);
    for (std::int64_t k = 0; k < total; ++k) {
        values[k] = level(rng);
        // Every seventh reduction differs from its plain value, so a walk that mixed up the two
        // inputs would give other sums.
        reductions[k] = values[k] + (k % 7 == 0 ? 0.25 : 0.0);
        gates[k] = level(rng) * 0.1;
    }
    values[31] = kNaN;
    reductions[31] = kNaN;
    reductions[1200] = kInf;
    gates[400] = kNaN;
    // The zeros span 600 frames so that even the longest gated window, 300, fits inside once, at
    // 2100 to 2399. Without such a window the final check that some were gated out could fail.
    for (std::int64_t k = 2000; k < 2600; ++k)
        gates[k] = 0.0; // windows whose gate stays under the level

    struct Case {
        std::uint64_t plainWindow;
        std::uint64_t gatedWindow;
        std::vector<std::int64_t> runs;
    };
    // The runs of each case add up to 5000. They stop one short of a window (63 after 1 would
    // complete it, 4095 of 4096), step across its end, or are empty, and the plain and gated
    // windows need not end at the same frame.
    const Case cases[] = {
        {64, 64, {5000}},
        {64, 64, {1, 63, 64, 65, 0, 4807}},
        {100, 37, {250, 999, 3, 3748}},
        {1, 1, {17, 4983}},
        {4096, 300, {4095, 2, 903}},
    };
    // Comparing bits lets two equal NaNs match, which == never does, and tells 0.0 from -0.0.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.plainWindow << "/" << c.gatedWindow);
        Histogram plainAloneH, gatedAloneH, plainH, gatedH;
        for (Histogram* h : {&plainAloneH, &gatedAloneH, &plainH, &gatedH})
            ASSERT_TRUE(h->reset(0, 4, 0.01));
        WindowStats plainAlone{&plainAloneH, c.plainWindow};
        plainAlone.threshold = 1.0;
        GatedWindowStats gatedAlone;
        gatedAlone.reset(&gatedAloneH, c.gatedWindow, 1.5, -20.0);
        // The copy takes over window length and threshold, but also the histogram pointer. It has
        // to be redirected, or both walks would fill plainAloneH.
        WindowStats plain = plainAlone;
        plain.histogram = &plainH;
        GatedWindowStats gated;
        gated.reset(&gatedH, c.gatedWindow, 1.5, -20.0);

        std::int64_t at = 0;
        for (const std::int64_t n : c.runs) {
            // k counts from the start of the run. The lambdas capture at by reference, so at may
            // move on only after all three walks of this run.
            const auto value = [&](std::int64_t k) { return values[at + k]; };
            const auto reduction = [&](std::int64_t k) { return reductions[at + k]; };
            const auto gate = [&](std::int64_t k) { return gates[at + k]; };
            plainAlone.addRun(n, value);
            gatedAlone.addRun(n, reduction, gate);
            addRunsTogether(plain, gated, n, value, reduction, gate);
            at += n;
        }
        ASSERT_EQ(at, total);

        EXPECT_EQ(bits(plain.sum), bits(plainAlone.sum));
        EXPECT_EQ(bits(plain.max), bits(plainAlone.max));
        // The state of the unfinished window is compared as well, since the next run would
        // continue from it; with windows of 64, for example, 8 of the 5000 values are still
        // pending.
        EXPECT_EQ(bits(plain.windowSum), bits(plainAlone.windowSum));
        EXPECT_EQ(plain.windowCount, plainAlone.windowCount);
        EXPECT_EQ(plain.count, plainAlone.count);
        EXPECT_EQ(plain.finite, plainAlone.finite);
        EXPECT_EQ(plain.nonFinite, plainAlone.nonFinite);
        EXPECT_EQ(plain.aboveThreshold, plainAlone.aboveThreshold);

        EXPECT_EQ(bits(gated.windowSum), bits(gatedAlone.windowSum));
        EXPECT_EQ(bits(gated.windowFiniteSum), bits(gatedAlone.windowFiniteSum));
        EXPECT_EQ(bits(gated.windowMax), bits(gatedAlone.windowMax));
        EXPECT_EQ(bits(gated.windowGate), bits(gatedAlone.windowGate));
        EXPECT_EQ(gated.windowCount, gatedAlone.windowCount);
        EXPECT_EQ(gated.windowFinite, gatedAlone.windowFinite);
        EXPECT_EQ(gated.windowNonFinite, gatedAlone.windowNonFinite);
        EXPECT_EQ(gated.windowAbove, gatedAlone.windowAbove);
        EXPECT_EQ(bits(gated.sum), bits(gatedAlone.sum));
        EXPECT_EQ(bits(gated.max), bits(gatedAlone.max));
        EXPECT_EQ(gated.windowsClosed, gatedAlone.windowsClosed);
        EXPECT_EQ(gated.windowsCounted, gatedAlone.windowsCounted);
        EXPECT_EQ(gated.count, gatedAlone.count);
        EXPECT_EQ(gated.finite, gatedAlone.finite);
        EXPECT_EQ(gated.nonFinite, gatedAlone.nonFinite);
        EXPECT_EQ(gated.aboveThreshold, gatedAlone.aboveThreshold);
        EXPECT_LT(gated.windowsCounted, gated.windowsClosed); // some windows were gated out

        for (const auto& [h, alone] : {std::pair{&plainH, &plainAloneH}, std::pair{&gatedH, &gatedAloneH}}) {
            EXPECT_EQ(h->counts, alone->counts);
            EXPECT_EQ(h->count, alone->count);
            EXPECT_EQ(h->nonFinite, alone->nonFinite);
            EXPECT_EQ(h->above, alone->above);
            EXPECT_EQ(bits(h->sum), bits(alone->sum));
            EXPECT_EQ(bits(h->min), bits(alone->min));
            EXPECT_EQ(bits(h->max), bits(alone->max));
        }
        // nonFinite has to be included: with windows of 4096 only one plain window completes, and
        // the NaN at 31 makes its mean non-finite, so count alone would be 0.
        EXPECT_GT(plainH.count + plainH.nonFinite, 0u);
    }
}

TEST(PassStatistics, TwoTracesWalkedTogetherEqualEachWalkedAlone)
{
    // Two traces take the same run of values from different positions, over different bucket
    // counts and spans; walked together, each must end as if walked alone: every bucket bit for
    // bit and the cursor on the same bucket, also where one runs out of positions first, where
    // the run ends in the middle of a position, where one trace cannot be filled, and where
    // both cursors fill the same trace.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> level(-2.0f, 6.0f);
    std::vector<float> first(900), second(900);
    for (std::size_t k = 0; k < first.size(); ++k) {
        first[k] = level(rng);
        second[k] = level(rng);
    }
    first[5] = std::numeric_limits<float>::quiet_NaN();
    second[300] = std::numeric_limits<float>::infinity();
    // The two traces use different conversions, so swapping them inside the combined walk would
    // show up in the signs.
    const auto magnitude = [](float x) { return std::fabs(static_cast<double>(x)); };
    const auto plain = [](float x) { return static_cast<double>(x); };

    struct Case {
        std::uint32_t aBuckets, bBuckets;
        std::uint64_t aPositions, bPositions;
        std::uint64_t aStart, bStart;
        std::vector<std::int64_t> runs;
        std::int32_t perPosition;
        bool sameTrace;
    };
    // perPosition values share one position. In the fourth case 401 / 4 leaves one value over: it
    // belongs to position 100, and the next run starts at position 100 again. In the third, a has
    // only positions 2 to 59 left of the 150 that the first run covers.
    const Case cases[] = {
        {7, 3, 250, 240, 0, 3, {900}, 4, false},
        {1000, 1000, 2000, 2000, 10, 0, {400, 2, 498}, 1, false},
        {5, 9, 60, 300, 2, 40, {600, 300}, 4, false},   // a runs out of positions first
        {4, 4, 300, 300, 0, 17, {401, 499}, 4, false},  // a run ends in a position
        {0, 6, 0, 250, 0, 0, {900}, 4, false},          // a has no buckets
        {6, 6, 400, 400, 0, 200, {800}, 1, true},
    };
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aBuckets << "/" << c.bBuckets << " from " << c.aStart << "/" << c.bStart);
        GainReductionTrace aAlone, bAlone, a, b;
        for (auto [t, n] : {std::pair{&aAlone, c.aBuckets}, std::pair{&bAlone, c.bBuckets}, std::pair{&a, c.aBuckets},
                            std::pair{&b, c.bBuckets}}) {
            // The buckets are set up directly instead of through TraceFill, which also allows
            // none. The records must match the bucket count.
            t->buckets = n;
            t->records.assign(n, TraceBucket{});
        }
        // In the shared case both cursors write to one trace, in the separate walk as well as in
        // the combined one. Positions 200 to 399 are then filled by both, and since rounding
        // depends on the order of additions, the combined walk must add as if a's run came first
        // and b's after it.
        GainReductionTrace* bTogether = c.sameTrace ? &a : &b;
        GainReductionTrace* bSeparate = c.sameTrace ? &aAlone : &bAlone;
        TraceCursor ca, cb, ta, tb;
        ca.start(&aAlone, c.aPositions);
        cb.start(bSeparate, c.bPositions);
        ta.start(&a, c.aPositions);
        tb.start(bTogether, c.bPositions);
        std::int64_t at = 0;
        std::uint64_t aPosition = c.aStart, bPosition = c.bStart;
        for (const std::int64_t n : c.runs) {
            ca.addRun(first.data() + at, n, c.perPosition, aPosition, plain);
            cb.addRun(second.data() + at, n, c.perPosition, bPosition, magnitude);
            TraceCursor::addRunsTogether(ta, first.data() + at, aPosition, plain, tb, second.data() + at, bPosition,
                                         magnitude, n, c.perPosition);
            at += n;
            // The division drops an incomplete last position, so the next run takes it up again.
            aPosition += static_cast<std::uint64_t>(n / c.perPosition);
            bPosition += static_cast<std::uint64_t>(n / c.perPosition);
        }
        for (const auto& [together, alone] : {std::pair{&a, &aAlone}, std::pair{bTogether, bSeparate}})
            for (std::size_t i = 0; i < alone->records.size(); ++i) {
                const TraceBucket& x = together->records[i];
                const TraceBucket& y = alone->records[i];
                EXPECT_EQ(bits(x.sum), bits(y.sum)) << "bucket " << i;
                EXPECT_EQ(bits(x.max), bits(y.max)) << "bucket " << i;
                EXPECT_EQ(bits(x.min), bits(y.min)) << "bucket " << i;
                EXPECT_EQ(x.frames, y.frames) << "bucket " << i;
                EXPECT_EQ(x.excluded, y.excluded) << "bucket " << i;
            }
        // Equal buckets alone are not enough: a cursor left elsewhere would mean that the walks
        // ended in different states.
        EXPECT_EQ(ta.bucket, ca.bucket);
        EXPECT_EQ(tb.bucket, cb.bucket);
        // Guards against comparing empty traces. It looks at b's side because a has no buckets in
        // one of the cases.
        std::uint64_t filled = 0;
        for (const TraceBucket& r : bSeparate->records)
            filled += r.frames;
        EXPECT_GT(filled, 0u);
    }
}

TEST(PassStatistics, HistogramQuantile)
{
    Histogram same;
    ASSERT_TRUE(same.reset(0, 10, 0.1));
    // Seven equal values share the bin from 3.1 to 3.2, yet each quantile must be 3.14159 exactly:
    // an answer may not leave the range of the values seen.
    for (int i = 0; i < 7; ++i)
        same.add(3.14159);
    for (double q : {0.0, 0.01, 0.5, 0.95, 1.0}) {
        double out = -1;
        ASSERT_TRUE(histogramQuantile(same, q, &out)) << q;
        EXPECT_EQ(out, 3.14159) << q;
    }
    double out = 42;
    // A quantile outside 0 to 1, or NaN, is refused and the output is left untouched, as the 42
    // shows.
    EXPECT_FALSE(histogramQuantile(same, 1.5, &out));
    EXPECT_FALSE(histogramQuantile(same, kNaN, &out));
    EXPECT_EQ(out, 42);

    // The target count falls among the values below the range: no answer at its edge.
    Histogram low;
    ASSERT_TRUE(low.reset(0, 10, 0.1));
    // Three of four values lie below the range, so the second, asked for by 0.5, has no bin, while
    // the fourth is the 2.0 inside it.
    for (double v : {-5.0, -4.0, -3.0, 2.0})
        low.add(v);
    EXPECT_FALSE(histogramQuantile(low, 0.5, &out));
    ASSERT_TRUE(histogramQuantile(low, 1.0, &out));
    EXPECT_EQ(out, 2.0);

    Histogram spread;
    ASSERT_TRUE(spread.reset(0, 10, 0.1));
    for (double v : {1.0, 2.0, 3.0, 4.0})
        spread.add(v);
    ASSERT_TRUE(histogramQuantile(spread, 0.5, &out));
    // The second of four values sits in the bin from 2.0 to 2.1, and the answer is the middle of
    // that bin, not the value itself.
    EXPECT_DOUBLE_EQ(out, 2.05);
    Histogram empty;
    ASSERT_TRUE(empty.reset(0, 10, 0.1));
    EXPECT_FALSE(histogramQuantile(empty, 0.5, &out));
}

TEST(PassStatistics, IntegratedNow)
{
    EXPECT_EQ(integratedNow({}), -120.0);
    // Loudness is -0.691 + 10 log10(power), so this power is -70 LUFS. A block must be above that
    // gate to count, and the quieter, zero and NaN blocks drop out as well, which leaves the -120
    // of an empty list.
    const double at70 = math::exp10(-6.9309);
    const std::vector<double> quiet = {at70, at70 / 2, 0.0, kNaN};
    EXPECT_EQ(integratedNow(quiet), -120.0);
    // Two blocks at one level, one far under the relative gate.
    const double p = math::exp10((-14.0 + 0.691) / 10);
    // The third block is at -44, above the absolute gate, so only the relative gate can remove it;
    // if it counted, the result would be about -15.8. The infinite block is skipped.
    const std::vector<double> blocks = {p, p, p * 1e-3, kInf};
    EXPECT_NEAR(integratedNow(blocks), -14.0, 1e-12);
}

} // namespace
} // namespace korvane::mastering
