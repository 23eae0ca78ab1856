/*
 * Runs synthetic signals through LowEnd and checks the energies, bands, counters and statuses it
 * leaves in its public fields. An analyser is given its parameters, then prepared, fed in pieces
 * and finished, and feeding is refused before the prepare and after the finish. The spectrum is
 * optional: it is chosen at prepare and asked for again at each feed. An analyser without one can
 * instead adopt the bands of another that has finished, which also finishes the adopter.
 */
#include "core/analysis/LowEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::LowEnd;
using korvane::analysis::LowEndParams;

constexpr double kPi = 3.141592653589793;

/** The engine's built-in low-end rules. */
LowEndParams engineParams(std::int32_t order = 17, std::uint32_t capacity = 65536, double crossoverHz = 120.0)
{
    // Fields not set here, such as the FFT hop, keep the defaults of LowEndParams.
    LowEndParams p;
    p.crossoverHz = crossoverHz;
    p.lowNoteHz = 10.0;
    p.highNoteHz = 500.0;
    p.noteTopHz = 300.0;
    p.lowestNoteFromHz = 30.0;
    p.fftOrder = order;
    p.dutyThresholdDb = 20.0;
    p.hopCapacity = capacity;
    return p;
}

// A stereo signal. Its length is read from the left channel alone, so both channels must hold the
// same number of samples.
struct Source
{
    std::vector<float> left;
    std::vector<float> right;

    std::int32_t frames() const { return static_cast<std::int32_t>(left.size()); }
};

// A rightSign of 1 makes both channels equal, so the side signal is zero, and -1 makes them
// opposite, so the mid signal is zero.
Source sine(double hz, double rate, std::int32_t frames, double amplitude, double rightSign)
{
    Source s;
    s.left.resize(static_cast<std::size_t>(frames));
    s.right.resize(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
    {
        const float v = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate));
        s.left[static_cast<std::size_t>(i)] = v;
        // Scales the sample already rounded to float, so left and right cancel exactly and tests
        // can compare the missing energy with 0.0.
        s.right[static_cast<std::size_t>(i)] = static_cast<float>(rightSign) * v;
    }
    return s;
}

/** Feeds `s` in pieces of 1024 frames, as the scheduler does. */
void feedAll(LowEnd& e, const Source& s, std::int32_t channels, bool toSpectrum)
{
    for (std::int32_t at = 0; at < s.frames(); at += 1024)
    {
        // The last piece may be shorter: 140000 frames are 136 full pieces and one of 736.
        const std::int32_t n = std::min(1024, s.frames() - at);
        const float* data[2] = {s.left.data() + at, s.right.data() + at};
        // A failed assertion leaves this helper but not the test that called it, which goes on
        // with the signal partly fed.
        ASSERT_TRUE(e.feed(data, channels, n, toSpectrum));
    }
}

TEST(LowEnd, BandTableAt48kWithTheBuiltInRules)
{
    LowEnd e;
    e.parameters = engineParams();
    ASSERT_TRUE(e.prepare(2, true, 48000.0));
    EXPECT_EQ(e.spectrum.windowSamples, 131072);
    EXPECT_EQ(e.spectrum.hop, 65536);
    // Exact comparison is valid here because 48000 / 131072 divides by a power of two and has no
    // rounding error.
    EXPECT_EQ(e.binHz, 0.3662109375);
    // Bands are consecutive notes, 4 to 71. Note 3 (9.72 Hz) lies below the 10 Hz limit and note
    // 72 (523.3 Hz) above the 500 Hz one.
    EXPECT_EQ(e.bandCount, 68);
    EXPECT_EQ(e.firstNote, 4);
    EXPECT_EQ(e.bands.back().note, 71);
    EXPECT_NEAR(e.bands.front().centreHz, 10.30, 0.005);
    EXPECT_NEAR(e.bands.back().centreHz, 493.88, 0.005);
    // An exclusive end: note 62 (293.7 Hz) is the last one below 300 Hz and is band 62 - 4 = 58.
    EXPECT_EQ(e.noteRangeEnd, 59);
    // Note 23 (30.87 Hz) is the first one above 30 Hz, and 23 - 4 = 19.
    EXPECT_EQ(e.lowestFromBand, 19);
    EXPECT_EQ(e.blockSamples, 480);
    // A band is about 0.0578 times its centre wide, or 0.158 bins per Hz here, so it falls below
    // four bins under 25.4 Hz. That covers notes 4 to 19, which are 16 bands.
    std::int32_t narrow = 0;
    for (const LowEnd::Band& b : e.bands)
        narrow += b.widthBins < 4.0 ? 1 : 0;
    EXPECT_EQ(narrow, 16);
    // The plan made beforehand must agree with what prepare really set up, both in the weight
    // table and in the sum of bins per band.
    const auto plan = LowEnd::plan(2, e.parameters, 48000.0);
    EXPECT_EQ(e.binWeights.size(), plan.totalBins);
    std::int64_t owned = 0;
    for (const std::int32_t n : e.binCounts)
        owned += n;
    EXPECT_EQ(static_cast<std::uint64_t>(owned), plan.totalBins);

    // At twice the rate the window doubles, so bins and bands stay as they were.
    LowEnd twice;
    // Order 18 has 262144 samples, and 96000 / 262144 is exactly the same bin width, so the
    // comparisons below can be exact.
    twice.parameters = engineParams(18);
    ASSERT_TRUE(twice.prepare(2, true, 96000.0));
    EXPECT_EQ(twice.binHz, e.binHz);
    ASSERT_EQ(twice.bandCount, e.bandCount);
    for (std::int32_t i = 0; i < e.bandCount; ++i)
    {
        EXPECT_EQ(twice.bands[i].centreHz, e.bands[i].centreHz);
        EXPECT_EQ(twice.bands[i].widthBins, e.bands[i].widthBins);
        EXPECT_EQ(twice.binCounts[i], e.binCounts[i]);
    }
}

TEST(LowEnd, InPhaseAndAntiPhaseSineOfE1)
{
    for (const double sign : {1.0, -1.0})
    {
        SCOPED_TRACE(sign);
        const Source s = sine(41.2, 48000.0, 20 * 48000, 0.5, sign);
        LowEnd e;
        e.parameters = engineParams();
        ASSERT_TRUE(e.prepare(2, true, 48000.0));
        feedAll(e, s, 2, true);
        e.finish();
        EXPECT_EQ(e.crossoverStatus, LowEnd::done);
        // peakBand is used as an index on the next line, so the test stops here if the spectrum
        // gave no result.
        ASSERT_EQ(e.spectrumStatus, LowEnd::done);
        EXPECT_EQ(e.bands[e.peakBand].note, 28);
        // With a hop of 65536, 960000 frames hold (960000 - 131072) / 65536 = 12 further whole
        // hops after the first window, so 13 frames.
        EXPECT_EQ(e.usedFrames, 13);
        EXPECT_EQ(e.rejectedFrames, 0);
        if (sign > 0)
            EXPECT_EQ(e.lowSide.total(), 0.0);
        else
            EXPECT_EQ(e.lowMid.total(), 0.0);
        EXPECT_EQ(e.holeSamples, 0);
        EXPECT_EQ(e.blockCount, 2000);
        // Every block holds its 480 finite frames in one histogram row.
        EXPECT_EQ(e.histogramWeight, 20 * 48000);
        // A signal with no side energy falls in row 0 and one with nothing but side energy in row
        // 99.
        EXPECT_EQ(e.sideHistogram[sign > 0 ? 0 : 99], 20 * 48000);
        // The expected offset is about -0.14 cents. One bin is some 15 cents wide at this pitch,
        // so a tolerance of 2 cents asks for a peak position finer than the bin grid.
        EXPECT_NEAR(e.bands[e.peakBand].centsOffset, 1200.0 * std::log2(41.2 / 41.2034), 2.0);
    }
}

TEST(LowEnd, MonoHasNoSide)
{
    const Source s = sine(60.0, 48000.0, 48000, 0.5, 1.0);
    LowEnd e;
    e.parameters = engineParams();
    ASSERT_TRUE(e.prepare(1, false, 48000.0));
    feedAll(e, s, 1, false);
    e.finish();
    EXPECT_GT(e.lowMid.total(), 0.0);
    EXPECT_EQ(e.lowSide.total(), 0.0);
    EXPECT_EQ(e.highSide.total(), 0.0);
    EXPECT_EQ(e.rawSide.total(), 0.0);
    EXPECT_EQ(e.finiteSamples, 48000);
}

TEST(LowEnd, HolesAreCountedByKind)
{
    Source s = sine(60.0, 48000.0, 140000, 0.5, 1.0);
    // Only the left channel is bad, yet the whole frame counts as one hole.
    s.left[1000] = std::numeric_limits<float>::quiet_NaN();
    LowEnd e;
    e.parameters = engineParams();
    ASSERT_TRUE(e.prepare(2, true, 48000.0));
    feedAll(e, s, 2, true);
    e.finish();
    EXPECT_EQ(e.nonFiniteSamples, 1);
    EXPECT_EQ(e.holeSamples, 1);
    EXPECT_EQ(e.firstHoleSample, 1000);
    EXPECT_EQ(e.lastHoleSample, 1000);
    // The one spectrum frame covers the hole.
    EXPECT_EQ(e.rejectedFrames, 1);
    EXPECT_EQ(e.usedFrames, 0);
    // Losing its single window leaves the spectrum without a result, while the crossover part
    // works on the remaining samples and still completes.
    EXPECT_EQ(e.spectrumStatus, LowEnd::noUsableFrame);
    EXPECT_EQ(e.crossoverStatus, LowEnd::done);

    // A two-channel analyser given one channel: every frame absent and a hole.
    LowEnd one;
    one.parameters = engineParams();
    ASSERT_TRUE(one.prepare(2, false, 48000.0));
    feedAll(one, s, 1, false);
    EXPECT_EQ(one.absentSamples, s.frames());
    EXPECT_EQ(one.holeSamples, s.frames());
    EXPECT_EQ(one.finiteSamples, 0);
    one.finish();
    EXPECT_EQ(one.crossoverStatus, LowEnd::noFiniteSample);
}

TEST(LowEnd, OverflowingFilterRestartsFromSilence)
{
    LowEnd e;
    e.parameters = engineParams();
    ASSERT_TRUE(e.prepare(2, false, 48000.0));
    Source loud;
    // A square wave of 480 Hz at the edge of the float range drives the filter states past it.
    loud.right.assign(4096, 0.0f);
    // Fifty samples up and fifty down make a period of 100 samples, which is 480 Hz at 48 kHz.
    for (std::size_t i = 0; i < 4096; ++i)
        loud.left.push_back((i / 50) % 2 == 0 ? 3.4e38f : -3.4e38f);
    feedAll(e, loud, 2, false);
    ASSERT_GE(e.filterNonFiniteSamples, 1);
    // The input itself is finite, so the holes counted here come from the filter alone.
    EXPECT_EQ(e.holeSamples, e.filterNonFiniteSamples);

    // After the overflow the filter runs on clean audio from silence: finite energies.
    const Source s = sine(60.0, 48000.0, 4800, 0.5, 1.0);
    const double before = e.lowMid.total();
    // Fed without a finish in between, because a finished analyser refuses more audio.
    feedAll(e, s, 2, false);
    EXPECT_TRUE(std::isfinite(e.lowMid.total()));
    EXPECT_GT(e.lowMid.total(), before);
}

TEST(LowEnd, SilenceAndShortSources)
{
    Source silence;
    // Longer than one 131072 sample window, so the spectrum has a frame to judge and reports
    // noSignal and not noSpectrumFrame.
    silence.left.assign(140000, 0.0f);
    silence.right.assign(140000, 0.0f);
    LowEnd e;
    e.parameters = engineParams();
    ASSERT_TRUE(e.prepare(2, true, 48000.0));
    feedAll(e, silence, 2, true);
    e.finish();
    EXPECT_EQ(e.crossoverStatus, LowEnd::noSignal);
    EXPECT_EQ(e.spectrumStatus, LowEnd::noSignal);

    // Shorter than one window: no spectrum frame; the last block keeps its true length.
    const Source s = sine(60.0, 48000.0, 131071, 0.5, 1.0);
    LowEnd shortOne;
    shortOne.parameters = engineParams();
    ASSERT_TRUE(shortOne.prepare(2, true, 48000.0));
    feedAll(shortOne, s, 2, true);
    shortOne.finish();
    EXPECT_EQ(shortOne.spectrumStatus, LowEnd::noSpectrumFrame);
    EXPECT_EQ(shortOne.crossoverStatus, LowEnd::done);
    // 131071 = 273 x 480 + 31, so there are 274 blocks and the last holds 31 frames. Finish has to
    // close that partial block for it to be counted.
    EXPECT_EQ(shortOne.blockCount, 131071 / 480 + 1);
    EXPECT_EQ(shortOne.blocks[static_cast<std::size_t>(shortOne.blockCount - 1)].frames, 131071 % 480);
}

TEST(LowEnd, BlocksBeyondTheCapacityAreCountedNotStored)
{
    const Source s = sine(60.0, 48000.0, 4800, 0.5, 1.0);
    LowEnd e;
    e.parameters = engineParams(17, 3);
    ASSERT_TRUE(e.prepare(2, false, 48000.0));
    feedAll(e, s, 2, false);
    e.finish();
    // blockCount goes on past the stored list: 4800 / 480 = 10 blocks with room for 3. Code that
    // indexes blocks has to stop at the smaller of the two numbers.
    EXPECT_EQ(e.blockCount, 10);
    EXPECT_EQ(e.blocks.size(), 3u);
    EXPECT_EQ(e.blocks[2].frames, 480);
}

TEST(LowEnd, AdoptersTakeTheBandsAndKeepTheirOwnEnergies)
{
    const Source s = sine(41.2, 48000.0, 300000, 0.5, 1.0);
    LowEnd main;
    LowEnd at150;
    LowEnd infra;
    main.parameters = engineParams();
    at150.parameters = engineParams(17, 65536, 150.0);
    infra.parameters = engineParams(17, 65536, 30.0);
    ASSERT_TRUE(main.prepare(2, true, 48000.0));
    ASSERT_TRUE(at150.prepare(2, false, 48000.0));
    ASSERT_TRUE(infra.prepare(2, false, 48000.0));
    feedAll(main, s, 2, true);
    feedAll(at150, s, 2, false);
    feedAll(infra, s, 2, false);

    // The source has to be finished first, and an analyser cannot adopt from itself.
    EXPECT_FALSE(at150.adoptSpectrum(main)); // not finished yet
    main.finish();
    EXPECT_FALSE(main.adoptSpectrum(main));
    ASSERT_TRUE(at150.adoptSpectrum(main));
    ASSERT_TRUE(infra.adoptSpectrum(main));
    EXPECT_FALSE(infra.adoptSpectrum(main)); // finished already
    for (const LowEnd* x : {&at150, &infra})
    {
        EXPECT_EQ(x->peakBand, main.peakBand);
        EXPECT_EQ(x->spectrumStatus, main.spectrumStatus);
        EXPECT_EQ(x->onFrames, main.onFrames);
        // Three windows with a hop of 65536 end at 131072 + 2 x 65536 = 262144, and a fourth would
        // need 327680 frames.
        EXPECT_EQ(x->tailUncoveredSamples, 300000 - 262144);
        // No finish was called on the adopters. Adopting closed their crossover part too, which is
        // why a second adoption is refused.
        EXPECT_EQ(x->crossoverStatus, LowEnd::done);
        EXPECT_EQ(x->blockCount, main.blockCount);
    }
    // 41.2 Hz lies above 30 Hz and below 120 Hz: most of it is below the first two crossovers,
    // less of it below the infra-low one.
    EXPECT_GT(at150.lowMid.total(), main.lowMid.total());
    EXPECT_LT(infra.lowMid.total(), 0.5 * main.lowMid.total());

    LowEnd otherGrid;
    // Order 16 halves the window to 65536 samples and doubles the bin width, so the bands of main
    // do not fit its bins.
    otherGrid.parameters = engineParams(16);
    ASSERT_TRUE(otherGrid.prepare(2, false, 48000.0));
    EXPECT_FALSE(otherGrid.adoptSpectrum(main));
}

TEST(LowEnd, RefusedCalls)
{
    LowEnd e;
    const float x[4] = {};
    const float* data[2] = {x, x};
    EXPECT_FALSE(e.feed(data, 2, 4, false)); // not prepared
    e.parameters = engineParams();
    EXPECT_FALSE(e.prepare(17, false, 48000.0));
    EXPECT_FALSE(e.prepare(2, false, 4000.0));
    // The refused prepares above leave the object usable, and a valid prepare still succeeds.
    ASSERT_TRUE(e.prepare(1, false, 48000.0));
    EXPECT_FALSE(e.feed(data, 2, 4, false));  // more channels than prepared
    EXPECT_FALSE(e.feed(data, 1, 4, true));   // spectrum of a non-spectral instance
    EXPECT_FALSE(e.feed(data, 1, -1, false));
    EXPECT_FALSE(e.feed(nullptr, 1, 4, false));
    // Zero frames are a valid call that does nothing, unlike a negative count.
    EXPECT_TRUE(e.feed(data, 1, 0, false));
    EXPECT_EQ(e.samplesProcessed, 0);
    e.finish();
    EXPECT_FALSE(e.feed(data, 1, 4, false)); // finished
}

} // namespace
