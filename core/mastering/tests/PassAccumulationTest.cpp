/*
 * Feeds hand-filled probe arrays to accumulatePassStatistics and compares the totals and trace
 * buckets with sums worked out by hand. The probe holds plain pointers into the vectors, so these
 * must outlive the call. Histograms are reset and trace cursors started on grown buckets before
 * anything is accumulated. The values are picked so that a window shifted by one frame would
 * change a checked number.
 */
#include "core/mastering/landing/PassAccumulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace korvane::mastering {
namespace {

/** A trace of `buckets` buckets over `frames` positions, ready for values. */
void prepare(GainReductionTrace& trace, TraceCursor& cursor, std::uint32_t buckets, std::uint64_t frames)
{
    TraceFill fill;
    fill.start(&trace, buckets, frames);
    // This one call must append the whole set of buckets, because the fill ends with this
    // function. Since finish is not called, the tests see raw sums and extremes in the records.
    ASSERT_TRUE(fill.grow(1000));
    cursor.start(&trace, frames);
}

TEST(PassAccumulation, StageWindowsFollowTheirDelays)
{
    constexpr int kFrames = 10;
    std::vector<float> compressor(kFrames), clipper(kFrames), limiter(2 * kFrames), peak(2 * kFrames),
        cut(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // Each frame has its own value, so the sum tells exactly which frames were taken, and the
        // minus sign shows that magnitudes are added.
        compressor[i] = -static_cast<float>(i);
        clipper[i] = -0.5f;
    }
    for (int i = 0; i < 2 * kFrames; ++i) {
        limiter[i] = -1.0f;
        peak[i] = static_cast<float>(i) / 10;
        // With two values per frame, index 8 belongs to frame 4. Window A starts at frame 3, so
        // the NaN must turn up in bucket 1 of the cut trace.
        cut[i] = i == 8 ? std::numeric_limits<float>::quiet_NaN() : 0.25f;
    }
    ChainProbe probe;
    probe.compressorGainTrace = compressor.data();
    probe.clipperSaturationTrace = clipper.data();
    probe.limiterGainTrace = limiter.data();
    probe.limiterPeakTrace = peak.data();
    probe.limiterClipTrace = cut.data();
    probe.framesWritten = kFrames;
    probe.oversampledFramesWritten = 2 * kFrames;

    Histogram h1, h2, h3;
    ASSERT_TRUE(h1.reset(0, 100, 0.1));
    ASSERT_TRUE(h2.reset(0, 100, 0.1));
    ASSERT_TRUE(h3.reset(0, 100, 0.1));
    PassStatistics s;
    s.programFrames = 6;
    s.cutWithLimiter = true;
    s.compressor = WindowStats{&h1, 1};
    s.limiter = WindowStats{&h2, 1};
    s.limiterGated.reset(&h3, 1, 0.0, -100.0);
    GainReductionTrace tc, tl, tk, tx;
    prepare(tc, s.compressorTrace, 6, 6);
    prepare(tl, s.limiterTrace, 6, 6);
    prepare(tk, s.cutTrace, 6, 6);
    prepare(tx, s.clipperTrace, 6, 6);

    ChainDelays d;
    d.peakClip = 2;
    d.compressor = 1;
    d.clipper = 1;
    d.latency = 3;
    d.offset = 1;
    d.oversampling = 2;
    d.prepared = true;
    accumulatePassStatistics(probe, s, d, 0);

    // Compressor frames 2..7 only, as absolute values, at positions 0..5.
    EXPECT_EQ(s.compressor.count, 6u);
    EXPECT_EQ(s.compressor.sum, 2.0 + 3 + 4 + 5 + 6 + 7);
    EXPECT_EQ(tc.records[0].max, 2.0);
    EXPECT_EQ(tc.records[5].max, 7.0);
    // The clipper keeps its sign, from frame 4 on: frames 4..9.
    EXPECT_EQ(tx.records[0].min, -0.5);
    EXPECT_EQ(tx.records[5].frames, 1u);
    // Limiter window A is frames 3..8, two values each; window B frames 4..9.
    EXPECT_EQ(s.limiter.count, 12u);
    EXPECT_EQ(tl.records[0].frames, 2u);
    EXPECT_EQ(tl.records[5].frames, 2u);
    // The cut counts with the reduction; a NaN cut counts as 0 there but is kept in its trace.
    EXPECT_EQ(s.limiterGated.sum, 12 * 1.0 + 11 * 0.25);
    EXPECT_EQ(tk.records[1].excluded, 1u);
    // Index 17 is the second value of frame 8, the last frame of window A. Including frame 9 would
    // give 1.9.
    EXPECT_FLOAT_EQ(s.limiterInputMax, 1.7f);

    // A slice past the programme counts nothing more.
    PassStatistics before = s;
    accumulatePassStatistics(probe, s, d, 100);
    EXPECT_EQ(s.compressor.count, before.compressor.count);
    EXPECT_EQ(s.limiter.count, before.limiter.count);
}

TEST(PassAccumulation, LanesPerBlock)
{
    std::vector<float> lanes(2 * 120, 0.0f);
    // Index 3 * 5 + 2 = 17 is lane 2 of band 3, at five lanes per band; the next block's values
    // start 120 further on.
    lanes[3 * 5 + 2] = -2.0f;
    lanes[120 + 3 * 5 + 2] = 4.0f;
    ChainProbe probe;
    probe.eqDynamicsRecord = lanes.data();
    probe.blocksWritten = 2;
    Histogram a, b;
    ASSERT_TRUE(a.reset(0, 100, 0.1));
    ASSERT_TRUE(b.reset(0, 100, 0.1));
    LaneStatistics lane;
    lane.band = 3;
    lane.lane = 2;
    lane.stats = WindowStats{&a, 1};
    lane.gated.reset(&b, 1, 0.0, -100.0);
    GainReductionTrace trace;
    // 512 positions over two buckets make 256 each, equal to the block length set below, so each
    // block lands in its own bucket.
    prepare(trace, lane.trace, 2, 512);
    PassStatistics s;
    s.programFrames = 512;
    s.lanes = {&lane, 1};
    ChainDelays d;
    d.block = 256;
    accumulatePassStatistics(probe, s, d, 0);
    EXPECT_EQ(lane.stats.sum, 6.0);
    EXPECT_EQ(lane.gated.windowsCounted, 2u);
    EXPECT_EQ(trace.records[0].max, 2.0);
    EXPECT_EQ(trace.records[1].max, 4.0);
}

} // namespace
} // namespace korvane::mastering
