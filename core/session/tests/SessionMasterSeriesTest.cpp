/*
 * Puts questions about finished masters to a session and checks the answers against the master's
 * own report. One helper takes a measured tone, optionally picks a target, asks for a master and
 * steps the session until it is idle; another builds a valid query for that master, which the
 * tests then narrow, thin or spoil. Where a test calls both queryStorage and query, the status and
 * bytes forecast by the first must fit what the second returns. Three tests share one static
 * master, so they must leave it unchanged.
 */
#include "core/session/Session.h"
#include "core/session/tests/CountingAllocator.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace korvane::session {
namespace {

constexpr std::uint64_t kFrames = 48000 * 6;

// A null target leaves the session's target as it is. The checks are EXPECT because an ASSERT
// needs a function returning void, so after a failed command the helper still goes on and returns
// its session.
std::unique_ptr<Session> masterOf(const tests::MeasuredTone& tone, const char* target)
{
    std::unique_ptr<Session> s = tone.measured();
    if (target != nullptr) {
        command::SetTarget set;
        set.id = 2;
        set.name = target;
        EXPECT_EQ(s->apply(Command{set}).code, AnswerCode::Accepted);
    }
    command::Master master;
    master.id = 5;
    EXPECT_EQ(s->apply(Command{master}).code, AnswerCode::Accepted);
    // The guard ends the loop if the session does not become idle; the count of masters below then
    // tells whether one came out.
    for (int guard = 0; guard < 200000 && !s->step(16).idle; ++guard) {
    }
    EXPECT_EQ(s->masters().size(), 1u);
    return s;
}

// One finished master of the default target, shared by the tests that only read it.
Session& mastered()
{
    // Declared before the session, so at exit the tone is destroyed after the session made from
    // it.
    static const tests::MeasuredTone tone(kFrames);
    static std::unique_ptr<Session> s = masterOf(tone, nullptr);
    return *s;
}

// The first master must exist and have a report with a cost: all three are dereferenced here
// without a check.
const MasterCost& costOf(const Session& s)
{
    return *s.masters()[0].report->cost;
}

// Key and master number are taken from the kept row, so the query is valid until a test alters it.
MeasurementQuery queryOf(const Session& s, std::uint8_t kind, std::uint32_t resolution = 2048)
{
    const Kept& row = s.masters()[0];
    MeasurementQuery q;
    q.kind = kind;
    q.key = row.recipe.sourceKey;
    q.master = row.master;
    q.from = 0;
    // Kinds 3 and 4 take their range in render frames, the other kinds in delivery frames. The two
    // differ when the target has its own rate, as with 48000 and 44100 in the cd test.
    q.to = kind == 3 || kind == 4 ? row.report->cost->renderFrames : row.report->cost->deliveryFrames;
    q.resolution = resolution;
    return q;
}

TEST(SessionMasterSeries, LoudnessTracesWaitForTheirWindowAndFollowTheMaster)
{
    Session& s = mastered();
    ASSERT_TRUE(s.masters()[0].report && s.masters()[0].report->cost);
    const double integrated = s.masters()[0].report->integratedLufs.value_or(NAN);
    ASSERT_TRUE(std::isfinite(integrated));
    // The second number is how many values come before the first full window. With a value every
    // 4800 frames, kind 3 is first filled at value 4, 19200 frames or 400 ms, and kind 4 at value
    // 30, 144000 frames or 3 s.
    for (const auto& [kind, warmUp] : {std::pair<std::uint8_t, std::size_t>{3, 3}, {4, 29}}) {
        const MeasurementQuery q = queryOf(s, kind);
        const QueryStorage storage = s.queryStorage(q);
        ASSERT_EQ(storage.code, QueryStatus::answered) << int(kind);
        const QueryResult r = s.query(q);
        const QueryView& v = r.view();
        ASSERT_EQ(v.status, QueryStatus::answered) << int(kind);
        EXPECT_EQ(v.stride, 3u);
        EXPECT_EQ(v.rate, 48000u);
        EXPECT_EQ(v.channels, 2u);
        EXPECT_TRUE(v.complete);
        // One value every 100 ms of the six seconds.
        EXPECT_EQ(v.returned, 60u) << int(kind);
        EXPECT_EQ(v.available, v.returned);
        // The values are doubles of 8 bytes, and the forecast must be exact here, not just an
        // upper bound.
        EXPECT_EQ(v.values.size() * 8, storage.valuesBytes);
        for (std::size_t k = 0; k < v.returned; ++k) {
            const double* p = v.values.data() + 3 * k;
            // A value is stamped with the end of its 100 ms, not its start: the first reads 4800
            // and the sixtieth 288000, the length of the tone.
            EXPECT_EQ(p[0], double(4800 * (k + 1))) << k;
            if (k < warmUp) {
                // Before the window is full the value is NaN and the third number is 4; from then
                // on the third number is 0.
                EXPECT_TRUE(std::isnan(p[1])) << int(kind) << " " << k;
                EXPECT_EQ(p[2], 4.0) << int(kind) << " " << k;
            } else {
                EXPECT_EQ(p[2], 0.0) << int(kind) << " " << k;
                // A steady tone: every window reads the master's integrated loudness.
                EXPECT_NEAR(p[1], integrated, 0.5) << int(kind) << " " << k;
            }
        }
    }

    // Thinning keeps the first value; the range cuts by the values' stamps.
    MeasurementQuery q = queryOf(s, 3, 1);
    QueryResult one = s.query(q);
    ASSERT_EQ(one.view().returned, 1u);
    EXPECT_EQ(one.view().values[0], 4800.0);
    // One of the sixty values came back, so the answer must not call itself complete.
    EXPECT_FALSE(one.view().complete);
    q = queryOf(s, 3);
    // A stamp equal to the start is left out: 48000 is not returned, while 52800 up to 96000 are,
    // which makes ten values.
    q.from = 4800 * 10;
    q.to = 4800 * 20 + 1;
    const QueryResult cut = s.query(q);
    ASSERT_EQ(cut.view().returned, 10u);
    EXPECT_EQ(cut.view().values[0], 4800.0 * 11);

    // One way to spoil a valid query: its range is replaced and the deltas are added to its key
    // and master number.
    struct Refusal
    {
        std::uint64_t from, to, keyDelta;
        std::uint32_t masterDelta;
        QueryStatus code;
    };
    const std::uint64_t end = costOf(s).renderFrames;
    using Q = QueryStatus;
    // A range past the end and a reversed one are both out of range, while equal ends such as 7
    // and 7 are an empty range. The last two cases keep the full range, so the wrong key or master
    // alone causes the refusal.
    for (const Refusal& c : {Refusal{0, end + 1, 0, 0, Q::outOfRange}, Refusal{10, 5, 0, 0, Q::outOfRange},
                             Refusal{7, 7, 0, 0, Q::emptyRange}, Refusal{0, end, 1, 0, Q::staleKey},
                             Refusal{0, end, 0, 1, Q::unavailable}}) {
        MeasurementQuery bad = queryOf(s, 4);
        bad.from = c.from;
        bad.to = c.to;
        bad.key += c.keyDelta;
        bad.master += c.masterDelta;
        EXPECT_EQ(s.queryStorage(bad).code, c.code) << c.from << " " << c.to;
        EXPECT_EQ(s.query(bad).view().status, c.code) << c.from << " " << c.to;
    }
}

TEST(SessionMasterSeries, AMasterAtAnotherRateStampsItsLoudnessInRenderFrames)
{
    const tests::MeasuredTone tone(48000 * 5);
    std::unique_ptr<Session> s = masterOf(tone, "cd");
    ASSERT_TRUE(s->masters()[0].report && s->masters()[0].report->cost);
    const MasterCost& cost = costOf(*s);
    ASSERT_EQ(cost.deliveryRate, 44100u);
    ASSERT_EQ(cost.renderRate, 48000u);
    const QueryResult r = s->query(queryOf(*s, 3));
    ASSERT_EQ(r.view().status, QueryStatus::answered);
    EXPECT_EQ(r.view().rate, 48000u);
    // Five seconds give about fifty values; the lower bound keeps the loop below from passing on
    // an empty answer.
    ASSERT_GE(r.view().returned, 40u);
    // A tenth of a second is 4410 delivery frames, converted to render frames with half the
    // divisor added for rounding. For k = 0 that is (211680000 + 22050) / 44100, which the integer
    // division brings to 4800.
    for (std::uint64_t k = 0; k < r.view().returned; ++k)
        EXPECT_EQ(r.view().values[3 * k], double((4410 * 48000 * (k + 1) + 22050) / 44100)) << k;
}

TEST(SessionMasterSeries, TheMasterWaveformMergesTheColumnsEnvelopes)
{
    Session& s = mastered();
    const MasterCost& cost = costOf(s);
    // The array holds two entries a column, one for each channel, so column k's channel 0 is at
    // index 2k.
    const std::size_t columns = cost.columns.size() / 2;
    ASSERT_GT(columns, 100u);

    // One group over everything: each lane spans the delivery and counts every frame.
    const QueryResult whole = s.query(queryOf(s, 10, 1));
    const QueryView& w = whole.view();
    ASSERT_EQ(w.status, QueryStatus::answered);
    EXPECT_EQ(w.stride, 13u);
    ASSERT_EQ(w.returned, 4u);
    EXPECT_EQ(w.channels, 2u);
    EXPECT_EQ(w.rate, cost.deliveryRate);
    const QueryResult perChannel = s.query(queryOf(s, 9, 1));
    ASSERT_EQ(perChannel.view().returned, 2u);
    for (std::uint32_t lane = 0; lane < 4; ++lane) {
        // A group is four lanes of 13 numbers each: start, end and lane first, then the minimum
        // and maximum at 3 and 4, and the frame count at 11.
        const double* p = w.values.data() + 13 * lane;
        EXPECT_EQ(p[0], 0.0);
        EXPECT_EQ(p[1], double(cost.deliveryFrames));
        EXPECT_EQ(p[2], double(lane));
        EXPECT_EQ(p[11], double(cost.deliveryFrames));
        EXPECT_EQ(p[12], 0.0);
        if (lane < 2) {
            // Left and right lanes agree with the channel columns.
            const double* c = perChannel.view().values.data() + 7 * lane;
            EXPECT_EQ(p[3], c[3]);
            EXPECT_EQ(p[4], c[4]);
            // The extremes must match exactly; this number gets a relative tolerance of 1e-9.
            EXPECT_NEAR(p[7], c[5], 1e-9 * c[5]);
        }
    }

    // One group per column: each group's left lane is that column's own channel 0.
    const QueryResult fine = s.query(queryOf(s, 10, 2048));
    ASSERT_EQ(fine.view().returned, 4 * std::min<std::size_t>(columns, 2048));
    // With more than 2048 columns a group would merge several and could not be compared with a
    // single one. Every 97th column is sampled, at least columns 0 and 97 as there are more than
    // 100.
    if (columns <= 2048)
        for (std::size_t k = 0; k < columns; k += 97) {
            const double* p = fine.view().values.data() + 13 * 4 * k;
            EXPECT_EQ(p[0], double(cost.columns[2 * k].startFrame));
            EXPECT_EQ(p[1], double(cost.columns[2 * k].endFrame));
            EXPECT_EQ(p[3], cost.columns[2 * k].minimum);
            EXPECT_EQ(p[4], cost.columns[2 * k].maximum);
        }
    EXPECT_EQ(s.queryStorage(queryOf(s, 10, 2048)).valuesBytes, fine.view().values.size() * 8);
}

TEST(SessionMasterSeries, TheRowKindGivesTheRowWithItsArraysAndOutlivesTheSession)
{
    const tests::MeasuredTone tone(48000 * 4);
    std::unique_ptr<Session> s = masterOf(tone, nullptr);
    const Kept& live = s->masters()[0];
    ASSERT_TRUE(live.landing && live.report && live.report->cost);
    MeasurementQuery q = queryOf(*s, 11);
    // This kind answers with the row itself instead of a series, so a resolution of 0 is accepted.
    q.resolution = 0;
    const QueryStorage storage = s->queryStorage(q);
    ASSERT_EQ(storage.code, QueryStatus::answered);
    SnapshotView one;
    one.masters = {&live, 1};
    // The forecast is the snapshot size of a view holding just this master, plus a fixed part.
    EXPECT_EQ(storage.total, Snapshot::storageFor(one) + 23104);
    EXPECT_EQ(storage.largest, 128 + std::max<std::uint64_t>(22976, live.report->cost->columns.size() * sizeof(MasterColumn)));

    // Copied while the session lives: the reference to the row ends with the session, and the
    // answer is compared with these copies afterwards.
    const std::vector<MasterColumn> columns(live.report->cost->columns.begin(), live.report->cost->columns.end());
    const std::vector<LandingPass> passes(live.landing->rows.begin(), live.landing->rows.end());
    QueryResult r = s->query(q);
    // Destroying the session before the answer is read proves that the answer owns its row and
    // arrays.
    s.reset();
    const QueryView& v = r.view();
    ASSERT_EQ(v.status, QueryStatus::answered);
    EXPECT_TRUE(v.complete);
    EXPECT_TRUE(v.values.empty());
    EXPECT_EQ(v.channels, 2u);
    ASSERT_TRUE(v.row && v.row->report && v.row->report->cost && v.row->landing);
    const std::span<const MasterColumn> got = v.row->report->cost->columns;
    ASSERT_EQ(got.size(), columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(got[i].startFrame, columns[i].startFrame);
        EXPECT_EQ(got[i].rms, columns[i].rms);
    }
    ASSERT_EQ(v.row->landing->rows.size(), passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i)
        EXPECT_EQ(v.row->landing->rows[i].gainDb, passes[i].gainDb);
    // After a move the row must still lead to its arrays, so the result's inner pointers have to
    // survive the change of owner.
    QueryResult moved = std::move(r);
    EXPECT_EQ(moved.view().row->report->cost->columns.size(), columns.size());
    EXPECT_EQ(moved.view().row->report->cost->columns[0].rms, columns[0].rms);
}

TEST(SessionMasterSeries, RandomMasterQueriesAlwaysAnswerWithinTheirStorage)
{
    Session& s = mastered();
    const Kept& row = s.masters()[0];
    const std::uint64_t end = costOf(s).deliveryFrames;
    // The fixed seed gives the same 3000 queries in each run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    const std::uint8_t kinds[] = {3, 4, 7, 8, 9, 10, 11, 12, 13};
    for (int i = 0; i < 3000; ++i) {
        MeasurementQuery q;
        q.kind = kinds[rng() % std::size(kinds)];
        q.key = rng() % 8 == 0 ? rng() : row.recipe.sourceKey;
        q.master = rng() % 8 == 0 ? std::uint32_t(rng() % 4) : row.master;
        // One draw in four reaches up to twice the master's length plus one frame, the others stay
        // within it. Start and end are mostly drawn apart, so reversed ranges come up too.
        const auto frame = [&] { return rng() % 4 == 0 ? rng() % (2 * end + 2) : rng() % (end + 1); };
        q.from = frame();
        q.to = rng() % 3 == 0 ? q.from + rng() % 9600 : frame();
        q.resolution = std::uint32_t(rng() % 2100);
        // Asked before the allocation counter is read, so the forecast's own allocations are not
        // charged to the query.
        const QueryStorage storage = s.queryStorage(q);
        const std::uint64_t before = tests::allocatedBytes();
        const QueryResult r = s.query(q);
        // A source question (master 0) may also fill the source answers' cache.
        if (storage.code == QueryStatus::answered && q.master != 0)
            EXPECT_LE(tests::allocatedBytes() - before, storage.total) << int(q.kind);
        EXPECT_LE(r.view().status, code(QueryStatus::floatingPointEnvironment));
        EXPECT_EQ(r.view().status, storage.code);
        EXPECT_LE(r.view().values.size() * 8, storage.valuesBytes);
        if (storage.code == QueryStatus::answered && q.kind != 11)
            EXPECT_EQ(r.view().values.size(), r.view().returned * r.view().stride);
    }
}

} // namespace
} // namespace korvane::session
