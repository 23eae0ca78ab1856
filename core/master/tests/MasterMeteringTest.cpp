/*
 * Runs MasterMetering over generated masters and compares the readings, columns and wave summaries
 * with hand-worked values, with a wave meter fed frame by frame, or with another run of the same
 * work. The helper meter sizes the result vectors, points the row at them, drives the parts until
 * the frames are measured and then finishes the columns' RMS in a separate pass. The tests build a
 * Master, call meter and read what Metered holds. Neither the budget nor the way of running may
 * change a result, so runs are compared exactly.
 */
#include "core/master/MasterMetering.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace korvane::session::detail {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kHop = 4800;

// Planar audio with the channel pointers the metering takes. planes points into the buffers of
// audio, so a test may overwrite samples afterwards but must not resize a channel.
struct Master {
    std::vector<std::vector<float>> audio;
    std::vector<const float*> planes;

    Master(std::uint32_t channels, std::uint64_t frames)
    {
        audio.assign(channels, std::vector<float>(frames));
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint64_t i = 0; i < frames; ++i)
                audio[c][i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i) * (c + 1)));
        for (auto& a : audio)
            planes.push_back(a.data());
    }
};

// The results of one run. row refers to the storage of the vectors beside it, so they have to keep
// their size while it is in use.
struct Metered {
    std::vector<MasterColumn> columns;
    std::vector<WaveSummary> summaries;
    std::vector<double> momentary, shortTerm;
    MasterMeterRow row;
    std::uint64_t steps = 0;
};

/** Whether two vectors hold the same bytes; an empty one (whose data may be null, which memcmp
    must not be given) equals only another empty one. */
template <typename T>
bool sameBytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

/** How a test meters: the parts moved together by step, or in rounds of parts one after another
    (the wave first, the loudness last), or in rounds of parts on three threads at once. */
enum class Way { together, partByPart, threads };

void meter(const Master& m, Metered& out, std::uint64_t columnsPerChannel, std::int64_t budget,
           Way way = Way::together, bool waveOn = true)
{
    const auto channels = static_cast<std::uint32_t>(m.audio.size());
    const std::uint64_t frames = m.audio[0].size();
    // The channels are interleaved: column t of channel c is at t * channels + c. A wave summary
    // covers all channels of its column, so there is one per column.
    out.columns.assign(columnsPerChannel * channels, {});
    out.summaries.assign(columnsPerChannel, {});
    // One slot more than there are whole hops, so even 4799 frames get a slot: 4799 / 4800 + 1 =
    // 1.
    out.momentary.assign(frames / kHop + 1, 0.0);
    out.shortTerm.assign(frames / kHop + 1, 0.0);
    // Set after the assigns above, which may move the storage the row refers to.
    out.row = {out.columns, out.summaries, 0, out.momentary, out.shortTerm, 0, 0};
    analysis::LoudnessMeter loudness;
    ASSERT_TRUE(loudness.prepare(channels, kRate, static_cast<double>(frames)));
    dsp::WaveColumnMeter wave;
    wave.prepare(kRate, static_cast<int>(channels));
    MasterMetering metering;
    metering.begin(channels, frames, kHop, true, waveOn);
    if (way == Way::together)
        while (!metering.step(m.planes.data(), loudness, wave, out.row, budget))
            ++out.steps;
    while (metering.measured() < frames) {
        // The asked 14407 frames are no whole number of hops. The round still has to end on a hop
        // or at the last frame, and every part stops at this same end.
        const std::uint64_t end = metering.roundEnd(3 * kHop + 7);
        ASSERT_TRUE(end == frames || end % kHop == 0) << end;
        // Runs one part to the end of the round. On threads the calls share metering, both meters
        // and the row, which works only if each part keeps to its own share of them.
        const auto run = [&](std::int32_t part) {
            while (!metering.stepPart(part, m.planes.data(), loudness, wave, out.row, end, budget)) {
            }
        };
        if (way == Way::threads) {
            std::vector<std::thread> threads;
            for (std::int32_t part = 0; part < MasterMetering::kParts; ++part)
                threads.emplace_back(run, part);
            // All parts are joined before measured and roundEnd are asked again, or the next round
            // would be fixed while a part is still writing.
            for (std::thread& t : threads)
                t.join();
        } else
            for (std::int32_t part = MasterMetering::kParts - 1; part >= 0; --part)
                run(part);
        ++out.steps;
    }
    EXPECT_EQ(metering.measured(), frames);
    std::uint64_t cursor = 0;
    // Comes after all frames are measured, as a column's RMS needs its last sample. cursor keeps
    // the place between calls.
    while (!columnRmsStep(out.columns, cursor, budget)) {
    }
}

TEST(MasterMetering, AReadingPerWholeBlockForAnyBudget)
{
    // This is 23.7 hops: 23 readings come out and the 3360 frames left over give none.
    const Master m(2, 113'760); // 2.37 s
    Metered first;
    meter(m, first, 8, 1024);
    EXPECT_EQ(first.row.readings, 113'760 / kHop);
    EXPECT_EQ(first.row.hopFrames, kHop);
    for (const std::int64_t budget : {1000, 333}) {
        Metered again;
        meter(m, again, 8, budget);
        ASSERT_EQ(again.row.readings, first.row.readings);
        for (std::size_t i = 0; i < first.row.readings; ++i) {
            EXPECT_EQ(again.shortTerm[i], first.shortTerm[i]);
            EXPECT_EQ(again.momentary[i], first.momentary[i]);
        }
        EXPECT_EQ(std::memcmp(again.summaries.data(), first.summaries.data(), 8 * sizeof(WaveSummary)), 0);
    }
}

TEST(MasterMetering, AMasterShorterThanOneBlockHasNoReadings)
{
    const Master m(1, kHop - 1);
    Metered out;
    meter(m, out, 2, 1024);
    EXPECT_EQ(out.row.readings, 0u);
    EXPECT_EQ(out.row.hopFrames, 0u);
}

TEST(MasterMetering, ColumnsSplitTheFramesAndCarryTheirRms)
{
    Master m(2, 10);
    for (std::uint64_t i = 0; i < 10; ++i) {
        m.audio[0][i] = static_cast<float>(i) - 4.0f;
        m.audio[1][i] = 1.0f;
    }
    m.audio[1][9] = NAN;
    Metered out;
    meter(m, out, 4, 1);
    // Even cuts of 10 frames into 4 columns fall at 2.5, 5 and 7.5; the halves go up, giving 3, 5
    // and 8.
    const std::uint64_t starts[] = {0, 3, 5, 8, 10};
    for (std::uint64_t t = 0; t < 4; ++t)
        for (std::uint32_t c = 0; c < 2; ++c) {
            const MasterColumn& col = out.columns[t * 2 + c];
            EXPECT_EQ(col.startFrame, starts[t]);
            EXPECT_EQ(col.endFrame, starts[t + 1]);
            EXPECT_EQ(col.channel, c);
        }
    const MasterColumn& a = out.columns[2 * 2]; // frames 5..7 of channel 0: 1, 2, 3
    EXPECT_EQ(a.minimum, 1.0);
    EXPECT_EQ(a.maximum, 3.0);
    EXPECT_DOUBLE_EQ(a.rms, std::sqrt(14.0 / 3.0));
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(out.columns[3 * 2 + 1].count, 1u); // the non-finite sample is not counted
    EXPECT_EQ(out.row.summaryCount, 4u);
}

TEST(MasterMetering, AMonoMasterFeedsSilenceAsTheWaveMetersSecondChannel)
{
    const Master m(1, 9600);
    Metered out;
    meter(m, out, 2, 1024);
    ASSERT_EQ(out.row.summaryCount, 2u);
    dsp::WaveColumnMeter direct;
    direct.prepare(kRate, 1);
    WaveSummary expected{};
    for (std::uint64_t i = 0; i < 4800; ++i)
        direct.addFrame(m.audio[0][i], 0.0);
    takeWaveSummary(direct, expected);
    EXPECT_EQ(std::memcmp(&expected, &out.summaries[0], sizeof(WaveSummary)), 0);
    // Two summaries with nothing in them would match byte for byte too, so this shows that frames
    // went in.
    EXPECT_GT(out.summaries[0][dsp::WaveColumnMeter::left].count, 0);
}

/** A column's fields, the figures as bit patterns. */
std::array<std::uint64_t, 7> columnBits(const MasterColumn& c)
{
    // As doubles a NaN would differ from itself and -0.0 would equal 0.0; as bits the comparison
    // is exact.
    const auto bits = [](double x) {
        std::uint64_t b = 0;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    return {c.startFrame, c.endFrame, c.channel, bits(c.minimum), bits(c.maximum), bits(c.rms), c.count};
}

THREADED_TEST(MasterMetering, ThePartsInRoundsMeterAsTheStepsDoBitForBit)
{
    struct Case {
        const char* name;
        std::uint32_t channels;
        std::uint64_t frames;
        std::uint64_t columns;
        bool waveOn;
    };
    // 50011 frames divide evenly neither into hops nor into 7 columns. With 1000 columns over 900
    // frames some columns get no frame, and with 0 columns the column and summary vectors are
    // empty.
    for (const Case& c : {Case{"stereo", 2, 50'011, 7, true}, Case{"mono", 1, 50'011, 7, true},
                          Case{"no columns", 2, 30'000, 0, true}, Case{"more columns than frames", 2, 900, 1'000, true},
                          Case{"wave off", 2, 30'000, 5, false}, Case{"one block", 2, kHop, 3, true}}) {
        SCOPED_TRACE(c.name);
        Master m(c.channels, c.frames);
        // For 50011 frames these are frames 16670 and 25005, in different channels of a stereo
        // master and both in channel 0 of a mono one.
        m.audio[0][c.frames / 3] = NAN;
        m.audio[c.channels - 1][c.frames / 2] = INFINITY;
        Metered together;
        meter(m, together, c.columns, 1024, Way::together, c.waveOn);
        for (const Way way : {Way::partByPart, Way::threads}) {
            Metered parts;
            meter(m, parts, c.columns, 1024, way, c.waveOn);
            ASSERT_EQ(parts.row.readings, together.row.readings);
            EXPECT_EQ(parts.row.hopFrames, together.row.hopFrames);
            EXPECT_EQ(parts.row.summaryCount, together.row.summaryCount);
            EXPECT_TRUE(sameBytes(parts.momentary, together.momentary));
            EXPECT_TRUE(sameBytes(parts.shortTerm, together.shortTerm));
            ASSERT_EQ(parts.columns.size(), together.columns.size());
            for (std::size_t i = 0; i < together.columns.size(); ++i)
                EXPECT_EQ(columnBits(parts.columns[i]), columnBits(together.columns[i])) << i;
            EXPECT_TRUE(sameBytes(parts.summaries, together.summaries));
        }
    }
}

TEST(MasterMetering, AStereoMastersWaveSummariesAreTheFrameByFrameMeters)
{
    Master m(2, 9600);
    m.audio[1][100] = NAN;
    Metered out;
    meter(m, out, 2, 1024, Way::partByPart);
    ASSERT_EQ(out.row.summaryCount, 2u);
    dsp::WaveColumnMeter direct;
    direct.prepare(kRate, 2);
    // The direct meter is not prepared again between columns, so what it carries over the edge at
    // frame 4800 is in the second expected summary too.
    for (std::size_t column = 0; column < 2; ++column) {
        WaveSummary expected{};
        for (std::uint64_t i = column * 4800; i < (column + 1) * 4800; ++i)
            direct.addFrame(m.audio[0][i], m.audio[1][i]);
        takeWaveSummary(direct, expected);
        EXPECT_EQ(std::memcmp(&expected, &out.summaries[column], sizeof(WaveSummary)), 0) << column;
    }
}

} // namespace
} // namespace korvane::session::detail
