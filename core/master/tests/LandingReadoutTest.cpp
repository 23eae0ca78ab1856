/*
 * Checks how LandingOps turns a solver's LoudnessSolution into a LandingSummary, pass rows and
 * trace buckets. Most tests take the solution from landed(), change the fields under test and
 * compare what comes out. The summary's rows and traces are views on the caller's vectors, so
 * those vectors must stay alive while it is read. Bad input is answered with false, and a sentinel
 * such as passes = 99 shows that the refused call left the summary alone. Long traces can also be
 * converted in steps that share a cursor and a summary, and must end equal to the conversion done
 * at once.
 */
#include "core/master/LandingOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace korvane::session {
namespace {

using mastering::GainReductionTrace;
using mastering::LoudnessSolution;
using mastering::SolvePassRecord;
using mastering::TraceBucket;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A trace over `frames` frames in n buckets; bucket k has k + 1 frames of which k % 3 are
    excluded, and sums that make its mean k / 10 once divided. */
GainReductionTrace traceOf(std::uint32_t n, std::uint64_t frames, bool ready, double offset = 0)
{
    GainReductionTrace t;
    t.buckets = n;
    t.endFrame = frames;
    t.ready = ready;
    t.active = true;
    // Totals that differ from the sum over the buckets, so a test can tell whether they were
    // copied or added up: ten buckets hold 55 frames, not 12345.
    t.countedFrames = 12345;
    t.excludedFrames = 678;
    t.records.resize(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        TraceBucket& b = t.records[k];
        b.frames = k + 1;
        // Stays below b.frames, so the divisor frames - excluded is at least 1: k = 2 gives 3 - 2.
        b.excluded = k % 3 == 0 ? 0 : k % 3 < b.frames ? k % 3 : 0;
        b.min = -1.0 * k - offset;
        b.max = 2.0 * k + offset;
        // A ready trace stores the mean itself, an unready one the total still to be divided.
        // Bucket 7 has 8 frames with 1 excluded, so unready it stores 0.7 * 7 = 4.9.
        b.sum = ready ? k / 10.0 : (k / 10.0) * static_cast<double>(b.frames - b.excluded);
    }
    return t;
}

/** A converged landing at -14.02 LUFS over three passes. */
LoudnessSolution landed()
{
    LoudnessSolution s;
    s.status = code(mastering::SolveStatus::converged);
    s.landed = true;
    s.landedLufs = -14.02;
    s.errorLu = -0.02;
    s.absErrorLu = 0.02;
    s.winnerReadings.truePeakDbTp = -1.1;
    s.inputLowShare = 0.3;
    s.winnerShare = 0.5;
    s.work = 5000;
    s.hint1 = 3;
    s.hint2 = 9;
    s.passesCounted = 3;
    s.passRecords = 3;
    for (int k = 0; k < 3; ++k) {
        SolvePassRecord& r = s.passes[static_cast<std::size_t>(k)];
        r.gainDb = k;
        r.ceilingAimDb = -1.05;
        r.integratedLufs = -15 + 0.5 * k;
        r.truePeakDb = -1.2;
        r.limiterMaxDb = 2 + k;
        r.kind = static_cast<std::uint8_t>(k);
        // The middle pass has no p95 reading, which must come out as an empty optional and not as
        // NaN.
        r.limiterP95Db = k == 1 ? kNaN : 1.5;
    }
    return s;
}

// The stored codes run from -2 to 13 to cross both ends of the table. A code outside it is still
// summarized, as unconfirmed, and not refused.
TEST(LandingReadout, StatusTable)
{
    // Indexed by the stored code, so the order matters: 0 is converged, 3 is between, and 2, 6, 7
    // and 8 read as failed.
    const LandingEnd ends[] = {LandingEnd::converged, LandingEnd::unreachable, LandingEnd::failed,
                               LandingEnd::between,   LandingEnd::passLimit,   LandingEnd::unconfirmed,
                               LandingEnd::failed,    LandingEnd::failed,      LandingEnd::failed,
                               LandingEnd::cancelled};
    std::vector<LandingPass> rows(32);
    for (std::int32_t stored = -2; stored < 14; ++stored) {
        LoudnessSolution s = landed();
        s.status = stored;
        LandingSummary out;
        ASSERT_TRUE(LandingOps::summarize(s, rows, out)) << stored;
        const LandingEnd want = stored >= 0 && stored <= 9 ? ends[stored] : LandingEnd::unconfirmed;
        EXPECT_EQ(out.end, want) << stored;
    }
    LoudnessSolution s = landed();
    s.status = 1'000'000;
    LandingSummary out;
    ASSERT_TRUE(LandingOps::summarize(s, rows, out));
    EXPECT_EQ(out.end, LandingEnd::unconfirmed);
}

TEST(LandingReadout, ConvergedLanding)
{
    const LoudnessSolution s = landed();
    std::vector<LandingPass> rows(3);
    LandingSummary out;
    ASSERT_TRUE(LandingOps::summarize(s, rows, out));
    EXPECT_EQ(out.end, LandingEnd::converged);
    EXPECT_EQ(out.hint1, 3);
    // landed() stores 9 here, which is not passed on, while the 3 in hint1 is.
    EXPECT_EQ(out.hint2, 0);
    EXPECT_TRUE(out.landed);
    EXPECT_EQ(out.landedLufs, -14.02);
    EXPECT_EQ(out.errorLu, -0.02);
    EXPECT_EQ(out.absErrorLu, 0.02);
    // This is the winner's reading of -1.1, not the -1.2 that the pass records carry.
    EXPECT_EQ(out.truePeakDb, -1.1);
    EXPECT_EQ(out.inputLowShare, 0.3);
    EXPECT_FALSE(out.inputPresenceShare);
    EXPECT_EQ(out.winnerShare, 0.5);
    EXPECT_EQ(out.passes, 3u);
    EXPECT_EQ(out.work, 5000u);
    EXPECT_FALSE(out.belowLufs);
    EXPECT_FALSE(out.limiterTrace);
    ASSERT_EQ(out.rows.size(), 3u);
    // The rows are a view into the caller's vector and not a copy.
    EXPECT_EQ(out.rows.data(), rows.data());
    EXPECT_EQ(rows[2].integratedLufs, -14);
    EXPECT_EQ(rows[2].limiterMaxDb, 4);
    EXPECT_EQ(rows[2].kind, 2);
    EXPECT_EQ(rows[1].limiterP95Db, std::nullopt);
    EXPECT_EQ(rows[0].limiterP95Db, 1.5);

    // A landed solution without a finite landed reading is refused, leaving the summary alone.
    for (int field = 0; field < 4; ++field) {
        // The conditional chain below yields a reference to one of four fields, so each round
        // spoils a single reading and shows that it alone is enough for a refusal.
        LoudnessSolution bad = landed();
        (field == 0 ? bad.landedLufs : field == 1 ? bad.errorLu : field == 2 ? bad.absErrorLu
                                                                              : bad.winnerReadings.truePeakDbTp) = kNaN;
        LandingSummary untouched;
        untouched.passes = 99;
        std::vector<LandingPass> fresh(3);
        EXPECT_FALSE(LandingOps::summarize(bad, fresh, untouched)) << field;
        EXPECT_EQ(untouched.passes, 99u);
        EXPECT_EQ(fresh[2].integratedLufs, 0);
    }
}

// A default solution is accepted without room for rows and reads as failed. Setting landed
// beforehand shows that an accepted call overwrites what the summary held before.
TEST(LandingReadout, NeverBegunFails)
{
    const LoudnessSolution s;
    LandingSummary out;
    out.landed = true;
    ASSERT_TRUE(LandingOps::summarize(s, {}, out));
    EXPECT_EQ(out.end, LandingEnd::failed);
    EXPECT_TRUE(out.rows.empty());
    EXPECT_FALSE(out.landed);
    EXPECT_FALSE(out.landedLufs);
    EXPECT_EQ(out.passes, 0u);
}

// The two readings around the target are told as a pair: stored in either order they come out low
// then high, and if one is not finite neither is told.
TEST(LandingReadout, BetweenAndUnreachable)
{
    std::vector<LandingPass> rows(3);
    struct Case {
        double below, above;
        bool present;
    };
    for (const Case c : {Case{-14.3, -13.8, true}, Case{-13.8, -14.3, true}, Case{kNaN, -13.8, false},
                         Case{-14.3, INFINITY, false}}) {
        LoudnessSolution s = landed();
        s.status = code(mastering::SolveStatus::between);
        s.belowLufs = c.below;
        s.aboveLufs = c.above;
        LandingSummary out;
        ASSERT_TRUE(LandingOps::summarize(s, rows, out));
        EXPECT_EQ(out.end, LandingEnd::between);
        EXPECT_EQ(out.belowLufs.has_value(), c.present);
        EXPECT_EQ(out.aboveLufs.has_value(), c.present);
        if (c.present) {
            EXPECT_EQ(*out.belowLufs, -14.3);
            EXPECT_EQ(*out.aboveLufs, -13.8);
        }
    }
    // The constraint is told only for an unreachable landing, and only 1..5.
    using Solve = mastering::SolveStatus;
    struct Limit {
        Solve status;
        std::int32_t constraint;
        std::uint8_t told;
    };
    // Codes 6 and -1 read as 0, and so does a valid 2 when the status is not the constraint one.
    for (const Limit l : {Limit{Solve::constraint, 2, 2}, Limit{Solve::constraint, 5, 5}, Limit{Solve::constraint, 6, 0},
                          Limit{Solve::constraint, -1, 0}, Limit{Solve::passesOut, 2, 0}}) {
        LoudnessSolution s = landed();
        s.status = code(l.status);
        s.constraint = l.constraint;
        s.wall = true;
        s.wallSlope = 0.3;
        LandingSummary out;
        ASSERT_TRUE(LandingOps::summarize(s, rows, out));
        EXPECT_EQ(out.constraint, l.told) << l.constraint;
        // The wall and its slope come through even where the constraint is withheld. Its p95 was
        // not set, so it stays empty.
        EXPECT_TRUE(out.wall);
        EXPECT_EQ(out.wallSlope, 0.3);
        EXPECT_FALSE(out.wallP95Db);
    }
}

// Records must lie in 0..32, the counted passes may not be negative or exceed the records, the
// offset may be at most 32, and offset + records must fit the rows given.
TEST(LandingReadout, CountsAndRowRoom)
{
    struct Case {
        std::int32_t counted, records;
        std::uint32_t offset;
        std::size_t rows;
        bool ok;
    };
    // {3, 3, 29, 31} needs 29 + 3 = 32 rows and has 31, so it is refused. {3, 3, 32, 35} fits
    // exactly, while an offset of 33 is refused although 40 rows would hold the 36 needed. {3, 2}
    // counts more passes than were recorded; {12, 32}, the reverse, is accepted.
    const Case cases[] = {
        {3, 3, 0, 3, true},    {3, 3, 0, 2, false},    {12, 12, 0, 12, true}, {13, 13, 0, 32, true},
        {32, 32, 0, 32, true}, {33, 33, 0, 40, false}, {13, 13, 0, 12, false},
        {3, 2, 0, 32, false},  {12, 32, 0, 32, true},  {12, 33, 0, 40, false}, {3, 3, 32, 35, true},
        {3, 3, 33, 40, false}, {3, 3, 29, 31, false},  {-1, 3, 0, 32, false},  {0, -1, 0, 32, false},
    };
    for (const Case& c : cases) {
        LoudnessSolution s = landed();
        s.passesCounted = c.counted;
        s.passRecords = c.records;
        std::vector<LandingPass> rows(c.rows);
        LandingSummary out;
        out.passes = 99;
        EXPECT_EQ(LandingOps::summarize(s, c.offset, 0, rows, out), c.ok) << c.counted << " " << c.records;
        if (!c.ok)
            EXPECT_EQ(out.passes, 99u);
    }
}

// A second landing is appended to the first by passing in the first one's passes and work as
// starting values. The result covers both: 3 + 2 = 5 passes and 5000 + 700 = 5700 work, with the
// new rows written from index 3 on.
TEST(LandingReadout, RelandingRowsFollowTheFirst)
{
    std::vector<LandingPass> rows(32);
    LandingSummary first;
    ASSERT_TRUE(LandingOps::summarize(landed(), 0, 0, rows, first));
    LoudnessSolution second = landed();
    second.passRecords = 2;
    second.passesCounted = 2;
    second.passes[0].gainDb = 10;
    second.passes[1].gainDb = 11;
    second.work = 700;
    LandingSummary out;
    ASSERT_TRUE(LandingOps::summarize(second, first.passes, first.work, rows, out));
    EXPECT_EQ(out.passes, 5u);
    EXPECT_EQ(out.work, 5700u);
    ASSERT_EQ(out.rows.size(), 5u);
    const double gains[] = {0, 1, 2, 10, 11};
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(out.rows[k].gainDb, gains[k]) << k;
}

TEST(LandingReadout, PassRows)
{
    LoudnessSolution s;
    EXPECT_TRUE(LandingOps::passRows(s, {}));
    s.passRecords = 4;
    // Bit 0 of the flags clears withinCeiling and bit 1 sets overBudget. Flags 2, for example, is
    // within the ceiling yet over budget; the fourth record keeps its default flags and is within
    // both.
    s.passes[0].flags = 1;
    s.passes[1].flags = 2;
    s.passes[2].flags = 3;
    s.passes[3].kind = 6;
    s.passes[3].limiterP95Db = 0.5;
    std::vector<LandingPass> rows(4);
    EXPECT_FALSE(LandingOps::passRows(s, std::span(rows).first(3)));
    ASSERT_TRUE(LandingOps::passRows(s, rows));
    const bool within[] = {false, true, false, true};
    const bool over[] = {false, true, true, false};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(rows[k].withinCeiling, within[k]) << k;
        EXPECT_EQ(rows[k].overBudget, over[k]) << k;
    }
    EXPECT_EQ(rows[3].kind, 0);
    EXPECT_EQ(rows[3].limiterP95Db, 0.5);
    EXPECT_FALSE(rows[0].limiterP95Db);

    // A landing with a walk may run up to 32 passes; its rows are kept too.
    s.passRecords = 12;
    rows.resize(13);
    EXPECT_TRUE(LandingOps::passRows(s, rows));
    s.passRecords = 13;
    EXPECT_TRUE(LandingOps::passRows(s, rows));
    s.passRecords = 14;
    EXPECT_FALSE(LandingOps::passRows(s, rows));
    s.passRecords = 32;
    rows.resize(32);
    EXPECT_TRUE(LandingOps::passRows(s, rows));
    s.passRecords = 33;
    // There is room for 33 rows, so this refusal comes from the limit of 32 passes.
    rows.resize(33);
    EXPECT_FALSE(LandingOps::passRows(s, rows));
}

// A failed ASSERT leaves only this helper, not the calling test. It also stops at the first
// differing bucket, so a wrong conversion does not print a failure for each of 65536 buckets.
void expectSameBuckets(std::span<const LandingTraceBucket> a, std::span<const LandingTraceBucket> b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].min, b[k].min) << k;
        ASSERT_EQ(a[k].max, b[k].max) << k;
        ASSERT_EQ(a[k].mean, b[k].mean) << k;
        ASSERT_EQ(a[k].frames, b[k].frames) << k;
        ASSERT_EQ(a[k].excluded, b[k].excluded) << k;
    }
}

// The data pointers are left out because the two views lie over different buffers; the test checks
// those separately.
void expectSameView(const LandingTrace& a, const LandingTrace& b)
{
    EXPECT_EQ(a.startFrame, b.startFrame);
    EXPECT_EQ(a.endFrame, b.endFrame);
    EXPECT_EQ(a.countedFrames, b.countedFrames);
    EXPECT_EQ(a.excludedFrames, b.excludedFrames);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.buckets, b.buckets);
    EXPECT_EQ(a.ready, b.ready);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.size, b.size);
}

// One trace is not ready and the other is, so both ways of finding means and totals go through
// both the single call and the steps.
TEST(LandingReadout, TracesAllAtOnceAndInSteps)
{
    constexpr std::uint32_t n = 65536;
    LoudnessSolution s = landed();
    s.limiterTrace = traceOf(n, 10'000'000, false);
    s.cutPeaksTrace = traceOf(n, 10'000'000, true, 0.5);
    s.cutPeaksTrace.active = false;

    std::vector<LandingPass> rows(3);
    std::vector<LandingTraceBucket> limiterAll(n), cutAll(n);
    LandingSummary all;
    ASSERT_TRUE(LandingOps::summarize(s, rows, limiterAll, cutAll, 48000, all));
    ASSERT_TRUE(all.limiterTrace && all.cutPeaksTrace);
    // Not ready: means divided by the counted frames, totals summed from the buckets.
    EXPECT_DOUBLE_EQ(limiterAll[7].mean, 0.7);
    EXPECT_EQ(limiterAll[7].frames, 8u);
    EXPECT_EQ(limiterAll[7].excluded, 1u);
    std::uint64_t counted = 0;
    std::uint64_t excluded = 0;
    for (const auto& b : s.limiterTrace.records) {
        // The counted total includes the excluded frames: bucket 7 adds all its 8 frames here,
        // though its mean is divided by 7.
        counted += b.frames;
        excluded += b.excluded;
    }
    EXPECT_EQ(all.limiterTrace->countedFrames, counted);
    EXPECT_EQ(all.limiterTrace->excludedFrames, excluded);
    // Ready: the stored value is the mean, the totals are the trace's own.
    EXPECT_EQ(cutAll[7].mean, 0.7);
    EXPECT_EQ(all.cutPeaksTrace->countedFrames, 12345u);
    EXPECT_EQ(all.cutPeaksTrace->excludedFrames, 678u);
    EXPECT_FALSE(all.cutPeaksTrace->active);
    EXPECT_EQ(all.limiterTrace->endFrame, 10'000'000u);
    EXPECT_EQ(all.limiterTrace->data, limiterAll.data());

    std::vector<LandingTraceBucket> limiterSteps(n), cutSteps(n);
    LandingSummary stepped;
    std::uint32_t cursor = 0;
    int calls = 0;
    bool finished = false;
    // The bound of 100 ends the loop if the end is never reported; 65536 / 1024 = 64 calls are
    // expected.
    while (!finished && calls < 100) {
        finished = LandingOps::stepTraces(s, limiterSteps, cutSteps, 48000, stepped, cursor, 1024);
        ++calls;
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(calls, 64);
    EXPECT_EQ(cursor, n);
    expectSameBuckets(limiterSteps, limiterAll);
    expectSameBuckets(cutSteps, cutAll);
    ASSERT_TRUE(stepped.limiterTrace && stepped.cutPeaksTrace);
    expectSameView(*stepped.limiterTrace, *all.limiterTrace);
    expectSameView(*stepped.cutPeaksTrace, *all.cutPeaksTrace);
    EXPECT_EQ(stepped.limiterTrace->data, limiterSteps.data());

    // Finished traces can be queried.
    std::vector<double> out(7 * 4);
    // Each of the 4 columns has room for 7 values, hence the 28 slots.
    EXPECT_EQ(LandingOps::query(*all.cutPeaksTrace, 4, out), 4u);
}

// A false from stepTraces can mean a refusal or that buckets remain. The cursor tells the two
// apart: a refusal leaves it in place, an unfinished step moves it on.
TEST(LandingReadout, TraceRefusals)
{
    LoudnessSolution s = landed();
    s.limiterTrace = traceOf(10, 1000, true);
    s.cutPeaksTrace = traceOf(10, 1000, true);
    s.glueTrace = traceOf(10, 1000, true);
    std::vector<LandingTraceBucket> a(10), b(10), g(10), short9(9);
    std::vector<LandingPass> rows(3);
    LandingSummary out;

    // Bucket counts, end frames and span room must all agree.
    EXPECT_FALSE(LandingOps::summarize(s, rows, short9, b, 48000, out));
    LoudnessSolution other = s;
    other.cutPeaksTrace.endFrame = 1001;
    EXPECT_FALSE(LandingOps::summarize(other, rows, a, b, 48000, out));
    other = s;
    other.limiterTrace.records.pop_back();
    EXPECT_FALSE(LandingOps::summarize(other, rows, a, b, 48000, out));
    // Rate 0 asks for no traces at all.
    ASSERT_TRUE(LandingOps::summarize(s, rows, {}, {}, 0, out));
    EXPECT_FALSE(out.limiterTrace);

    std::uint32_t cursor = 0;
    std::optional<LandingTrace> glue, saturation;
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, 0, out, cursor, 4));
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, 48000, out, cursor, 0));
    cursor = 11;
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, 48000, out, cursor, 4));
    // A later call whose summary lost its views is refused.
    cursor = 4;
    // The cursor says four buckets are done, but this summary holds no views from a first step.
    LandingSummary fresh;
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, 48000, fresh, cursor, 4));
    EXPECT_EQ(cursor, 4u);
    // A wanted saturation trace that the landing did not keep is refused.
    cursor = 0;
    // A non-empty span is what asks for the trace; the empty one passed further down means it is
    // not wanted.
    std::vector<LandingTraceBucket> sat(10);
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, g, sat, 48000, fresh, glue, saturation, cursor, 4));
    // The glue trace comes along when wanted.
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, g, {}, 48000, fresh, glue, saturation, cursor, 4));
    // Ten buckets at four a step take the cursor to 4, 8 and 10, so two calls return false as
    // unfinished and the third returns true.
    EXPECT_EQ(cursor, 4u);
    EXPECT_TRUE(glue);
    EXPECT_FALSE(saturation);
    EXPECT_FALSE(LandingOps::stepTraces(s, a, b, g, {}, 48000, fresh, glue, saturation, cursor, 4));
    EXPECT_TRUE(LandingOps::stepTraces(s, a, b, g, {}, 48000, fresh, glue, saturation, cursor, 4));
    EXPECT_EQ(cursor, 10u);
    // Bucket 9 has a max of 2.0 * 9 = 18, so the short last step was written too.
    EXPECT_EQ(g[9].max, 18);
    EXPECT_EQ(glue->data, g.data());
}

// A landing that kept no trace buckets finishes in one call with the cursor at 0. At a rate of
// 48000 it still gets a view, one of zero buckets, whereas rate 0 gives no view.
TEST(LandingReadout, TracesWithoutBuckets)
{
    LoudnessSolution s = landed();
    std::uint32_t cursor = 0;
    LandingSummary out;
    EXPECT_TRUE(LandingOps::stepTraces(s, {}, {}, 48000, out, cursor, 1024));
    EXPECT_EQ(cursor, 0u);
    std::vector<LandingPass> rows(3);
    ASSERT_TRUE(LandingOps::summarize(s, rows, {}, {}, 48000, out));
    ASSERT_TRUE(out.limiterTrace);
    EXPECT_EQ(out.limiterTrace->buckets, 0u);
    std::vector<double> values(7);
    EXPECT_EQ(LandingOps::query(*out.limiterTrace, 1, values), 0u);
}

} // namespace
} // namespace korvane::session
