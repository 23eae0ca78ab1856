/*
 * Checks measurement queries against a session: which status and reason a refusal carries, when an
 * answer comes from the cache, and whether the returned rows equal values computed independently.
 * Most tests start from sourceQuery, which builds a valid query over the whole source, and then
 * change single fields. Answers are flat arrays in which a row takes stride values, so the tests
 * index them by row and column. Tests that change a session's source, budget or cache create their
 * own, while the others share one measured session. The dither floor function is called directly,
 * without a session.
 */
#include "core/session/Session.h"
#include "core/dsp/WaveColumnMeter.h"
#include "core/session/detail/DitherFloor.h"
#include "core/session/tests/MeasuredTone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::tests::MeasuredTone;

// Two seconds at 48000 Hz, the rate that directPass prepares its meter with.
constexpr std::uint64_t kFrames = 96000;

// Built on first use and then shared, so the tone is generated once for the whole test program.
const MeasuredTone& tone()
{
    static const MeasuredTone t(kFrames);
    return t;
}

// One measured session for the tests that just read. Its cache keeps answers from earlier tests,
// so a test that checks fromCache or live bytes needs a session of its own.
Session& measured()
{
    static std::unique_ptr<Session> s = tone().measured();
    return *s;
}

// The key must be that of the session's current source, so build the query again after another
// load. Fields not set here keep the defaults of MeasurementQuery.
MeasurementQuery sourceQuery(const Session& s, std::uint8_t kind)
{
    MeasurementQuery q;
    q.kind = kind;
    q.key = s.source().key;
    q.from = 0;
    q.to = s.source().frames;
    return q;
}

// The reason is the last value of a row: with stride 3, point 2 has it at index 2 * 3 + 2 = 8.
std::uint8_t reasonAt(const QueryView& v, std::uint64_t point)
{
    return static_cast<std::uint8_t>(v.values[point * v.stride + v.stride - 1]);
}

TEST(SessionQuery, RefusalsAnswerTheirCodeWithoutValues)
{
    std::unique_ptr<Session> s = Session::create().session;
    // The first source is loaded just to obtain a real key that the second load makes stale.
    const MeasuredTone other(4800, 440.0);
    s->apply(other.load());
    const std::uint64_t oldKey = s->source().key;
    s->apply(tone().load());
    ASSERT_NE(oldKey, s->source().key);

    struct Case
    {
        const char* what;
        // A lambda without captures converts to this plain function pointer, so a case can edit
        // the query but cannot refer to the session.
        void (*edit)(MeasurementQuery&);
        std::uint8_t status;
        std::uint8_t reason;
    };
    // Each case breaks a valid query of kind 3, and its numbers are the expected status and
    // reason. Some cases also fix which check wins: key 0 alone gives status 6, but a master kind
    // with key 0 gives 8. The empty range is the one case here with reason 0.
    const Case cases[] = {
        {"kind 15", [](MeasurementQuery& q) { q.kind = 15; }, 8, 3},
        {"option 2", [](MeasurementQuery& q) { q.option = 2; }, 8, 3},
        {"crossover 121", [](MeasurementQuery& q) { q.crossoverHz = 121.0; }, 8, 3},
        {"crossover NaN", [](MeasurementQuery& q) { q.crossoverHz = std::nan(""); }, 8, 3},
        {"highHz infinite", [](MeasurementQuery& q) { q.highHz = INFINITY; }, 8, 3},
        {"resolution 0", [](MeasurementQuery& q) { q.resolution = 0; }, 5, 3},
        {"resolution 2049", [](MeasurementQuery& q) { q.resolution = 2049; }, 5, 3},
        {"key 0", [](MeasurementQuery& q) { q.key = 0; }, 6, 3},
        {"reversed", [](MeasurementQuery& q) { q.from = 10, q.to = 5; }, 4, 3},
        {"beyond the source", [](MeasurementQuery& q) { q.to = kFrames + 1; }, 4, 3},
        {"empty range", [](MeasurementQuery& q) { q.from = q.to = 100; }, 3, 0},
        {"source kind with a master", [](MeasurementQuery& q) { q.kind = 0, q.master = 3; }, 8, 3},
        {"band kind not the whole source", [](MeasurementQuery& q) { q.kind = 1, q.from = 1; }, 4, 3},
        {"band kind above half the rate", [](MeasurementQuery& q) { q.kind = 2, q.highHz = 24001.0; }, 4, 3},
        {"dither floor from 0 Hz", [](MeasurementQuery& q) { q.kind = 14, q.lowHz = 0.0; }, 4, 3},
        {"master kind with key 0", [](MeasurementQuery& q) { q.kind = 7, q.master = 1, q.key = 0; }, 8, 3},
        {"master kind without master", [](MeasurementQuery& q) { q.kind = 9; }, 8, 3},
        {"unknown master", [](MeasurementQuery& q) { q.kind = 3, q.master = 9; }, 2, 3},
    };
    for (const Case& c : cases)
    {
        // A fresh query for each case, so edits do not add up.
        MeasurementQuery q = sourceQuery(*s, 3);
        c.edit(q);
        const QueryResult r = s->query(q);
        EXPECT_EQ(r.view().status, c.status) << c.what;
        EXPECT_EQ(static_cast<int>(r.view().reason), c.reason) << c.what;
        EXPECT_TRUE(r.view().values.empty()) << c.what;
        // The storage estimate must refuse with the same code as the query and ask for no bytes,
        // so a caller can rely on it before querying.
        EXPECT_EQ(s->queryStorage(q).code, c.status) << c.what;
        EXPECT_EQ(s->queryStorage(q).total, 0u) << c.what;
    }
    // This key is not zero and was valid once, so it must give staleKey and not the status of a
    // missing key.
    MeasurementQuery stale = sourceQuery(*s, 0);
    stale.key = oldKey;
    EXPECT_EQ(s->query(stale).view().status, QueryStatus::staleKey);

    MeasurementQuery empty = sourceQuery(*s, 0);
    empty.from = empty.to = 7;
    // An empty range has nothing left out, so it counts as complete although it carries no values.
    EXPECT_TRUE(s->query(empty).view().complete);
}

TEST(SessionQuery, TheCacheServesRepeatsKeepsTwoInTurnAndForgetsOnTheAnalysersEvent)
{
    std::unique_ptr<Session> s = tone().measured();
    // Taken before the first query, so the growth below is due to that query alone.
    const double before = s->liveBytes();
    MeasurementQuery a = sourceQuery(*s, 3);
    const QueryResult first = s->query(a);
    ASSERT_EQ(first.view().status, QueryStatus::answered);
    EXPECT_FALSE(first.view().fromCache);
    const std::uint64_t entryBytes = QueryResult::storageFor(first.view());
    // The comparison is exact: the first query adds a fixed 17864 bytes and the storage of its
    // answer, and nothing else.
    EXPECT_EQ(s->liveBytes(), before + 17864 + static_cast<double>(entryBytes));
    const QueryStorage hitStorage = s->queryStorage(a);
    EXPECT_EQ(hitStorage.total, entryBytes);

    const QueryResult second = s->query(a);
    EXPECT_TRUE(second.view().fromCache);
    ASSERT_EQ(second.view().values.size(), first.view().values.size());
    // Compares bit patterns, because a loudness trace can hold NaN and NaN does not equal itself
    // under EXPECT_EQ.
    for (std::size_t i = 0; i < first.view().values.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(second.view().values[i]),
                  std::bit_cast<std::uint64_t>(first.view().values[i]));

    // Emitting the event by hand shows that the event itself drops the entry, with no new
    // measurement behind it. The query is of kind 3, which depends on the loudness result and not
    // on the stereo one.
    Notification event;
    event.kind = NotificationKind::analyzer;
    event.result.analyzer = Analyzer::stereo;
    s->emit(event);
    EXPECT_TRUE(s->query(a).view().fromCache) << "another analyser's event keeps the entry";
    event.result.analyzer = Analyzer::loudness;
    s->emit(event);
    EXPECT_FALSE(s->query(a).view().fromCache);

    // The four queries differ in resolution alone, so the resolution has to be part of what
    // identifies a cache entry.
    MeasurementQuery b = a, c = a, d = a;
    b.resolution = 100;
    c.resolution = 50;
    d.resolution = 20;
    // A second session starts with an empty cache, so the order of entries below is known from the
    // first query on.
    std::unique_ptr<Session> t = tone().measured();
    EXPECT_FALSE(t->query(a).view().fromCache); // entry 0
    EXPECT_FALSE(t->query(b).view().fromCache); // entry 1
    EXPECT_TRUE(t->query(a).view().fromCache);
    // The entries are replaced in turn, not by last use: a was read just before this, yet it is a
    // that goes and b that stays.
    EXPECT_FALSE(t->query(c).view().fromCache); // replaces a
    EXPECT_TRUE(t->query(b).view().fromCache);
    EXPECT_FALSE(t->query(d).view().fromCache); // replaces b
    EXPECT_TRUE(t->query(c).view().fromCache);
    EXPECT_TRUE(t->query(d).view().fromCache);
    // This miss takes the place of c, so the cache now holds d and a. The checks after the refused
    // query depend on that.
    EXPECT_FALSE(t->query(a).view().fromCache);

    // A budget that cannot hold another answer refuses it and leaves the cache as it was.
    const double held = t->liveBytes();
    // Leaves 100 bytes free, less than another answer needs. The query for b has to be computed,
    // since d replaced it, and so it runs into the limit.
    ASSERT_EQ(t->setCapacity({held + 100.0, held + 100.0}), 0);
    const QueryResult refused = t->query(b);
    EXPECT_EQ(refused.view().status, QueryStatus::memory);
    EXPECT_EQ(static_cast<int>(refused.view().reason), 10);
    EXPECT_EQ(t->liveBytes(), held);
    // Raises the budget again so that the hits below and the next load are not held back by it.
    ASSERT_EQ(t->setCapacity({1e9, 1e9}), 0);
    EXPECT_TRUE(t->query(a).view().fromCache);
    EXPECT_TRUE(t->query(d).view().fromCache);

    // A new source starts afresh: the old key is stale and nothing is served from the cache.
    const MeasuredTone other(48000, 440.0);
    t->apply(other.load());
    EXPECT_EQ(t->query(a).view().status, QueryStatus::staleKey);
    // Steps until the session is idle. The guard ends the loop if that never happens, so the test
    // fails instead of hanging.
    for (int guard = 0; guard < 100000 && !t->step(16).idle; ++guard)
    {
    }
    MeasurementQuery next = sourceQuery(*t, 3);
    // Uses the resolution of a, so the new source is what sets this query apart from the old one.
    // A hit on the first call would mean that an old entry survived the load.
    next.resolution = a.resolution;
    EXPECT_FALSE(t->query(next).view().fromCache);
    EXPECT_TRUE(t->query(next).view().fromCache);
}

// A meter run from frame 0 over the source, counting only [a, b): what a column must hold.
korvane::dsp::WaveColumnMeter directPass(const MeasuredTone& t, std::uint32_t channels, std::uint64_t a,
                                         std::uint64_t b)
{
    korvane::dsp::WaveColumnMeter m;
    m.prepare(48000, static_cast<int>(channels));
    // Frames before a are fed but not counted, so whatever the meter carries from frame to frame
    // matches a pass over the whole source. Frames from b on cannot affect the column and are left
    // out.
    for (std::uint64_t f = 0; f < b; ++f)
        m.accumulate(t.left[f], channels == 2 ? t.right[f] : 0.0, f >= a);
    return m;
}

// Checks rows of 13 values, four rows (lanes) to a column. Index 0 and 1 hold the frame range, 2
// the lane, 3 and 4 the minimum and maximum, 7 the RMS, 8 and 10 the low and high squares, 11 the
// count and 12 the reason. It returns void because the ASSERT macros need that; a failed one
// leaves this helper but not the calling test.
void expectColumnsMatch(const QueryView& v, const MeasuredTone& t, std::uint32_t channels)
{
    ASSERT_EQ(v.values.size(), v.returned * 13);
    // The four lanes of a column share its range, so the direct pass runs once per column with the
    // range of the first lane.
    for (std::uint64_t p = 0; p < v.returned; p += 4)
    {
        const auto a = static_cast<std::uint64_t>(v.values[p * 13]);
        const auto b = static_cast<std::uint64_t>(v.values[p * 13 + 1]);
        const korvane::dsp::WaveColumnMeter m = directPass(t, channels, a, b);
        for (std::uint64_t lane = 0; lane < 4; ++lane)
        {
            const double* x = v.values.data() + (p + lane) * 13;
            EXPECT_EQ(x[2], static_cast<double>(lane));
            // A mono source has no right or side lane. Its rows are still present, so the row
            // arithmetic stays the same, but they carry reason 3 and no statistics to compare.
            if (channels == 1 && (lane == 1 || lane == 3))
            {
                EXPECT_EQ(x[12], 3.0);
                continue;
            }
            const auto& st = m.stats[lane];
            EXPECT_EQ(x[11], static_cast<double>(st.count)) << a << " " << b << " lane " << lane;
            // Minimum, maximum and count do not depend on the order in which parts are combined,
            // so they must match exactly. The sums below may differ by rounding and get a relative
            // tolerance.
            EXPECT_EQ(x[3], st.min);
            EXPECT_EQ(x[4], st.max);
            EXPECT_NEAR(x[7], std::sqrt(st.sumSquares / static_cast<double>(st.count)), 1e-12 * x[7]);
            EXPECT_NEAR(x[8], st.lowSquares, 1e-12 * std::fabs(st.lowSquares));
            // The added 1e-300 keeps the tolerance above zero when the high part is zero or so
            // small that the product underflows.
            EXPECT_NEAR(x[10], st.highSquares, 1e-12 * std::fabs(st.highSquares) + 1e-300);
            EXPECT_EQ(x[12], 0.0);
        }
    }
}

TEST(SessionQuery, WaveformColumnsEqualADirectPassOnAndOffLeafBoundaries)
{
    Session& s = measured();
    const std::uint32_t leaf = s.waveformState().leafFrames;
    ASSERT_GT(leaf, 0u);
    struct Range
    {
        std::uint64_t from, to;
        std::uint32_t resolution;
    };
    // Covers the whole source, a range with both ends on leaf boundaries, one with both ends off
    // them, a range shorter than the resolution, and the end of the source. The second needs nine
    // leaves in the source, so a leaf may have at most 96000 / 9 = 10666 frames.
    const Range ranges[] = {{0, kFrames, 7}, {leaf, 9 * std::uint64_t{leaf}, 2}, {leaf / 3, 5 * std::uint64_t{leaf} + 17, 3},
                            {123, 130, 512}, {kFrames - 1000, kFrames, 5}};
    for (const Range& r : ranges)
    {
        MeasurementQuery q = sourceQuery(s, 0);
        q.from = r.from;
        q.to = r.to;
        q.resolution = r.resolution;
        const QueryResult answer = s.query(q);
        const QueryView& v = answer.view();
        ASSERT_EQ(v.status, QueryStatus::answered);
        // A column holds at least one frame, so the range 123 to 130 at resolution 512 gives 7
        // columns and 28 rows.
        const std::uint64_t columns = std::min<std::uint64_t>(r.to - r.from, r.resolution);
        EXPECT_EQ(v.returned, 4 * columns);
        EXPECT_TRUE(v.complete);
        // The first row must start at from and the last must end at to, so the columns cover the
        // range without cutting its ends.
        EXPECT_EQ(v.values[0], static_cast<double>(r.from));
        EXPECT_EQ(v.values[(v.returned - 1) * 13 + 1], static_cast<double>(r.to));
        // Allows two leaves of raw frames per column, one for each end that may fall inside a
        // leaf. The whole leaves between have to come from stored values, or a long column would
        // exceed this bound.
        EXPECT_LE(v.framesRead, 2 * columns * leaf);
        expectColumnsMatch(v, tone(), 2);
    }

    // The same answers from a session that adopted the measured one's analysis.
    std::unique_ptr<SourceAnalysis> analysis = s.sourceAnalysis();
    ASSERT_TRUE(analysis);
    std::unique_ptr<Session> adopter = Session::create().session;
    // The adopter is queried without a single step, so its answer has to come from the adopted
    // analysis.
    ASSERT_EQ(adopter->loadAnalysed(tone().load(), analysis.get()).code, AnswerCode::Accepted);
    MeasurementQuery q = sourceQuery(*adopter, 0);
    q.from = leaf / 3;
    q.to = 5 * std::uint64_t{leaf} + 17;
    q.resolution = 3;
    const QueryResult adopted = adopter->query(q);
    ASSERT_EQ(adopted.view().status, QueryStatus::answered);
    expectColumnsMatch(adopted.view(), tone(), 2);
}

TEST(SessionQuery, TheFinestWaveformHoldsTheMostValues)
{
    Session& s = measured();
    MeasurementQuery q = sourceQuery(s, 0);
    q.resolution = 2048;
    const QueryStorage storage = s.queryStorage(q);
    // 2048 columns of 4 lanes with 13 values make 106496 values of 8 bytes each. The source has
    // more than 2048 frames, so the resolution is what limits the columns.
    EXPECT_EQ(storage.valuesBytes, 106496u * 8);
    const QueryResult r = s.query(q);
    EXPECT_EQ(r.view().returned, 8192u);
    EXPECT_EQ(r.view().values.size(), 106496u);
}

TEST(SessionQuery, MonoSourcesHaveNoRightOrSide)
{
    MeasuredTone mono(48000);
    command::Load l = mono.load();
    // The tone has two channels; declaring one makes this a mono source made of the first, which
    // is the one the direct pass reads.
    l.pcm.channelCount = 1;
    std::unique_ptr<Session> s = Session::create().session;
    ASSERT_EQ(s->apply(l).code, AnswerCode::Accepted);
    for (int guard = 0; guard < 100000 && !s->step(16).idle; ++guard)
    {
    }
    MeasurementQuery q = sourceQuery(*s, 0);
    q.from = 1000;
    q.to = 20000;
    q.resolution = 4;
    const QueryResult wave = s->query(q);
    ASSERT_EQ(wave.view().status, QueryStatus::answered);
    expectColumnsMatch(wave.view(), mono, 1);

    MeasurementQuery side = sourceQuery(*s, 2);
    side.resolution = 16;
    const QueryResult r = s->query(side);
    ASSERT_EQ(r.view().status, QueryStatus::answered);
    ASSERT_EQ(r.view().returned, 16u);
    // The rows are still returned for mono, each with NaN as its value and reason 3, so a caller
    // can tell a missing side signal from a silent one.
    for (std::uint64_t p = 0; p < 16; ++p)
    {
        EXPECT_TRUE(std::isnan(r.view().values[p * 3 + 1]));
        EXPECT_EQ(reasonAt(r.view(), p), 3);
    }
}

TEST(SessionQuery, LoudnessTracesKeepTheirEndsAndStamps)
{
    Session& s = measured();
    const MeasurementResult& loud = s.buildView().measurements[0];
    const MeasurementArray* momentary = nullptr;
    // Finds the array by name and not by position. The stored length is used, so the name need not
    // end in a null character.
    for (std::size_t i = 0; i < loud.arrayCount; ++i)
        if (std::string_view(loud.arrays[i].name, loud.arrays[i].nameLength) == "momentary")
            momentary = &loud.arrays[i];
    ASSERT_NE(momentary, nullptr);
    const std::uint64_t hop = momentary->grid.framesPerRow;
    ASSERT_GT(hop, 0u);

    MeasurementQuery q = sourceQuery(s, 3);
    // Starts between two stamps, so row 0 is outside the range and row 1 is the first inside.
    q.from = hop / 2;
    q.to = 10 * hop;
    q.resolution = 4;
    const QueryResult r = s.query(q);
    const QueryView& v = r.view();
    ASSERT_EQ(v.status, QueryStatus::answered);
    // Values stamped after from and at or before to: stamps hop .. 10 hop.
    EXPECT_EQ(v.available, 10u);
    EXPECT_EQ(v.returned, 4u);
    EXPECT_FALSE(v.complete);
    // Four of ten rows are kept, evenly spaced and with both ends: offsets 0, 3, 6 and 9 from row
    // 1. Row i is stamped i * hop, so one number gives both the expected stamp and the expected
    // value.
    const std::uint64_t expected[] = {1, 4, 7, 10};
    for (std::uint64_t j = 0; j < 4; ++j)
    {
        EXPECT_EQ(v.values[3 * j], static_cast<double>(expected[j] * hop));
        // Row 1 comes before the first full momentary window and is NaN, so the bits are compared
        // and not the numbers.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(v.values[3 * j + 1]),
                  std::bit_cast<std::uint64_t>(momentary->values[expected[j]]));
    }
}

TEST(SessionQuery, OneStereoColumnIsTheMiddleOne)
{
    Session& s = measured();
    MeasurementQuery all = sourceQuery(s, 6);
    // The highest resolution allowed, meant to return all the columns. The checks below confirm
    // that none were thinned out, which makes this answer the reference for the single column.
    all.resolution = 2048;
    const QueryResult every = s.query(all);
    ASSERT_EQ(every.view().status, QueryStatus::answered);
    const std::uint64_t a = every.view().available;
    ASSERT_GT(a, 2u);
    EXPECT_EQ(every.view().returned, a);
    EXPECT_TRUE(every.view().complete);
    EXPECT_EQ(every.view().values[0], 0.0);
    EXPECT_EQ(every.view().values[(a - 1) * 6 + 1], static_cast<double>(kFrames));

    MeasurementQuery one = all;
    one.resolution = 1;
    const QueryResult middle = s.query(one);
    ASSERT_EQ(middle.view().returned, 1u);
    // With one column asked for, the answer is row a / 2 of the full one, such as row 10 of 20,
    // and not the first row or an average.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(middle.view().values[i], every.view().values[(a / 2) * 6 + i]);
}

TEST(SessionQuery, BandLevelsInterpolateBetweenBands)
{
    Session& s = measured();
    MeasurementQuery q = sourceQuery(s, 1);
    q.resolution = 9;
    const QueryResult r = s.query(q);
    ASSERT_EQ(r.view().status, QueryStatus::answered);
    ASSERT_EQ(r.view().returned, 9u);
    EXPECT_EQ(r.view().values[0], 20.0);
    // Row 8 is the last of nine points, at index 8 * 3. The first and last frequencies must be
    // exact, without rounding from the spacing between them.
    EXPECT_EQ(r.view().values[8 * 3], 250.0);
}

TEST(DitherFloor, AThirtyTwoBitDeliveryHasNoFloorAndTheEndsAreExact)
{
    DitherFinding d;
    d.bits = 32;
    d.on = true;
    d.shaping = 2;
    QueryView v;
    v.query.kind = 14;
    v.query.resolution = 50;
    v.query.lowHz = 20.0;
    v.query.highHz = 30000.0;
    std::vector<double> values(150);
    // Dither and shaping are switched on to show that a depth of 32 bits overrides them. The
    // buffer holds 50 points of 3 values.
    ASSERT_EQ(korvane::session::detail::ditherFloor(v, values.data(), d, 48000, 44100), 50u);
    EXPECT_EQ(values[0], 20.0);
    EXPECT_EQ(values[49 * 3], 30000.0);
    for (std::uint64_t p = 0; p < 50; ++p)
    {
        EXPECT_TRUE(std::isnan(values[p * 3 + 1]));
        // Half of 44100 is 22050: points above it are outside the delivery and carry reason 3, and
        // points up to it carry 7. The range reaches 30000 Hz so that both occur.
        EXPECT_EQ(values[p * 3 + 2], values[p * 3] > 22050.0 ? 3.0 : 7.0) << values[p * 3];
    }
}

TEST(DitherFloor, AFlatFloorIsTheQuantisationNoisePerBin)
{
    DitherFinding d;
    d.bits = 16;
    d.on = false;
    QueryView v;
    v.query.resolution = 3;
    v.query.lowHz = 100.0;
    v.query.highHz = 10000.0;
    std::vector<double> values(9);
    korvane::session::detail::ditherFloor(v, values.data(), d, 48000, 48000);
    // A 16-bit step over the range -1 to 1 is 2 / 65536, or 2 to the power -15. Its uniform error
    // has the power step * step / 12, and the division by 16384 spreads that over the bins, which
    // gives about -143.2 dB.
    const double step = std::ldexp(1.0, -15);
    const double expected = 10.0 * std::log10(step * step / 12.0 / 16384.0);
    // Points are spaced evenly on a logarithmic scale, so the middle of 100 and 10000 Hz is 1000
    // Hz and not 5050 Hz.
    EXPECT_NEAR(values[1 * 3], 1000.0, 1e-9);
    for (int p = 0; p < 3; ++p)
    {
        EXPECT_NEAR(values[p * 3 + 1], expected, 1e-9);
        EXPECT_EQ(values[p * 3 + 2], 0.0);
    }
    // First-order shaping pushes the noise up at high frequencies and down at low ones.
    d.on = true;
    d.shaping = 1;
    korvane::session::detail::ditherFloor(v, values.data(), d, 48000, 48000);
    // Index 1 is the level at 100 Hz and index 7 the level at 10000 Hz.
    EXPECT_LT(values[1], values[7]);
}

} // namespace

namespace {

TEST(SessionQuery, RandomQueriesAlwaysAnswerAStatus)
{
    std::unique_ptr<Session> empty = Session::create().session;
    std::unique_ptr<Session> loaded = tone().loaded();
    Session& done = measured();
    // One session without a source, one loaded but not yet measured, and one measured. The loop
    // takes them in turn, so each gets 1000 queries.
    Session* sessions[] = {empty.get(), loaded.get(), &done};
    // The fixed seed repeats the same queries in each run. The generator's output is set by the
    // C++ standard and is reduced with a plain modulo, so the sequence does not depend on the
    // library either.
    std::mt19937_64 random(7);
    // Values at and around the limits, such as one frame past the source and the largest 64-bit
    // number, where a careless sum or difference would wrap.
    const std::uint64_t frames[] = {0, 1, 511, 4096, kFrames - 1, kFrames, kFrames + 1, ~0ull};
    const double hz[] = {0.0, 20.0, 120.0, 121.0, 150.0, 250.0, 24000.0, 1e9, -1.0, NAN, INFINITY};
    const std::uint32_t resolutions[] = {0, 1, 2, 7, 512, 2048, 2049};
    auto pick = [&](const auto& table) { return table[random() % std::size(table)]; };
    for (int i = 0; i < 3000; ++i)
    {
        Session& s = *sessions[i % 3];
        MeasurementQuery q;
        // Kinds run from 0 to 16, so 15 and 16, which are beyond the known kinds, occur as well.
        q.kind = static_cast<std::uint8_t>(random() % 17);
        // About one key in four is random; the others match the source, so that many queries get
        // past the key check.
        q.key = random() % 4 == 0 ? random() : s.source().key;
        q.from = pick(frames);
        q.to = pick(frames);
        q.resolution = pick(resolutions);
        q.crossoverHz = pick(hz);
        q.lowHz = pick(hz);
        q.highHz = pick(hz);
        q.master = random() % 3 == 0 ? static_cast<std::uint32_t>(random() % 3) : 0;
        q.option = static_cast<std::uint8_t>(random() % 3);
        // The estimate is taken before the query, which may itself change the cache and the live
        // bytes.
        const QueryStorage storage = s.queryStorage(q);
        const QueryResult r = s.query(q);
        const QueryView& v = r.view();
        ASSERT_LE(v.status, code(QueryStatus::floatingPointEnvironment));
        ASSERT_EQ(v.values.size(), v.returned * v.stride);
        // A refusal foreseen by the estimate must come back from the query with the same status.
        // The reverse is not required, so a query may still be refused after a good estimate.
        if (storage.code != QueryStatus::answered)
            ASSERT_EQ(v.status, storage.code);
        // The estimate is an upper bound: an answer may hold fewer values than planned but not
        // more.
        ASSERT_LE(v.values.size() * 8, storage.valuesBytes);
    }
}

} // namespace
