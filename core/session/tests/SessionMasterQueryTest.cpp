/*
 * Renders one tone master and asks the session that holds it for its stored measurements, then for
 * measurements of audio the caller hands in. mastered() builds the session once and the tests
 * share it; they only query it, so their order does not matter. Its channel columns are replaced
 * with computed ones, so answers can be checked against known numbers. masterQuery() gives a query
 * that fits the row, and the tests change fields of it to reach the refusals.
 */
#include "core/session/Session.h"
#include "core/session/tests/MeasuredTone.h"
#include "core/session/tests/SessionProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace korvane::session;
using korvane::session::tests::MeasuredTone;

constexpr std::uint64_t kFrames = 48000 * 4;

const MeasuredTone& tone()
{
    static const MeasuredTone t(kFrames);
    return t;
}

// Stereo channel columns of 4,800 frames over the delivery, channel 0 then 1 per column.
std::vector<MasterColumn> columnsOf(std::uint64_t frames)
{
    std::vector<MasterColumn> columns;
    // For 10,000 frames this gives starts 0, 4800 and 9600, six entries in all; the last pair ends
    // at 10,000 with a count of 400, so a channel's counts add up to the delivery.
    for (std::uint64_t start = 0; start < frames; start += 4800)
        for (std::uint32_t ch = 0; ch < 2; ++ch)
        {
            const double rms = ch == 0 ? 0.1 : 0.3;
            // The extremes widen with the start (at 4800 they are -0.50048 and 0.50048), so a
            // channel's last column holds its lowest minimum.
            columns.push_back({start, std::min(start + 4800, frames), ch, -0.5 - double(start) * 1e-7,
                               0.5 + double(start) * 1e-7, rms, std::min<std::uint64_t>(4800, frames - start)});
        }
    return columns;
}

// A measured session with one finished master of the tone; its row's channel columns are the
// test's own.
Session& mastered()
{
    static std::unique_ptr<Session> s = [] {
        std::unique_ptr<Session> m = tone().measured();
        command::Master master;
        master.id = 5;
        // EXPECT and not ASSERT: a fatal GoogleTest assertion returns without a value, which a
        // lambda returning a pointer does not allow.
        EXPECT_EQ(m->apply(Command{master}).code, AnswerCode::Accepted);
        for (int guard = 0; guard < 200000 && !m->step(16).idle; ++guard)
        {
        }
        Kept& row = korvane::session::detail::SessionProbe::masterRow(*m, 0);
        if (row.report && row.report->cost)
        {
            // Static so that the row's columns stay valid as long as the session does: this vector
            // is finished before s is, and is therefore destroyed after it.
            static const std::vector<MasterColumn> columns = columnsOf(row.report->cost->deliveryFrames);
            row.report->cost->columns = columns;
        }
        return m;
    }();
    return *s;
}

MeasurementQuery masterQuery(const Session& s, std::uint8_t kind)
{
    const Kept& row = s.masters()[0];
    MeasurementQuery q;
    q.kind = kind;
    q.key = row.recipe.sourceKey;
    q.master = row.master;
    q.from = 0;
    q.to = row.report->cost->deliveryFrames;
    return q;
}

TEST(SessionMasterQuery, ChannelColumnsGroupPerChannel)
{
    Session& s = mastered();
    ASSERT_EQ(s.masters().size(), 1u);
    ASSERT_TRUE(s.masters()[0].report && s.masters()[0].report->cost);
    const MasterCost& cost = *s.masters()[0].report->cost;
    MeasurementQuery q = masterQuery(s, 9);
    q.resolution = 1;
    const QueryResult r = s.query(q);
    const QueryView& v = r.view();
    ASSERT_EQ(v.status, QueryStatus::answered);
    // One group over the whole delivery gives one entry of seven values per channel: index 0 is
    // the start, 1 the end, 2 the channel, 3 the minimum, 5 the rms and 6 the count. Channel 1
    // begins at index 7.
    ASSERT_EQ(v.returned, 2u);
    EXPECT_EQ(v.channels, 2u);
    EXPECT_EQ(v.rate, cost.deliveryRate);
    EXPECT_EQ(v.values[0], 0.0);
    EXPECT_EQ(v.values[1], static_cast<double>(cost.columns.back().endFrame));
    EXPECT_EQ(v.values[2], 0.0);
    EXPECT_EQ(v.values[7 + 2], 1.0);
    double counted = 0.0;
    for (std::size_t c = 0; c < cost.columns.size(); c += 2)
        counted += static_cast<double>(cost.columns[c].count);
    EXPECT_EQ(v.values[6], counted);
    // The columns of a channel share one rms, so merging them must give it back; the tolerance for
    // 0.3 leaves room for rounding.
    EXPECT_EQ(v.values[5], 0.1);
    EXPECT_NEAR(v.values[7 + 5], 0.3, 1e-15);
    EXPECT_EQ(v.values[3], cost.columns[cost.columns.size() - 2].minimum);
    EXPECT_EQ(v.available, cost.columns.size());

    MeasurementQuery stale = q;
    stale.key ^= 1;
    EXPECT_EQ(s.query(stale).view().status, QueryStatus::staleKey);
    MeasurementQuery unknown = q;
    unknown.master += 100;
    EXPECT_EQ(s.query(unknown).view().status, QueryStatus::unavailable);
}

TEST(SessionMasterQuery, GainReductionTracesAnswerOrSayWhyNot)
{
    Session& s = mastered();
    for (std::uint8_t kind : {7, 8, 12, 13})
    {
        MeasurementQuery q = masterQuery(s, kind);
        const QueryStorage storage = s.queryStorage(q);
        const QueryResult r = s.query(q);
        const QueryView& v = r.view();
        // queryStorage tells beforehand whether the trace can be had, and the query has to agree
        // when it says yes. Otherwise kinds 12 and 13, if unavailable, must carry reason 7.
        if (storage.code == QueryStatus::answered)
        {
            EXPECT_EQ(v.status, QueryStatus::answered) << int(kind);
            EXPECT_EQ(v.values.size(), v.returned * 7) << int(kind);
            EXPECT_LE(v.returned, q.resolution);
        }
        else if (kind == 12 || kind == 13)
        {
            if (v.status == QueryStatus::unavailable)
                EXPECT_EQ(static_cast<int>(v.reason), 7) << int(kind);
        }
        MeasurementQuery stale = q;
        stale.key ^= 1;
        EXPECT_EQ(s.query(stale).view().status, QueryStatus::staleKey) << int(kind);
    }
}

TEST(SessionMasterQuery, TheRowsStampIsTheKeyItsQueriesPassBack)
{
    Session& s = mastered();
    const Kept& row = s.masters()[0];
    EXPECT_NE(row.stamp, 0u);
    EXPECT_EQ(row.stamp, row.recipe.sourceKey);

    MeasurementQuery q = masterQuery(s, 7);
    q.key = row.stamp;
    ASSERT_EQ(s.queryStorage(q).code, QueryStatus::answered);
    EXPECT_EQ(s.query(q).view().status, QueryStatus::answered) << "the limiter's trace, asked with the row's own stamp";
}

TEST(SessionMasterQuery, ChunksAreCheckedAgainstTheMaster)
{
    Session& s = mastered();
    const MasterCost& cost = *s.masters()[0].report->cost;
    std::vector<float> left(65537), right(65537);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = static_cast<float>(0.5 * std::sin(0.01 * double(i)));
        right[i] = static_cast<float>(0.25 * std::sin(0.02 * double(i)));
    }
    const float* both[2] = {left.data(), right.data()};
    MeasurementQuery q = masterQuery(s, 10);
    // An offset start shows that the answer counts frames in the delivery, not in the buffer: its
    // first value is 100 and its last end is 4900.
    q.from = 100;
    q.to = 100 + 4800;
    q.resolution = 6;
    Pcm pcm{both, 2, 4800, cost.deliveryRate};

    struct Case
    {
        const char* what;
        Pcm pcm;
        std::uint64_t to;
        std::uint8_t kind;
        std::uint8_t status;
    };
    const float* none[2] = {nullptr, nullptr};
    // The first case keeps range and length equal at 65,537 frames, so the size alone is refused.
    // Status 4 goes with a wrong size, range or kind, 8 with audio whose rate, channels or arrays
    // do not fit.
    const Case cases[] = {
        {"65,537 frames", {both, 2, 65537, cost.deliveryRate}, 100 + 65537, 10, 4},
        {"another rate", {both, 2, 4800, cost.deliveryRate + 1}, q.to, 10, 8},
        {"another channel count", {both, 1, 4800, cost.deliveryRate}, q.to, 10, 8},
        {"length not the range", {both, 2, 4799, cost.deliveryRate}, q.to, 10, 4},
        {"not a column kind", pcm, q.to, 7, 4},
        {"no channel arrays", {none, 2, 4800, cost.deliveryRate}, q.to, 10, 8},
    };
    for (const Case& c : cases)
    {
        MeasurementQuery asked = q;
        asked.to = c.to;
        asked.kind = c.kind;
        EXPECT_EQ(s.masterWaveformChunk(asked, c.pcm).view().status, c.status) << c.what;
    }

    const QueryResult r = s.masterWaveformChunk(q, pcm);
    const QueryView& v = r.view();
    ASSERT_EQ(v.status, QueryStatus::answered);
    // Six columns of four lanes make 24 entries of 13 values, so the last entry starts at 23 * 13.
    EXPECT_EQ(v.returned, 24u);
    EXPECT_EQ(v.framesRead, 4800u);
    EXPECT_EQ(v.values[0], 100.0);
    EXPECT_EQ(v.values[23 * 13 + 1], 4900.0);
    for (std::uint64_t col = 0; col < 6; ++col)
    {
        const double* lane0 = v.values.data() + col * 4 * 13;
        // Frame 100 of the delivery is sample 0 of the chunk. The two channels hold different
        // waves, so a lane read from the right one would miss the left's extremes.
        const auto a = static_cast<std::size_t>(lane0[0]) - 100;
        const auto b = static_cast<std::size_t>(lane0[1]) - 100;
        EXPECT_EQ(lane0[11], static_cast<double>(b - a));
        EXPECT_EQ(lane0[3], *std::min_element(left.begin() + a, left.begin() + b));
        EXPECT_EQ(lane0[4], *std::max_element(left.begin() + a, left.begin() + b));
        EXPECT_EQ(lane0[12], 0.0);
    }

    MeasurementQuery columns = q;
    columns.kind = 9;
    const QueryResult c = s.masterWaveformChunk(columns, pcm);
    ASSERT_EQ(c.view().status, QueryStatus::answered);
    // Kind 9 takes the same chunk but has one lane per channel: 6 columns times 2 entries.
    EXPECT_EQ(c.view().returned, 12u);
    EXPECT_EQ(c.view().values.size(), 12u * 7);
}

} // namespace
