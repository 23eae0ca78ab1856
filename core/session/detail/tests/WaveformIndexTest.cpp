/*
 * Builds waveform trees from repeatable sources and checks them against summaries computed
 * straight from the samples. The index is prepared for a rate, channel count and length, then
 * takes frames in pieces that close leaves, and pairs of nodes merge level by level up to one
 * root. The tests cover the tree's geometry, its nodes, the filter states stored with the leaves,
 * refused calls and range queries. Counts, extremes and envelopes are compared exactly, while sums
 * taken in another order get a small tolerance.
 */
#include "core/session/records/measurement/WaveformIndex.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::session::detail::EnvelopeBox;
using korvane::session::detail::WaveformIndex;
using Stats = korvane::dsp::WaveColumnMeter::Stats;

/** A repeatable stereo source. */
struct Source
{
    std::vector<float> left;
    std::vector<float> right;

    explicit Source(std::size_t frames) : left(frames), right(frames)
    {
        // The fixed seed and the wrapping unsigned arithmetic give the same samples on each run,
        // so two indexes of one source can be compared bit by bit.
        std::uint32_t state = 99;
        for (std::size_t i = 0; i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23, less one, give noise from -1 up to but not
            // including 1.
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            left[i] = static_cast<float>(0.5 * std::sin(0.01 * double(i)) + 0.1 * noise);
            right[i] = static_cast<float>(0.3 * std::sin(0.003 * double(i)) - 0.05 * noise);
        }
    }
};

// Pushes the source in pieces of `piece` frames, the last one cut to what is left. It returns a
// value, so it can use EXPECT but not ASSERT.
WaveformIndex indexed(const Source& s, std::uint32_t rate, std::uint32_t channels, std::size_t piece)
{
    WaveformIndex w;
    EXPECT_TRUE(w.prepare(rate, channels, s.left.size()));
    for (std::size_t at = 0; at < s.left.size(); at += piece)
    {
        const float* p[2] = {s.left.data() + at, s.right.data() + at};
        EXPECT_TRUE(w.push(p, channels, std::min(piece, s.left.size() - at)));
    }
    return w;
}

// Compares bit patterns, not values: 0.0 and -0.0 count as different, and a NaN equals only the
// same NaN. Use it where both sides must have done the same arithmetic in the same order.
void expectSame(const Stats& a, const Stats& b, const char* what)
{
    EXPECT_EQ(a.count, b.count) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.min), std::bit_cast<std::uint64_t>(b.min)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.max), std::bit_cast<std::uint64_t>(b.max)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.sumSquares), std::bit_cast<std::uint64_t>(b.sumSquares)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.envelope), std::bit_cast<std::uint64_t>(b.envelope)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.lowSquares), std::bit_cast<std::uint64_t>(b.lowSquares)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.midSquares), std::bit_cast<std::uint64_t>(b.midSquares)) << what;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.highSquares), std::bit_cast<std::uint64_t>(b.highSquares)) << what;
}

TEST(WaveformIndex, GeometryFollowsTheRate)
{
    struct Case
    {
        std::uint32_t rate;
        std::uint64_t frames;
        std::uint32_t d;
        std::uint32_t leaf;
        std::uint64_t leaves;
        std::uint32_t levels;
        std::uint64_t nodes;
    };
    // A leaf is 256 frames rounded up to whole envelope boxes: boxes of 6 give 43 * 6 = 258, boxes
    // of 12 give 22 * 12 = 264. Each level halves the count, rounding up, until one node is left:
    // 3 leaves make levels of 3, 2 and 1, so 6 nodes.
    const Case cases[] = {
        {48000, 1000000, 6, 258, 3876, 13, 7756},
        {44100, 258, 6, 258, 1, 1, 1},
        {96000, 264 * 3, 12, 264, 3, 3, 6},
        {192000, 265, 24, 264, 2, 2, 3},
        {8000, 1, 1, 256, 1, 1, 1},
    };
    for (const Case& c : cases)
    {
        const WaveformIndex::Geometry g = WaveformIndex::geometry(c.rate, 2, c.frames);
        ASSERT_TRUE(g.supported) << c.rate;
        EXPECT_EQ(g.envelopeBoxFrames, c.d) << c.rate;
        EXPECT_EQ(g.leafFrames, c.leaf) << c.rate;
        EXPECT_EQ(g.leafCount, c.leaves) << c.rate;
        EXPECT_EQ(g.levels, c.levels) << c.rate;
        EXPECT_EQ(g.nodeCount, c.nodes) << c.rate;
        // For the three-leaf case this is 6 * 256 + 3 * 64 + 256 = 1,984 bytes.
        EXPECT_EQ(g.bytes, c.nodes * 256 + c.leaves * 64 + 256) << c.rate;
    }
    // The rates 7,999 and 768,001 lie just outside the supported range, while 8,000 above is still
    // inside. Three channels, no frames and 2^53 frames are refused too.
    EXPECT_FALSE(WaveformIndex::geometry(7999, 2, 100).supported);
    EXPECT_FALSE(WaveformIndex::geometry(768001, 2, 100).supported);
    EXPECT_FALSE(WaveformIndex::geometry(48000, 3, 100).supported);
    EXPECT_FALSE(WaveformIndex::geometry(48000, 2, 0).supported);
    EXPECT_FALSE(WaveformIndex::geometry(48000, 1, std::uint64_t{1} << 53).supported);
}

TEST(WaveformIndex, EveryNodeIsTheMergeOfItsLeavesAndEveryLeafItsSamples)
{
    // 40 leaves and a short last one: levels of 41, 21, 11, 6, 3, 2, 1 with odd counts.
    const Source s(258 * 40 + 100);
    // Pieces of 1,000 frames do not line up with leaves of 258, so leaves have to carry over from
    // one push to the next.
    const WaveformIndex w = indexed(s, 48000, 2, 1000);
    ASSERT_EQ(w.leafCount, 41u);
    ASSERT_EQ(w.levels, 7u);
    EXPECT_EQ(w.leavesDone, 41u);
    EXPECT_EQ(w.framesDone, s.left.size());
    // Leaves against the samples: extremes, energy and count of each lane.
    for (std::uint64_t leaf = 0; leaf < w.leafCount; ++leaf)
    {
        Stats expected[4];
        const std::size_t begin = leaf * 258;
        const std::size_t end = std::min<std::size_t>(begin + 258, s.left.size());
        for (std::size_t i = begin; i < end; ++i)
        {
            const double l = s.left[i], r = s.right[i];
            // The lanes are left, right, mid and side, in this order throughout the file.
            const double v[4] = {l, r, (l + r) * 0.5, (l - r) * 0.5};
            for (int k = 0; k < 4; ++k)
            {
                Stats& st = expected[k];
                // The first value sets both extremes; starting from a default of 0 could hide a
                // leaf that never reaches zero.
                st.min = st.count == 0 ? v[k] : std::min(st.min, v[k]);
                st.max = st.count == 0 ? v[k] : std::max(st.max, v[k]);
                st.sumSquares += v[k] * v[k];
                st.count += 1;
            }
        }
        for (int k = 0; k < 4; ++k)
        {
            const Stats& got = w.nodes[leaf].lanes[static_cast<std::size_t>(k)];
            EXPECT_EQ(got.count, expected[k].count) << leaf << " " << k;
            EXPECT_EQ(got.min, expected[k].min) << leaf << " " << k;
            EXPECT_EQ(got.max, expected[k].max) << leaf << " " << k;
            // Exact equality holds because both sums add the same squares in frame order.
            EXPECT_EQ(got.sumSquares, expected[k].sumSquares) << leaf << " " << k;
            EXPECT_GT(got.envelope, 0.0);
        }
    }
    // Each node of level L against the merge of its leaves i 2^L .. min((i + 1) 2^L, leaves).
    for (std::uint32_t level = 1; level < w.levels; ++level)
        for (std::uint64_t i = 0; i < w.levelCount[level]; ++i)
        {
            EnvelopeBox merged;
            // At level 2, node 10 covers leaves 40 to 43, cut to leaf 40 alone because there are
            // only 41.
            const std::uint64_t first = i << level;
            const std::uint64_t last = std::min<std::uint64_t>((i + 1) << level, w.leafCount);
            for (std::uint64_t leaf = first; leaf < last; ++leaf)
                EnvelopeBox::merge(merged, w.nodes[leaf]);
            const EnvelopeBox& node = w.nodes[w.levelStart[level] + i];
            for (std::size_t k = 0; k < 4; ++k)
            {
                EXPECT_EQ(node.lanes[k].count, merged.lanes[k].count);
                EXPECT_EQ(node.lanes[k].min, merged.lanes[k].min);
                EXPECT_EQ(node.lanes[k].max, merged.lanes[k].max);
                EXPECT_EQ(node.lanes[k].envelope, merged.lanes[k].envelope);
                // The tree adds sums pair by pair and this loop adds them leaf after leaf, so
                // rounding may differ. Extremes, counts and envelopes do not depend on the order.
                EXPECT_NEAR(node.lanes[k].sumSquares, merged.lanes[k].sumSquares, 1e-9);
                EXPECT_NEAR(node.lanes[k].lowSquares, merged.lanes[k].lowSquares, 1e-9);
            }
        }
    // The root covers the whole source.
    EXPECT_EQ(w.nodes[w.nodeCount - 1].lanes[0].count, static_cast<std::int64_t>(s.left.size()));
}

TEST(WaveformIndex, PushSizesDoNotChangeTheTreeAndLeafStatesRestartTheFilters)
{
    const Source s(258 * 9 + 17);
    const WaveformIndex whole = indexed(s, 44100, 2, 1024);
    // Seven-frame pieces split both envelope boxes and leaves, so any state lost between pushes
    // would show here.
    const WaveformIndex pieces = indexed(s, 44100, 2, 7);
    for (std::uint64_t n = 0; n < whole.nodeCount; ++n)
        for (std::size_t k = 0; k < 4; ++k)
            expectSame(whole.nodes[n].lanes[k], pieces.nodes[n].lanes[k], "node");
    // Re-running a leaf from its stored filter state gives the leaf's band energies.
    korvane::dsp::WaveColumnMeter meter;
    meter.prepare(44100, 2);
    const std::uint64_t leaf = 5;
    // The stored `low` state goes to lowState and the stored `high` state to midState, one per
    // lane. Both must be in place before the first frame is added, or the band energies would
    // start from other filter states.
    for (int k = 0; k < 4; ++k)
    {
        meter.lowState[k] = whole.leafStates[leaf].low[static_cast<std::size_t>(k)];
        meter.midState[k] = whole.leafStates[leaf].high[static_cast<std::size_t>(k)];
    }
    // Leaf 5 starts at frame 5 * 258 = 1,290 and is a full one, so it ends on an envelope box
    // boundary.
    meter.addFrames(s.left.data() + leaf * 258, s.right.data() + leaf * 258, 258);
    for (std::size_t k = 0; k < 4; ++k)
        expectSame(meter.stats[k], whole.nodes[leaf].lanes[k], "recomputed leaf");
}

TEST(WaveformIndex, TheShortLastEnvelopeBoxStillFolds)
{
    // 13 frames at 48 kHz: boxes of 6, 6 and 1; the last holds the largest mean.
    Source s(13);
    std::fill(s.left.begin(), s.left.end(), 0.1f);
    s.left[12] = 0.9f;
    const WaveformIndex w = indexed(s, 48000, 1, 13);
    ASSERT_EQ(w.nodeCount, 1u);
    // If the box of one frame were not folded at the end, the envelope would stay near 0.1.
    EXPECT_EQ(w.nodes[0].lanes[0].envelope, static_cast<double>(0.9f));
    // One channel: left and mid carry it, right and side stay empty.
    EXPECT_EQ(w.nodes[0].lanes[2].count, 13);
    EXPECT_EQ(w.nodes[0].lanes[1].count, 0);
    EXPECT_EQ(w.nodes[0].lanes[3].count, 0);
}

TEST(WaveformIndex, ANonFiniteLeftSampleIsLeftOutOfItsLanes)
{
    Source s(300);
    // Mid and side are computed from left, so they lose this frame as well; only right keeps all
    // 300.
    s.left[100] = std::numeric_limits<float>::quiet_NaN();
    const WaveformIndex w = indexed(s, 48000, 2, 300);
    // 300 frames make two leaves, of 258 and 42, so the counts below also passed through a merge.
    const EnvelopeBox& root = w.nodes[w.nodeCount - 1];
    EXPECT_EQ(root.lanes[0].count, 299);
    EXPECT_EQ(root.lanes[1].count, 300);
    EXPECT_EQ(root.lanes[2].count, 299);
    EXPECT_EQ(root.lanes[3].count, 299);
    // A NaN let into the filter would stay in its state and spoil the energies of later frames.
    EXPECT_TRUE(std::isfinite(root.lanes[0].lowSquares));
}

TEST(WaveformIndex, RefusedPushesChangeNothing)
{
    const Source s(10);
    WaveformIndex w;
    const float* p[2] = {s.left.data(), s.right.data()};
    const float* missing[2] = {s.left.data(), nullptr};
    // Pushing before a successful prepare is refused, and so is preparing for three channels.
    EXPECT_FALSE(w.push(p, 2, 1));
    EXPECT_FALSE(w.prepare(48000, 3, 10));
    ASSERT_TRUE(w.prepare(48000, 2, 10));
    EXPECT_FALSE(w.push(nullptr, 2, 1));
    EXPECT_FALSE(w.push(missing, 2, 1));
    // The channel count must match the prepared one, and a push may not go past the prepared
    // length: 11 frames do not fit into 10.
    EXPECT_FALSE(w.push(p, 1, 1));
    EXPECT_FALSE(w.push(p, 2, 11));
    // An empty push is accepted and changes nothing.
    EXPECT_TRUE(w.push(p, 2, 0));
    EXPECT_EQ(w.framesDone, 0u);
    EXPECT_TRUE(w.push(p, 2, 10));
    // The ten frames are the whole source, so they close the leaf although it is far from 258
    // frames long.
    EXPECT_EQ(w.leavesDone, 1u);
}

} // namespace

namespace {

/** The summary of [first, end) straight from the samples: the filters run from frame 0, only
    the frames in the range counted, envelope boxes folded on the source's grid and at the end. */
EnvelopeBox direct(const Source& s, std::uint32_t rate, std::uint64_t first, std::uint64_t end)
{
    korvane::dsp::WaveColumnMeter m;
    m.prepare(rate, 2);
    for (std::uint64_t f = 0; f < end; ++f)
    {
        // Frames before `first` run through the filters without being counted, so the band
        // energies start from the state the whole source would have there.
        m.accumulate(s.left[f], s.right[f], f >= first);
        // Boxes are counted from frame 0, not from `first`: with boxes of 6, a range from 100
        // begins with the part box of frames 100 and 101. A range that ends inside a box folds
        // what it has.
        if ((f + 1) % m.foldInterval == 0 || f + 1 == end)
            for (int k = 0; k < 4; ++k)
            {
                // Boxes wholly before the range have no counted frames; the test keeps them from
                // dividing by zero.
                if (m.meanCounts[k] != 0)
                    m.stats[k].envelope = std::max(m.stats[k].envelope, std::fabs(m.meanSums[k] / m.meanCounts[k]));
                m.meanSums[k] = 0.0;
                m.meanCounts[k] = 0;
            }
    }
    EnvelopeBox box;
    for (std::size_t k = 0; k < 4; ++k)
        box.lanes[k] = m.stats[k];
    return box;
}

TEST(WaveformIndex, ARangeIsTheSummaryOfItsFrames)
{
    const Source s(258 * 37 + 55);
    const WaveformIndex w = indexed(s, 48000, 2, 1000);
    const float* source[2] = {s.left.data(), s.right.data()};
    struct Range
    {
        std::uint64_t first;
        std::uint64_t end;
    };
    const std::uint64_t frames = s.left.size();
    // The ranges cover the whole source, a run of 16 full leaves, one frame, ends inside leaves, a
    // tail of 300 frames that takes in the short last leaf, and exactly one leaf.
    for (const Range r : {Range{0, frames}, Range{0, 258 * 16}, Range{3, 4}, Range{100, 9000}, Range{258 * 8, 258 * 24 + 7},
                          Range{frames - 300, frames}, Range{258, 258 * 2}})
    {
        // The samples are passed in again because a leaf's summary cannot be split when a range
        // ends inside it.
        const EnvelopeBox got = w.range(source, r.first, r.end);
        const EnvelopeBox want = direct(s, 48000, r.first, r.end);
        for (std::size_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(got.lanes[k].count, want.lanes[k].count) << r.first << " " << r.end << " " << k;
            EXPECT_EQ(got.lanes[k].min, want.lanes[k].min) << r.first << " " << r.end;
            EXPECT_EQ(got.lanes[k].max, want.lanes[k].max) << r.first << " " << r.end;
            EXPECT_EQ(got.lanes[k].envelope, want.lanes[k].envelope) << r.first << " " << r.end << " " << k;
            EXPECT_NEAR(got.lanes[k].sumSquares, want.lanes[k].sumSquares, 1e-9);
            EXPECT_NEAR(got.lanes[k].lowSquares, want.lanes[k].lowSquares, 1e-9);
            EXPECT_NEAR(got.lanes[k].highSquares, want.lanes[k].highSquares, 1e-9);
        }
    }
}

} // namespace
