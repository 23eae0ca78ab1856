/*
 * Checks a loudness and peak probe against sines of known level and against slower reference
 * computations. Blocks reach the same kind of probe in two ways: rule4Take measures a block at
 * once, while rule4Hand puts it into a ring whose units 1 to 4 are stepped by rule4RingStage. The
 * ring's calls go in order: prepare, open a window, hand blocks over, end the front unit, step the
 * others until they are done. Prepared owns the buffers a probe writes to, and bitsOf turns a
 * finished measurement into words, so that both ways can be compared bit for bit.
 */
#include "core/master/Rule4Probe.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace {

using korvane::mastering::FrontHandoff;
using korvane::mastering::MasteringChain;
using korvane::mastering::MasteringChainConfig;
using korvane::mastering::MasteringChainParams;
using korvane::mastering::PeakColumns;
using korvane::session::detail::CostStatus;
using korvane::session::detail::CurveSaturation;
using korvane::session::detail::Rule4Probe;
using korvane::session::detail::rule4Bytes;
using korvane::session::detail::rule4Prepare;
using korvane::session::detail::rule4ProbeClear;
using korvane::session::detail::rule4Hand;
using korvane::session::detail::Rule4ProbeRing;
using korvane::session::detail::rule4RingOpen;
using korvane::session::detail::rule4RingPrepare;
using korvane::session::detail::rule4RingStage;
using korvane::session::detail::rule4Take;
using korvane::units::StepResult;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Rule4Probe, BytesOfTheProbeState)
{
    MasteringChainConfig four; // 4x oversampling, 64 taps, limiter on
    MasteringChainConfig one = four;
    one.oversampleFactor = 1;
    std::uint64_t largest = 0;
    // Eleven seconds at 48 kHz: 110 meter blocks; block floats 2048, two clippers of one channel
    // 10,064 each, oversampler 7,184, and the fixed 26,344 + 3,712.
    EXPECT_EQ(rule4Bytes(48000, 2, 256, four, 528000, largest), 69432u);
    EXPECT_EQ(largest, 26312u);
    // Below 2x the clipper is plain, the probe oversamples by 2 and the fixed part is 26,344 + 2,944.
    EXPECT_EQ(rule4Bytes(48000, 2, 256, one, 528000, largest), 45616u);

    // Each case spoils one argument of a call that otherwise fits, so a refusal can be traced to
    // that argument. A count of 0 bytes stands for refused.
    struct Case {
        const char* what;
        double rate;
        std::int32_t channels;
        std::int32_t block;
        double frames;
    };
    for (const Case& c : {Case{"7,999 Hz", 7999, 2, 256, 48000}, Case{"17 channels", 48000, 17, 256, 48000},
                          Case{"no channels", 48000, 0, 256, 48000}, Case{"a block of 0", 48000, 2, 0, 48000},
                          Case{"negative frames", 48000, 2, 256, -1}, Case{"NaN frames", 48000, 2, 256, kNaN},
                          Case{"an infinite rate", std::numeric_limits<double>::infinity(), 2, 256, 48000}}) {
        largest = 7;
        EXPECT_EQ(rule4Bytes(c.rate, c.channels, c.block, four, c.frames, largest), 0u) << c.what;
    }
    // The configuration is checked as well as the numbers: 2 taps per phase, and further down a
    // factor of 65, are refused although rate, channels and block fit.
    MasteringChainConfig taps = four;
    taps.tapsPerPhase = 2;
    EXPECT_EQ(rule4Bytes(48000, 2, 256, taps, 48000, largest), 0u);
    MasteringChainConfig wide = four;
    wide.oversampleFactor = 65;
    EXPECT_EQ(rule4Bytes(48000, 2, 256, wide, 48000, largest), 0u);
}

/** A prepared probe of 2 channels in blocks of 256 at 48 kHz with 1 ms fine columns. */
struct Prepared {
    Rule4Probe probe;
    // Filled with -1, which no peak magnitude can equal, so an unwritten column stays
    // recognisable. 2,000 columns of 192 oversampled frames hold 384,000, which at 4x are the
    // 96,000 frames the probe is prepared for.
    std::vector<float> columns = std::vector<float>(2000, -1.0f);
    // Room for one full block in one channel at 4x oversampling: 256 * 4 = 1,024 floats.
    std::vector<float> scratch = std::vector<float>(256 * 4);
    // The probe points to this member, and this member points into columns. A Prepared therefore
    // has to stay where it was built; a copied or moved one would keep the address of the old
    // peaks.
    PeakColumns peaks{};

    explicit Prepared(bool saturationOff, std::int32_t channels = 2)
    {
        // Fatal assertions cannot be used in a constructor, so a failed preparation is reported
        // here and the test body still runs on.
        EXPECT_TRUE(rule4Prepare(probe, 48000, channels, 256, MasteringChainConfig{}, 96000, CurveSaturation{}));
        probe.saturationOff = saturationOff;
        peaks.columnData = columns.data();
        peaks.columnCount = columns.size();
        peaks.framesPerColumn = 192;
        probe.columns = &peaks;
        probe.scratch = scratch.data();
        probe.scratchCapacity = scratch.size();
    }

    /** Feeds `frames` frames of a 1 kHz sine of amplitude `a` in both channels. */
    void feed(double a, std::int64_t frames)
    {
        std::vector<float> l(256), r(256);
        // The last block is short when frames is no multiple of 256: 48,100 frames are 187 full
        // blocks and one of 228. The phase counts from 0 in each call, so a second feed starts the
        // sine anew.
        for (std::int64_t at = 0; at < frames; at += 256) {
            const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(256, frames - at));
            for (std::int32_t i = 0; i < n; ++i)
                l[i] = r[i] = static_cast<float>(a * std::sin(2 * M_PI * 1000.0 * static_cast<double>(at + i) / 48000.0));
            const float* ch[2] = {l.data(), r.data()};
            ASSERT_TRUE(rule4Take(&probe, ch, 2, n));
        }
    }

    double integrated()
    {
        // Starts as NaN, so a call that leaves it unset fails every comparison with a loudness.
        double lufs = kNaN;
        std::int32_t steps = 0;
        EXPECT_TRUE(probe.meter->integrated(1 << 30, lufs, steps));
        return lufs;
    }
};

TEST(Rule4Probe, PreparationNeedsChannelsAndABlock)
{
    Rule4Probe p;
    EXPECT_FALSE(rule4Prepare(p, 48000, 0, 256, MasteringChainConfig{}, 48000, CurveSaturation{}));
    EXPECT_FALSE(rule4Prepare(p, 48000, 2, 0, MasteringChainConfig{}, 48000, CurveSaturation{}));
    // The refused calls must leave the probe without its parts, so these checks have to come
    // before the call that succeeds.
    EXPECT_FALSE(p.block);
    EXPECT_FALSE(p.pump);
    EXPECT_FALSE(p.meter);
    ASSERT_TRUE(rule4Prepare(p, 48000, 2, 256, MasteringChainConfig{}, 48000, CurveSaturation{}));
    EXPECT_EQ(p.factor, 4);
    EXPECT_EQ(p.pump->status, CostStatus::running);
    // The probe oversamples by 4 while its pump model works with a factor of 1; the two factors
    // must not be taken for one another.
    EXPECT_EQ(p.pump->model.factor, 1);
    EXPECT_EQ(p.pump->model.cost.minTraceRateHz, 40);
}

TEST(Rule4Probe, ABlockThatDoesNotFitTouchesNothing)
{
    Prepared p(true);
    // 512 frames are 2,048 oversampled ones, or 10 columns and 128 frames. Standing in the middle
    // of a column lets a partly taken block show in framesInColumn.
    p.feed(0.5, 512);
    const double peak = p.probe.peak;
    const PeakColumns before = p.peaks;
    const std::vector<float> columns = p.columns;
    // Louder than the sine fed before, so measuring a refused block would raise the peak. 300
    // samples cover the longest call below, 257 frames.
    std::vector<float> a(300, 0.9f);
    const float* three[3] = {a.data(), a.data(), a.data()};
    const float* two[2] = {a.data(), a.data()};
    EXPECT_FALSE(rule4Take(&p.probe, three, 3, 100));
    EXPECT_FALSE(rule4Take(&p.probe, two, 2, 0));
    EXPECT_FALSE(rule4Take(&p.probe, two, 2, 257));
    EXPECT_FALSE(rule4Take(nullptr, two, 2, 100));
    EXPECT_EQ(p.probe.peak, peak);
    EXPECT_EQ(p.peaks.currentColumn, before.currentColumn);
    EXPECT_EQ(p.peaks.framesInColumn, before.framesInColumn);
    EXPECT_EQ(p.columns, columns);
}

TEST(Rule4Probe, AProbeMeasuresPeakColumnsAndLoudness)
{
    Prepared p(true);
    p.feed(0.5, 48000 + 100); // one second and a partial column
    EXPECT_NEAR(p.probe.peak, 0.5, 1e-3);
    // 48,100 frames give 192,400 oversampled ones. The full second fills exactly 1,000 columns of
    // 192, and the 100 frames after it give 400 more: 2 columns and 16 frames.
    EXPECT_EQ(p.peaks.currentColumn, 1002u);
    EXPECT_EQ(p.peaks.framesInColumn, 400u % 192u);
    // Past the oversampler's start-up every column holds the sine's oversampled peak.
    for (std::size_t j = 10; j < 1002; ++j)
        EXPECT_NEAR(p.columns[j], 0.5, 0.01) << j;
    // Column 1002 is partly filled and already holds a peak, so 1003 is the first untouched one.
    EXPECT_EQ(p.columns[1003], -1.0f); // nothing past the columns reached
    // A 1 kHz sine at 0 dBFS in one channel reads -3.01 LUFS; in both, 0.
    EXPECT_NEAR(p.integrated(), 20 * std::log10(0.5), 0.05);

    // Saturated, the same sine is bent: its peak and loudness move.
    Prepared s(false);
    s.feed(0.5, 48000);
    EXPECT_GT(std::fabs(s.probe.peak - 0.5), 0.01);

    // A cleared probe starts afresh.
    rule4ProbeClear(p.probe);
    EXPECT_EQ(p.probe.peak, 0.0);
    EXPECT_EQ(p.peaks.currentColumn, 0u);
    p.feed(0.25, 48000);
    EXPECT_NEAR(p.probe.peak, 0.25, 1e-3);
    // This column held about 0.5 from the first feed. Reading 0.25 shows that the old peak takes
    // no part in the new maximum.
    EXPECT_NEAR(p.columns[500], 0.25, 0.01);
    EXPECT_NEAR(p.integrated(), 20 * std::log10(0.25), 0.05);
}

TEST(Rule4Probe, TheColumnsStopAtTheirEnd)
{
    Prepared p(true);
    // 4,800 frames would fill 19,200 / 192 = 100 columns. The buffer itself still has 2,000, so a
    // write past the tenth would land in owned memory and show as a changed -1. Blocks beyond the
    // end must still be accepted, as feed asserts for each one.
    p.peaks.columnCount = 10;
    p.feed(0.5, 4800);
    EXPECT_EQ(p.peaks.currentColumn, 10u);
    EXPECT_EQ(p.columns[10], -1.0f);
}

TEST(Rule4Probe, ColumnsFoldEveryOversampledFrameAsTheFrameByFrameRule)
{
    // Columns that end inside a block, on a block's end, span blocks, or run out of room; blocks
    // of several sizes, some in one channel, with a NaN and an infinity among the samples.
    struct Case {
        // The 6,000 frames become 24,000 oversampled ones. A column of 1,024 is exactly one block
        // of 256 at 4x. 3 columns of 5,000, 40 of 77 and 10 of 64 hold 15,000, 3,080 and 640
        // frames, so these three cases run out of room, the last one inside its first block.
        std::uint64_t framesPerColumn, columnCount;
        std::int32_t block;
    };
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<float> l(6000), r(6000);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = noise(rng);
        r[i] = noise(rng);
    }
    l[1000] = std::numeric_limits<float>::quiet_NaN();
    r[2000] = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{192, 200, 256}, Case{1, 30000, 100}, Case{3, 9000, 256}, Case{1024, 30, 256},
                          Case{5000, 3, 77}, Case{77, 40, 255}, Case{64, 10, 256}}) {
        SCOPED_TRACE(testing::Message() << c.framesPerColumn << " frames a column, " << c.columnCount
                                        << " columns, blocks of " << c.block);
        Prepared p(true);
        p.columns.assign(c.columnCount, -1.0f);
        // assign may move the buffer, so the column pointer has to be set again. probe.columns
        // needs no change, because it points to peaks and not to the buffer.
        p.peaks.columnData = p.columns.data();
        p.peaks.columnCount = c.columnCount;
        p.peaks.framesPerColumn = c.framesPerColumn;
        // The reference has an oversampler of its own, which must get the same blocks and channel
        // counts as the probe for the bits to agree.
        korvane::dsp::PolyphaseOversampler up;
        ASSERT_TRUE(korvane::dsp::PolyphaseOversampler::prepare(up, 4, 2, 64));
        std::vector<float> expected(c.columnCount, -1.0f);
        std::uint64_t column = 0, inColumn = 0;
        std::vector<float> ou(256 * 4), ov(256 * 4);
        for (std::int32_t at = 0, k = 0; at < 6000; at += c.block, ++k) {
            const std::int32_t n = std::min(c.block, 6000 - at);
            // Blocks 2, 7, 12 and so on come in one channel; the reference then leaves ov out of
            // the peak, where older samples may still stand.
            const std::int32_t count = k % 5 == 2 ? 1 : 2;
            const float* in[2] = {l.data() + at, r.data() + at};
            ASSERT_TRUE(rule4Take(&p.probe, in, count, n));
            float* out[2] = {ou.data(), ov.data()};
            korvane::dsp::PolyphaseOversampler::up(up, in, count, n, out);
            for (std::int32_t i = 0; i < 4 * n && column < expected.size(); ++i) {
                float peak = 0.0f;
                // A NaN fails the comparison v > peak and so counts as 0, while an infinity wins
                // over any finite sample.
                for (const float v : {std::fabs(ou[i]), count == 2 ? std::fabs(ov[i]) : 0.0f})
                    if (v > peak)
                        peak = v;
                // The first frame of a column replaces whatever stood there, here the -1; later
                // frames can only raise it.
                if (inColumn == 0 || peak > expected[column])
                    expected[column] = peak;
                if (++inColumn >= c.framesPerColumn) {
                    ++column;
                    inColumn = 0;
                }
            }
        }
        // Compared as bytes, so one differing bit counts, and columns the audio does not reach
        // must still hold -1.
        EXPECT_EQ(std::memcmp(p.columns.data(), expected.data(), expected.size() * sizeof(float)), 0);
        EXPECT_EQ(p.peaks.currentColumn, column);
        EXPECT_EQ(p.peaks.framesInColumn, inColumn);
    }
}

/** How a window's five units are stepped. */
enum class RingStyle { frontAlone, stagesAfter, fiveThreads };

/** A probe's measurement as bits: its columns, peak, loudness and the columns' fill. */
std::vector<std::uint64_t> bitsOf(Prepared& p)
{
    double lufs = p.integrated();
    // Two float columns share a word, so they fill half of the words set aside and the rest stay
    // 0: 2,000 columns take words 0 to 999, and the four single values sit at 2,000 to 2,003.
    // Comparing integers also tells 0 from -0 and lets NaNs with equal bits match.
    std::vector<std::uint64_t> bits(p.columns.size() + 4);
    std::memcpy(bits.data(), p.columns.data(), p.columns.size() * sizeof(float));
    std::memcpy(&bits[p.columns.size()], &p.probe.peak, sizeof(double));
    std::memcpy(&bits[p.columns.size() + 1], &lufs, sizeof(double));
    bits[p.columns.size() + 2] = p.peaks.currentColumn;
    bits[p.columns.size() + 3] = p.peaks.framesInColumn;
    return bits;
}

/** Steps units 1 to 4 of an open window until each ends, in order or each on a thread of its
    own beside `front`; the units' last answers. */
std::array<StepResult, 4> stepWindow(Rule4ProbeRing& ring, RingStyle style, const std::function<void()>& front)
{
    std::array<StepResult, 4> ends{};
    const auto stage = [&](std::int32_t unit) {
        StepResult r = StepResult::running;
        // Waiting is retried like running, so the loop is left only on another answer. On a single
        // thread this relies on the unit before having ended, which is why front ends its own unit
        // and the others are then stepped in rising order.
        while (r == StepResult::running || r == StepResult::waiting)
            r = rule4RingStage(ring, unit, 7);
        // Each unit writes its own element, so the threads need no lock here, and the joins make
        // the four answers visible before they are returned.
        ends[static_cast<std::size_t>(unit - 1)] = r;
    };
    if (style == RingStyle::fiveThreads) {
        // Threads start from the last unit back to the first, so a unit can already be running
        // before the one that feeds it has started.
        std::thread back([&] { stage(4); });
        std::thread right([&] { stage(3); });
        std::thread left([&] { stage(2); });
        std::thread second([&] { stage(1); });
        front();
        second.join();
        left.join();
        right.join();
        back.join();
        return ends;
    }
    if (style == RingStyle::stagesAfter) {
        // Nothing is handed over yet; every unit waits for the one before it.
        for (std::int32_t unit = 1; unit <= 4; ++unit)
            EXPECT_EQ(rule4RingStage(ring, unit, 7), StepResult::waiting) << unit;
    }
    // No other thread empties the ring here, yet front has to return although the tests hand over
    // more blocks in a window than the ring holds. Handing over therefore cannot just wait for
    // room.
    front();
    if (style == RingStyle::stagesAfter)
        for (std::int32_t unit = 2; unit <= 4; ++unit)
            EXPECT_EQ(rule4RingStage(ring, unit, 7), StepResult::waiting) << unit;
    for (std::int32_t unit = 1; unit <= 4; ++unit)
        stage(unit);
    return ends;
}

THREADED_TEST(Rule4Probe, BlocksHandedThroughTheRingMeasureAsBlocksTakenAtOnce)
{
    // Noise bursts loud enough for the probe's clipper, more blocks than the ring holds.
    const std::int32_t blocks = 3 * Rule4ProbeRing::kBlocks + 17;
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.4f);
    std::vector<float> audio(static_cast<std::size_t>(blocks) * 2 * 256);
    for (float& x : audio)
        x = noise(rng);
    // A block lies as 256 samples of the first channel, then 256 of the second: the second channel
    // of block 3 starts at (3 * 2 + 1) * 256 = 1,792.
    const auto blockOf = [&](std::int32_t k, std::int32_t c) { return audio.data() + (static_cast<std::size_t>(k) * 2 + c) * 256; };

    // A stereo probe, some of whose blocks come in one channel (its second channel's clipper
    // walks on alone), and a mono one.
    for (const std::int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const auto countOf = [&](std::int32_t k) { return channels == 2 && k % 37 == 5 ? 1 : channels; };
        Prepared direct(false, channels);
        // 1,024 oversampled frames are one block of 256 at 4x, so each block fills exactly one
        // column.
        direct.peaks.framesPerColumn = 1024;
        for (std::int32_t k = 0; k < blocks; ++k) {
            const float* ch[2] = {blockOf(k, 0), blockOf(k, 1)};
            ASSERT_TRUE(rule4Take(&direct.probe, ch, countOf(k), 256));
        }
        const std::vector<std::uint64_t> expected = bitsOf(direct);
        EXPECT_GT(direct.peaks.currentColumn, 100u);

        for (const RingStyle style : {RingStyle::frontAlone, RingStyle::stagesAfter, RingStyle::fiveThreads}) {
            SCOPED_TRACE(static_cast<int>(style));
            Prepared handed(false, channels);
            handed.peaks.framesPerColumn = 1024;
            Rule4ProbeRing ring;
            ASSERT_TRUE(rule4RingPrepare(ring, handed.probe, 256, channels));
            // Two windows, as a probe render takes them; without a chain the second unit passes
            // the blocks on as they come.
            for (const auto [from, to] : {std::pair{0, blocks / 2}, std::pair{blocks / 2, blocks}}) {
                // The probe's state runs on from the first window into the second, so the
                // comparison after both also covers the seam between them.
                rule4RingOpen(ring, to);
                const std::array<StepResult, 4> ends = stepWindow(ring, style, [&] {
                    for (std::int32_t k = from; k < to; ++k) {
                        const float* ch[2] = {blockOf(k, 0), blockOf(k, 1)};
                        ASSERT_TRUE(rule4Hand(&ring, ch, countOf(k), 256, FrontHandoff{}));
                    }
                    // The producer ends the front unit after its last block; the loops in
                    // stepWindow need this to get to done.
                    ring.stages.end(Rule4ProbeRing::front, StepResult::done);
                });
                for (const StepResult e : ends)
                    EXPECT_EQ(e, StepResult::done);
                // The passed count starts anew with each window, hence to - from and not to.
                EXPECT_EQ(ring.stages.passed(Rule4ProbeRing::measure), to - from);
            }
            EXPECT_TRUE(bitsOf(handed) == expected);
        }
    }

    // The clippers of a stereo probe give the bits of one clipper for both channels.
    Prepared split(false);
    korvane::mastering::Clipper whole;
    ASSERT_TRUE(korvane::mastering::Clipper::prepare(whole, 256, 2, 4, 64, 0, 48000));
    // With the parameters taken from the probe, a difference can only come from how the channels
    // are processed, not from the settings.
    korvane::mastering::Clipper::setParams(whole, split.probe.clippers[0].params);
    std::vector<float> a(audio.begin(), audio.begin() + 2 * 256 * 40);
    std::vector<float> b = a;
    for (std::int32_t k = 0; k < 40; ++k) {
        float* one[2] = {a.data() + k * 512, a.data() + k * 512 + 256};
        float* two[2] = {b.data() + k * 512, b.data() + k * 512 + 256};
        ASSERT_TRUE(korvane::mastering::Clipper::process(whole, one, k % 7 == 3 ? 1 : 2, 256));
        ASSERT_TRUE(korvane::session::detail::rule4Saturate(split.probe, two, k % 7 == 3 ? 1 : 2, 256));
    }
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // The audio has to come out changed, or the comparison above would also hold for clippers that
    // do nothing.
    EXPECT_NE(a, std::vector<float>(audio.begin(), audio.begin() + 2 * 256 * 40));
}

/** A chain with every stage of the front, in blocks of 256 at 48 kHz. */
MasteringChainConfig wholeFront()
{
    MasteringChainConfig t;
    t.internalBlock = 256;
    t.monoBass = true;
    t.stereoAir = true;
    t.startPeakClip = true;
    t.sidechainHpfHz = 80.0;
    return t;
}

// Gain and mix are what the test changes in mid-run; the other values are the same in each call,
// so a change of parameters touches just these two.
MasteringChainParams frontParams(double gainDb, double mix)
{
    MasteringChainParams p;
    p.inputGainDb = gainDb;
    p.stereoAir = {true, 5000.0f, 3.0f};
    p.monoBass = {true, 150.0f, 0.2f};
    p.compressor.mode = 1;
    p.compressor.thresholdDb = -24.0;
    p.compressor.ratio = 4.0;
    p.compressorMix = mix;
    p.startPeakClipPeakDb = 0.0;
    p.startPeakClipCutDb = 3.0;
    return p;
}

THREADED_TEST(Rule4Probe, AChainsFrontInTwoUnitsMeasuresAsTheWholeFront)
{
    // Stereo noise bursts over more blocks than the ring holds, the parameters changing twice
    // mid-window (a ramp, then a jump of the mix), run as chunks of 1,000 frames.
    const std::int64_t frames = 3 * Rule4ProbeRing::kBlocks * 256 + 4321;
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
        // 9,000 loud frames alternate with 9,000 at a fifth of the level. The right channel is
        // half the left plus noise of its own, so both the sum and the difference of the channels
        // carry signal.
        const float burst = (i / 9000) % 2 == 0 ? 1.0f : 0.2f;
        l[static_cast<std::size_t>(i)] = burst * noise(rng);
        r[static_cast<std::size_t>(i)] = 0.5f * l[static_cast<std::size_t>(i)] + burst * noise(rng);
    }
    constexpr std::int64_t kChunk = 1000;
    // Changes fall on the start of a chunk, the first at frame 90 * 1,000 = 90,000, so the whole
    // and the split run take them at the same sample.
    const auto paramsAt = [](std::int64_t chunk, MasteringChain& chain) {
        if (chunk == 90)
            MasteringChain::setParams(chain, frontParams(4.0, 0.5));
        if (chunk == 400)
            MasteringChain::setParams(chain, frontParams(-2.0, 1.0));
    };
    const auto ready = [](MasteringChain& chain) {
        ASSERT_TRUE(MasteringChain::prepare(chain, 2, wholeFront(), 48000.0));
        MasteringChain::setParams(chain, frontParams(1.0, 1.0));
        MasteringChain::reset(chain);
    };

    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress);
        // The whole front on one thread, each block measured at once.
        MasteringChain whole;
        ready(whole);
        Prepared direct(false);
        direct.peaks.framesPerColumn = 1024;
        for (std::int64_t at = 0, chunk = 0; at < frames; at += kChunk, ++chunk) {
            paramsAt(chunk, whole);
            const float* in[2] = {l.data() + at, r.data() + at};
            ASSERT_TRUE(MasteringChain::runFront(whole, in, 2, std::min(kChunk, frames - at), &rule4Take,
                                                 &direct.probe, compress));
        }
        const std::vector<std::uint64_t> expected = bitsOf(direct);
        EXPECT_GT(direct.peaks.currentColumn, 100u);

        for (const RingStyle style : {RingStyle::frontAlone, RingStyle::stagesAfter, RingStyle::fiveThreads}) {
            SCOPED_TRACE(static_cast<int>(style));
            MasteringChain split;
            ready(split);
            Prepared handed(false);
            handed.peaks.framesPerColumn = 1024;
            Rule4ProbeRing ring;
            ASSERT_TRUE(rule4RingPrepare(ring, handed.probe, 256, 2));
            // With a chain set, unit 1 runs the rest of the front on each block. compress has to
            // match the flag given to runFront above, or the two runs would measure different
            // audio.
            ring.chain = &split;
            ring.compress = compress;
            const std::int64_t half = frames / 2;
            for (const auto [from, to] : {std::pair{std::int64_t{0}, half}, std::pair{half, frames}}) {
                rule4RingOpen(ring, to);
                const std::array<StepResult, 4> ends = stepWindow(ring, style, [&] {
                    for (std::int64_t at = from; at < to;) {
                        const std::int64_t chunk = at / kChunk;
                        // A window may end inside a chunk, and the next one then starts there with
                        // the remainder: at 12,400 the chunk is 12 and n is 13,000 - 12,400 = 600.
                        // As at is not the chunk's start, the parameters are not set a second
                        // time.
                        const std::int64_t n = std::min((chunk + 1) * kChunk, to) - at;
                        if (at == chunk * kChunk)
                            paramsAt(chunk, split);
                        const float* in[2] = {l.data() + at, r.data() + at};
                        ASSERT_TRUE(MasteringChain::runFrontToMidSide(split, in, 2, n, &rule4Hand, &ring));
                        at += n;
                    }
                    ring.stages.end(Rule4ProbeRing::front, StepResult::done);
                });
                for (const StepResult e : ends)
                    EXPECT_EQ(e, StepResult::done);
            }
            EXPECT_TRUE(bitsOf(handed) == expected);
        }
    }

    // The compressor is part of what is measured.
    MasteringChain plain;
    ready(plain);
    Prepared uncompressed(false);
    uncompressed.peaks.framesPerColumn = 1024;
    const float* in[2] = {l.data(), r.data()};
    ASSERT_TRUE(MasteringChain::runFront(plain, in, 2, frames, &rule4Take, &uncompressed.probe, false));
    MasteringChain glued;
    ready(glued);
    Prepared compressed(false);
    compressed.peaks.framesPerColumn = 1024;
    ASSERT_TRUE(MasteringChain::runFront(glued, in, 2, frames, &rule4Take, &compressed.probe, true));
    // The loop above compares runs of the same setting, so a compress flag ignored by both ways
    // would go unnoticed without this check.
    EXPECT_NE(uncompressed.probe.peak, compressed.probe.peak);
}

TEST(Rule4Probe, AFailedSecondUnitFailsTheUnitsBehindItAndTheFront)
{
    Prepared p(false);
    Rule4ProbeRing ring;
    ASSERT_TRUE(rule4RingPrepare(ring, p.probe, 256, 2));
    MasteringChain unprepared; // refuses every block
    ring.chain = &unprepared;
    rule4RingOpen(ring, 4);
    std::vector<float> a(256, 0.5f);
    const float* ch[2] = {a.data(), a.data()};
    // Handing over succeeds, since the unprepared chain is first used when unit 1 is stepped.
    ASSERT_TRUE(rule4Hand(&ring, ch, 2, 256, FrontHandoff{}));
    EXPECT_EQ(rule4RingStage(ring, 1, 7), StepResult::failed);
    EXPECT_EQ(rule4RingStage(ring, 2, 7), StepResult::failed);
    EXPECT_EQ(rule4RingStage(ring, 3, 7), StepResult::failed);
    EXPECT_EQ(rule4RingStage(ring, 4, 7), StepResult::failed);
    // The failure also travels back to the front, so a producer learns that it has to stop.
    EXPECT_FALSE(rule4Hand(&ring, ch, 2, 256, FrontHandoff{}));
    EXPECT_EQ(ring.stages.passed(Rule4ProbeRing::measure), 0);
    // An unknown unit answers failed and not waiting, so a loop that retries on waiting still
    // ends.
    EXPECT_EQ(rule4RingStage(ring, 5, 7), StepResult::failed); // no such unit
}

} // namespace
