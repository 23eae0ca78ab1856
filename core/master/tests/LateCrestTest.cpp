/*
 * Checks the helpers that measure a master's crest after the render: which rendered frames are
 * kept, how hops are joined into overlapping blocks, and what verdict is given. A hand-filled
 * BandCrest stands in for a finished analyser, so each expected number can be worked out from the
 * hop index. The verdict test then breaks one condition at a time.
 */
#include "core/master/LateCrest.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::session::detail {
namespace {

TEST(LateCrest, ARenderWithLatencyPushesItAndKeepsExactlyTheSourceFrames)
{
    for (const std::int64_t latency : {0, 1, 37, 1024, 3000})
        for (const std::int64_t slice : {1, 100, 1024}) {
            const std::int64_t frames = 5000;
            const std::int64_t total = latency + frames;
            std::int64_t pushed = 0, kept = 0, skipped = 0;
            while (pushed < total) {
                const std::int64_t n = std::min(slice, total - pushed);
                // With a latency of 3000 and slices of 1024, the first two slices are skipped
                // whole and the third, at 2048, skips 952 frames and keeps 72.
                const RenderedSpan s = renderedSpan(pushed, n, latency, total);
                EXPECT_LE(s.skip + s.keep, n);
                if (s.keep > 0)
                    EXPECT_EQ(pushed + s.skip, std::max(pushed, latency)); // kept frames follow the latency
                skipped += s.skip;
                kept += s.keep;
                pushed += n;
            }
            EXPECT_EQ(pushed, frames + latency);
            EXPECT_EQ(kept, frames) << latency << " " << slice;
            EXPECT_EQ(skipped, latency);
        }
}

/** Fills `c` as a finished analyser of `hops` hand-made hops. */
void fill(analysis::BandCrest& c, std::uint64_t hops)
{
    c.prepared = c.finished = true;
    c.recordsStored = c.plainHopsStored = hops;
    c.framesFed = 1000;
    for (std::uint64_t h = 0; h < hops; ++h) {
        // Values go in pairs: the even one is a peak that grows with the hop, the odd one a sum of
        // squares over the 200 frames counted below.
        for (std::uint64_t v = 0; v < kCrestRecordValues; ++v)
            c.records.push_back(v % 2 == 0 ? 0.1 * static_cast<double>(h + 1) : 2.0);
        c.recordCounts.push_back(200);
        // Only hop 1 has a plain peak, so it shows which blocks cover that hop.
        c.plainPeaks.push_back(h == 1 ? 9.0 : 0.0);
        c.plainMeanSquares.push_back(static_cast<double>(h));
    }
}

// Ten hops in blocks of four give 10 - 4 + 1 = 7 blocks. A block longer than the hops gives 0 and
// must not wrap below zero in the unsigned count.
TEST(LateCrest, ABlockStartsAtEveryHop)
{
    analysis::BandCrest c;
    fill(c, 10);
    EXPECT_EQ(lateCrestBlocks(c, 4), 7u);
    EXPECT_EQ(lateCrestBlocks(c, 10), 1u);
    EXPECT_EQ(lateCrestBlocks(c, 11), 0u);
    c.finished = false;
    EXPECT_EQ(lateCrestBlocks(c, 4), 0u);
}

TEST(LateCrest, ABlockRecordReadsItsHops)
{
    analysis::BandCrest c;
    fill(c, 10);
    std::vector<double> out(kCrestRecordValues);
    writeCrestBlock(c, 4, 2, out); // hops 2..5
    // The peak is the largest of the four hops, 0.1 * 6. The mean square divides the summed
    // squares by the summed frames, 4 * 2.0 over 4 * 200.
    for (std::uint64_t band = 0; band < 4; ++band) {
        EXPECT_DOUBLE_EQ(out[2 * band], 0.6);
        EXPECT_DOUBLE_EQ(out[2 * band + 1], 8.0 / 800.0);
    }
    EXPECT_DOUBLE_EQ(out[8], 0.6);
    EXPECT_DOUBLE_EQ(out[9], (2.0 + 3 + 4 + 5) / 4.0);
    writeCrestBlock(c, 4, 0, out); // the broadband peak also reads the plain hop peaks
    EXPECT_EQ(out[8], 9.0);
    EXPECT_EQ(out[0], 0.4);
}

// Trouble on the source's side changes state and reason but keeps the master's records; trouble in
// the master's own analysis drops them. Ten hops need 7 slots, so a capacity of 6 is no room.
TEST(LateCrest, TheVerdictAfterTheAnalyserFinished)
{
    struct Case {
        const char* what;
        std::uint64_t hops;
        void (*change)(analysis::BandCrest&);
        std::uint64_t capacity;
        SourceCrestState source;
        std::uint8_t state;
        MeasurementReason reason;
        bool records;
    };
    using R = MeasurementReason;
    const SourceCrestState ready{static_cast<std::uint8_t>(MeasurementStatus::ready), R::none, true};
    const auto same = [](analysis::BandCrest&) {};
    const Case cases[] = {
        {"ready", 10, same, 7, ready, 1, R::none, true},
        {"another grid", 10, same, 7, {1, R::none, false}, 2, R::unsupported, true},
        {"source running", 10, same, 7, {0, R::pending, false}, 0, R::pending, true},
        {"source failed", 10, same, 7, {2, R::tooShort, false}, 2, R::tooShort, true},
        {"no room", 10, same, 6, ready, 2, R::nonFinite, false},
        {"shorter than a block", 3, same, 7, ready, 2, R::tooShort, false},
        {"non-finite", 10, [](analysis::BandCrest& c) { c.nonFiniteBandValues = 1; }, 7, ready, 2, R::nonFinite,
         false},
        {"dropped", 10, [](analysis::BandCrest& c) { c.recordsDropped = 1; }, 7, ready, 2, R::nonFinite, false},
        {"frames differ", 10, [](analysis::BandCrest& c) { c.framesFed = 999; }, 7, ready, 2, R::nonFinite, false},
        {"unfinished", 10, [](analysis::BandCrest& c) { c.finished = false; }, 7, ready, 2, R::tooShort, false},
    };
    for (const Case& c : cases) {
        analysis::BandCrest crest;
        fill(crest, c.hops);
        c.change(crest);
        const LateCrestVerdict v = lateCrestVerdict(crest, 4, 1000, c.capacity, c.source);
        EXPECT_EQ(v.state, c.state) << c.what;
        EXPECT_EQ(v.reason, c.reason) << c.what;
        EXPECT_EQ(v.records, c.records) << c.what;
    }
}

} // namespace
} // namespace korvane::session::detail
