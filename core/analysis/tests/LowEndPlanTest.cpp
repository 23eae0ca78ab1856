/*
 * Checks the sizes and note layout that LowEnd works out before any audio arrives. The static
 * functions plan, noteRange, binRange and fftPlan are called directly with parameters and a sample
 * rate, so no analyser is built. The totals of a plan are checked against the helpers, for
 * instance by summing binRange over the notes that noteRange reports. Limits are mostly probed in
 * pairs, with one value just inside and one just outside.
 */
#include "core/analysis/LowEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using korvane::analysis::LowEnd;
using korvane::analysis::LowEndParams;
using korvane::analysis::LowEndPlan;

// A refused plan has to be zero in its sizes as well as false in ok, so a caller that adds up the
// sizes without looking at ok gets nothing. Both ok flags are checked, the plan's own and the one
// in its FFT part.
void expectRefused(const LowEndPlan& p)
{
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.fft.ok);
    EXPECT_EQ(p.fft.frames, 0u);
    EXPECT_EQ(p.fft.bins, 0u);
    EXPECT_EQ(p.hopCapacity, 0);
    EXPECT_EQ(p.notes, 0u);
    EXPECT_EQ(p.totalBins, 0u);
    for (std::uint64_t t : p.noteTables)
        EXPECT_EQ(t, 0u);
    EXPECT_EQ(p.hopFrames, 0);
    EXPECT_EQ(p.noteCount, 0);
}

TEST(LowEndPlan, SessionDefaultSetAt48k)
{
    LowEndParams params;
    params.hopCapacity = 65536;
    const LowEndPlan p = LowEnd::plan(2, params, 48000.0);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.fft.ok);
    // The default order gives 2^17 = 131072 samples. The two transformed signals need 2 x 131072 =
    // 262144 frames, and a real transform of N samples has N / 2 + 1 bins, here 65537 for each
    // signal.
    EXPECT_EQ(p.fft.size, 131072u);
    EXPECT_EQ(p.fft.sizeAgain, 131072u);
    EXPECT_EQ(p.fft.frames, 262144u);
    EXPECT_EQ(p.fft.framesAgain, 262144u);
    EXPECT_EQ(p.fft.bins, 2u * 65537u);
    EXPECT_EQ(p.hopCapacity, 65536);
    // 480 frames are 10 ms at 48 kHz.
    EXPECT_EQ(p.hopFrames, 480);
    EXPECT_EQ(p.notes, 47u);
    EXPECT_EQ(p.noteCount, 47);
    // The tables scale with the 47 notes from 16 to 62: 141 is three values per note and 94 is
    // two.
    const std::array<std::uint64_t, 6> tables{47, 141, 94, 47, 47, 47};
    EXPECT_EQ(p.noteTables, tables);

    const LowEnd::NoteRange notes = LowEnd::noteRange(params);
    ASSERT_TRUE(notes.ok);
    // With note 69 at 440 Hz, note 16 is 20.6 Hz and note 62 is 293.7 Hz.
    EXPECT_EQ(notes.lowNote, 16);
    EXPECT_EQ(notes.highNote, 62);

    // Adds up the bins note by note with the same formula for a note's frequency. The 65537 is the
    // bin count of one signal, so totalBins counts a note's bins once and not once per signal.
    std::uint64_t sum = 0;
    for (std::int32_t n = 16; n <= 62; ++n)
        sum += static_cast<std::uint64_t>(
            LowEnd::binRange(65537, 440.0 * std::pow(2.0, (n - 69) / 12.0), 48000.0 / 131072.0)
                .count);
    EXPECT_EQ(p.totalBins, sum);

    // The input's channel count does not change the two transformed signals.
    const LowEndPlan mono = LowEnd::plan(1, params, 48000.0);
    ASSERT_TRUE(mono.ok);
    EXPECT_EQ(mono.fft.frames, 262144u);
}

TEST(LowEndPlan, HighestNoteNeedsAQuarterToneBelowNyquist)
{
    LowEndParams params;
    // The margin is taken from highNoteHz itself. A quarter tone is a factor of 2^(1/24) = 1.0293,
    // so 23400 Hz reaches 24086 Hz, past the Nyquist limit of 24000 Hz, while 23300 Hz reaches
    // 23983 Hz and fits.
    params.highNoteHz = 23400.0;
    expectRefused(LowEnd::plan(2, params, 48000.0));
    params.highNoteHz = 23300.0;
    EXPECT_TRUE(LowEnd::plan(2, params, 48000.0).ok);
}

TEST(LowEndPlan, OneNoteIsNotEnough)
{
    LowEndParams params;
    params.lowNoteHz = 440.0;
    // Note 70 is 466.2 Hz, so 440 to 460 Hz holds note 69 alone. noteRange accepts that range, and
    // the refusal comes from plan.
    params.highNoteHz = 460.0;
    const LowEnd::NoteRange notes = LowEnd::noteRange(params);
    ASSERT_TRUE(notes.ok);
    EXPECT_EQ(notes.lowNote, 69);
    EXPECT_EQ(notes.highNote, 69);
    expectRefused(LowEnd::plan(2, params, 48000.0));
}

TEST(LowEndPlan, RefusesParametersOutsideTheirRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LowEndParams good;
    expectRefused(LowEnd::plan(2, good, 7999.0));
    expectRefused(LowEnd::plan(2, good, 768001.0));
    // NaN needs its own check because comparisons such as rate < low and rate > high are both
    // false for it.
    expectRefused(LowEnd::plan(2, good, nan));
    expectRefused(LowEnd::plan(0, good, 48000.0));
    expectRefused(LowEnd::plan(17, good, 48000.0));
    EXPECT_TRUE(LowEnd::plan(16, good, 48000.0).ok);

    // One bad setting: a name for the failure message and a function that spoils a single field.
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Case
    {
        const char* what;
        void (*change)(LowEndParams&);
    };
    const Case cases[] = {
        {"duty 201", [](LowEndParams& p) { p.dutyThresholdDb = 201.0; }},
        {"duty -1", [](LowEndParams& p) { p.dutyThresholdDb = -1.0; }},
        {"duty NaN", [](LowEndParams& p) { p.dutyThresholdDb = std::nan(""); }},
        {"noteTop -1", [](LowEndParams& p) { p.noteTopHz = -1.0; }},
        {"lowestFrom NaN", [](LowEndParams& p) { p.lowestNoteFromHz = std::nan(""); }},
        {"crossover 0.5", [](LowEndParams& p) { p.crossoverHz = 0.5; }},
        {"crossover 23521", [](LowEndParams& p) { p.crossoverHz = 23521.0; }},
        {"reference 0.5", [](LowEndParams& p) { p.referenceHz = 0.5; }},
        {"reference rate", [](LowEndParams& p) { p.referenceHz = 48000.0; }},
        {"lowNote 0.5", [](LowEndParams& p) { p.lowNoteHz = 0.5; }},
        {"highNote = lowNote", [](LowEndParams& p) { p.highNoteHz = p.lowNoteHz; }},
        {"highNote NaN", [](LowEndParams& p) { p.highNoteHz = std::nan(""); }},
        {"fftOrder 3", [](LowEndParams& p) { p.fftOrder = 3; }},
        {"fftOrder 23", [](LowEndParams& p) { p.fftOrder = 23; }},
        {"fftHop -1", [](LowEndParams& p) { p.fftHop = -1; }},
        {"fftHop above size", [](LowEndParams& p) { p.fftHop = 131073; }},
        {"skipBlocks", [](LowEndParams& p) { p.skipBlocks = 16777217; }},
        {"hopCapacity", [](LowEndParams& p) { p.hopCapacity = 16777217; }},
    };
    for (const Case& c : cases)
    {
        // Starting from a fresh copy of the good parameters means a refusal can only come from the
        // field this case changed.
        LowEndParams p = good;
        c.change(p);
        // Puts the case name into failures raised inside expectRefused, which would otherwise look
        // the same for every row.
        SCOPED_TRACE(c.what);
        expectRefused(LowEnd::plan(2, p, 48000.0));
    }

    // The limits are inclusive: these values are accepted together, and several rows above fail by
    // one step more. The crossover limit here is 0.49 x 48000 = 23520 Hz, and 16777216 is 2^24.
    LowEndParams atLimits = good;
    atLimits.dutyThresholdDb = 200.0;
    atLimits.crossoverHz = 23520.0;
    atLimits.skipBlocks = 16777216;
    atLimits.hopCapacity = 16777216;
    atLimits.fftHop = 131072;
    EXPECT_TRUE(LowEnd::plan(2, atLimits, 48000.0).ok);
}

TEST(LowEndPlan, FftPlanHops)
{
    // Order 4 is the smallest accepted, with 2^4 = 16 samples and 16 / 2 + 1 = 9 bins. A hop of 0
    // is accepted, and a hop may be as long as the window but no longer.
    const LowEnd::FftPlan half = LowEnd::fftPlan(1, 4, 0, 48000.0);
    ASSERT_TRUE(half.ok);
    EXPECT_EQ(half.size, 16u);
    EXPECT_EQ(half.frames, 16u);
    EXPECT_EQ(half.bins, 9u);
    EXPECT_TRUE(LowEnd::fftPlan(1, 4, 16, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(1, 4, 17, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(1, 3, 0, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(1, 23, 0, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(0, 10, 0, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(17, 10, 0, 48000.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(1, 10, 0, 0.0).ok);
    EXPECT_FALSE(LowEnd::fftPlan(1, 10, 0, std::numeric_limits<double>::infinity()).ok);
    // The largest accepted plan, 16 channels at order 22. Its 67108864 frames still fit in 32
    // bits.
    const LowEnd::FftPlan big = LowEnd::fftPlan(16, 22, 0, 48000.0);
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.frames, 16u << 22);
    EXPECT_EQ(big.bins, 16u * ((1u << 21) + 1u));
}

TEST(LowEndPlan, BinRangeIsAQuarterToneEachSide)
{
    const double w = 48000.0 / 131072.0;
    struct Case
    {
        std::int32_t bins;
        double f;
        double w;
        std::int32_t first;
        std::int32_t count;
    };
    // The band runs from f / 2^(1/24) to f x 2^(1/24), each edge rounded to the nearest bin. For
    // 440 Hz that is 427.5 to 452.9 Hz, or 1167.3 to 1236.7 bins, giving bins 1167 to 1237 and a
    // count of 71. The end is cut at the last bin, so with 1200 bins 33 remain (1167 to 1199). A
    // band that starts past the end, or an unusable input, gives first 0 and count 0.
    const Case cases[] = {
        {65537, 440.0, w, 1167, 71}, {65537, 20.0, w, 53, 4},   {65537, 0.0, w, 0, 1},
        {65537, 24000.0, w, 63670, 1867}, {1200, 440.0, w, 1167, 33}, {1000, 440.0, w, 0, 0},
        {65537, 440.0, 0.0, 0, 0},   {0, 440.0, w, 0, 0},       {65537, -100.0, w, 0, 0},
        {65537, std::nan(""), w, 0, 0},
    };
    for (const Case& c : cases)
    {
        const LowEnd::BinRange r = LowEnd::binRange(c.bins, c.f, c.w);
        EXPECT_EQ(r.first, c.first) << c.bins << " " << c.f;
        EXPECT_EQ(r.count, c.count) << c.bins << " " << c.f;
    }
}

TEST(LowEndPlan, NoteRangeFailsFarOutsideTheMidiRange)
{
    LowEndParams p;
    // The logarithm of 1e-300 is finite, but it gives a note number near -12000, and 1e300 gives
    // one near +12000.
    p.lowNoteHz = 1e-300;
    EXPECT_FALSE(LowEnd::noteRange(p).ok);
    // Without this reset the bad low limit would stay in place and the next check would fail for
    // the old reason.
    p = LowEndParams{};
    p.highNoteHz = 1e300;
    EXPECT_FALSE(LowEnd::noteRange(p).ok);
    p = LowEndParams{};
    p.lowNoteHz = 300.0;
    p.highNoteHz = 20.0;
    EXPECT_FALSE(LowEnd::noteRange(p).ok);
    // A limit exactly on a note keeps it.
    p = LowEndParams{};
    // 110 Hz is two octaves below 440 Hz, so 69 - 24 = 45, and 220 Hz gives 69 - 12 = 57.
    p.lowNoteHz = 110.0;
    p.highNoteHz = 220.0;
    const LowEnd::NoteRange r = LowEnd::noteRange(p);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lowNote, 45);
    EXPECT_EQ(r.highNote, 57);
}

} // namespace
