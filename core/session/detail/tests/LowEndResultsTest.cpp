/*
 * Tests how the findings of a low-end analyser become named numbers and arrays in a
 * MeasurementStore. Trio plans the storage, runs three analysers over one stereo source and writes
 * each into its own store; the tests then look numbers up by name. Tones with known answers check
 * geometry, notes and side share, while silence and a too short source check the reasons given for
 * withheld numbers. Two later tests drive a LowEnd directly, with the block capacity or the band
 * counts set by hand.
 */
#include "core/session/detail/results/LowEndResults.h"

#include "core/session/records/measurement/MeasurementPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvane::analysis::LowEnd;
using korvane::session::MeasurementNumber;
using korvane::session::MeasurementReason;
using korvane::session::Pcm;
using korvane::session::detail::LowEndResults;
using korvane::session::detail::MeasurementPlan;
using korvane::session::detail::MeasurementStore;

constexpr double kPi = 3.141592653589793;
constexpr std::uint32_t kRate = 48000;

/** The three low-end analysers of one stereo source, run as the scheduler runs them, and their
    stores. */
struct Trio
{
    LowEnd main;
    LowEnd at150;
    LowEnd infra;
    std::unique_ptr<MeasurementStore> stores[3];

    // Feeds and writes everything before returning, so the sample vectors need only live that
    // long. googletest's ASSERT_ macros cannot be used in a constructor; with EXPECT_ it carries
    // on after a failed step.
    Trio(const std::vector<float>& left, const std::vector<float>& right)
    {
        const float* channels[2] = {left.data(), right.data()};
        const Pcm pcm{channels, 2, left.size(), kRate};
        const auto p = MeasurementPlan::parametersFor(pcm);
        const auto plan = MeasurementPlan::storageFor(pcm, p);
        main.parameters = p.lowEnd;
        at150.parameters = p.lowEnd150;
        infra.parameters = p.infraLow;
        EXPECT_TRUE(main.prepare(2, true, kRate));
        EXPECT_TRUE(at150.prepare(2, false, kRate));
        EXPECT_TRUE(infra.prepare(2, false, kRate));
        // 140000 frames arrive as 136 blocks of 1024 and one of 736. The 480-frame analysis blocks
        // therefore run on across feed calls.
        for (std::size_t at = 0; at < left.size(); at += 1024)
        {
            const auto n = static_cast<std::int32_t>(std::min<std::size_t>(1024, left.size() - at));
            const float* block[2] = {left.data() + at, right.data() + at};
            EXPECT_TRUE(main.feed(block, 2, n, true));
            EXPECT_TRUE(at150.feed(block, 2, n, false));
            EXPECT_TRUE(infra.feed(block, 2, n, false));
        }
        main.finish();
        // Only main was prepared and fed with the spectrum flag set. The other two take over its
        // spectrum here, after main.finish(), and get their band findings from it.
        EXPECT_TRUE(at150.adoptSpectrum(main));
        EXPECT_TRUE(infra.adoptSpectrum(main));
        const LowEnd* all[3] = {&main, &at150, &infra};
        const korvane::session::Analyzer slots[] = {korvane::session::Analyzer::lowEnd,
                                                     korvane::session::Analyzer::lowEnd150,
                                                     korvane::session::Analyzer::infraLow};
        for (int i = 0; i < 3; ++i)
        {
            stores[i] = std::make_unique<MeasurementStore>();
            EXPECT_TRUE(stores[i]->reserveValues(plan.entry(slots[i]).resultValues));
            LowEndResults::write(*stores[i], *all[i], LowEndResults::engineRules());
        }
    }
};

// Searches the names in order, each built from its stored length rather than up to a terminating
// zero. A missing name records a failure but still returns a reference, to a static default
// number, so the test goes on.
const MeasurementNumber& numberOf(const MeasurementStore& store, const std::string& name)
{
    for (std::uint64_t i = 0; i < store.numberCount(); ++i)
        if (std::string(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
            return store.numbers()[i];
    ADD_FAILURE() << "no number " << name;
    static const MeasurementNumber missing;
    return missing;
}

// A withheld number fails the check, yet its value is still returned; withheld numbers have to be
// inspected through numberOf instead.
double valueOf(const MeasurementStore& store, const std::string& name)
{
    const MeasurementNumber& n = numberOf(store, name);
    EXPECT_TRUE(n.hasValue) << name;
    return n.value;
}

std::vector<float> sine(double hz, std::size_t frames, float sign = 1.0f)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = sign * static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
    return s;
}

TEST(LowEndResults, GeometryAndTheLowestNoteOfAnE1Sine)
{
    const std::vector<float> left = sine(41.2, 20 * kRate);
    for (const float sign : {1.0f, -1.0f})
    {
        SCOPED_TRACE(sign);
        // With sign 1 the channels are equal and the side is zero; with -1 they cancel in the mid,
        // so the side fraction turns from 0 to 1.
        const Trio t(left, sine(41.2, 20 * kRate, sign));
        const MeasurementStore& s = *t.stores[0];
        EXPECT_EQ(s.numberCount(), 55u);
        EXPECT_EQ(s.arrayCount(), 3u);
        EXPECT_EQ(valueOf(s, "windowSamples"), 131072.0);
        EXPECT_EQ(valueOf(s, "hopSamples"), 65536.0);
        EXPECT_EQ(valueOf(s, "binHz"), 0.3662109375);
        EXPECT_EQ(valueOf(s, "bandCount"), 68.0);
        // A semitone counts as resolved from four bins up: 4 * 0.3662 / (2^(1/24) - 2^(-1/24)) =
        // 25.3563 Hz. Band 16 is note 20 at 25.96 Hz, the first above that, which leaves bands 0
        // to 15 under it.
        EXPECT_EQ(valueOf(s, "underResolvedBands"), 16.0);
        EXPECT_EQ(valueOf(s, "firstResolvedBand"), 16.0);
        EXPECT_NEAR(valueOf(s, "resolvedAboveHz"), 25.3563, 5e-5);
        EXPECT_EQ(valueOf(s, "crossoverHz"), 120.0);
        EXPECT_EQ(valueOf(s, "blocksComplete"), 1.0);

        EXPECT_EQ(valueOf(s, "lowestOccupiedMidi"), 28.0);
        EXPECT_EQ(valueOf(s, "peakMidi"), 28.0);
        EXPECT_EQ(valueOf(s, "lowSideFraction"), sign > 0 ? 0.0 : 1.0);
        EXPECT_EQ(valueOf(s, "lowestOccupiedResolved"), 1.0);
        EXPECT_EQ(LowEndResults::reasonOf(t.main), MeasurementReason::none);

        // The other two carry the same band findings with their own energies.
        for (int i = 1; i < 3; ++i)
        {
            const MeasurementStore& o = *t.stores[i];
            for (const char* name : {"peakMidi", "lowestOccupiedMidi", "lowestOccupiedDuty", "usedFrames", "dutyFrames",
                                     "bandRangeShare", "tailUncoveredSamples"})
                EXPECT_EQ(valueOf(o, name), valueOf(s, name)) << name;
            EXPECT_NE(valueOf(o, "lowMidEnergy") + valueOf(o, "lowSideEnergy"), valueOf(s, "lowBandEnergy"));
            EXPECT_EQ(valueOf(o, "lowSideFraction"), valueOf(s, "lowSideFraction"));
        }
        EXPECT_EQ(valueOf(*t.stores[1], "crossoverHz"), 150.0);
        EXPECT_EQ(valueOf(*t.stores[2], "crossoverHz"), 30.0);
    }
}

TEST(LowEndResults, SilenceAndAShortSourceWithholdTheirReadings)
{
    const std::vector<float> silence(140000, 0.0f);
    const Trio quiet(silence, silence);
    const MeasurementStore& q = *quiet.stores[0];
    for (const char* name : {"lowSideFraction", "rawSideFraction"})
    {
        EXPECT_FALSE(numberOf(q, name).hasValue);
        EXPECT_EQ(numberOf(q, name).reason, MeasurementReason::noSignal);
        EXPECT_EQ(numberOf(q, name).tag, 3u);
    }
    EXPECT_EQ(LowEndResults::reasonOf(quiet.main), MeasurementReason::noSignal);

    // One frame less than the window of 131072, so no spectrum frame is completed.
    const std::vector<float> tone = sine(55.0, 131071);
    const Trio brief(tone, tone);
    const MeasurementStore& b = *brief.stores[0];
    for (std::uint64_t i = 0; i < 55; ++i)
    {
        const MeasurementNumber& n = b.numbers()[i];
        const std::string name(n.name, n.nameLength);
        SCOPED_TRACE(name);
        // The first 45 numbers can be given without a spectrum frame; the last ten cannot and are
        // withheld with value 0.0.
        if (i < 45)
        {
            EXPECT_TRUE(n.hasValue);
            continue;
        }
        EXPECT_FALSE(n.hasValue);
        EXPECT_EQ(n.value, 0.0);
        EXPECT_EQ(n.reason, MeasurementReason::tooShort);
        // The silent source withholds the same numbers as without signal.
        EXPECT_EQ(q.numbers()[i].reason, MeasurementReason::noSignal);
        EXPECT_FALSE(q.numbers()[i].hasValue);
        // The || terms bind before ?:, so the tag is 4 for numbers 45 to 48 and the two named
        // ones, and 0 for the rest.
        EXPECT_EQ(n.tag, name == "lowestOccupiedMidi" || name == "lowestOccupiedHz" || i < 49 ? 4u : 0u);
    }
    EXPECT_EQ(LowEndResults::reasonOf(brief.main), MeasurementReason::none);
}

TEST(LowEndResults, ArraysAndBlockRows)
{
    const std::vector<float> tone = sine(55.0, 140000);
    const Trio t(tone, std::vector<float>(140000, 0.0f));
    const MeasurementStore& s = *t.stores[0];
    const auto& blocks = s.arrays()[0];
    EXPECT_EQ(std::string(blocks.name, blocks.nameLength), "blocks");
    EXPECT_EQ(blocks.columns, 8u);
    EXPECT_EQ(blocks.expectedRows, 140000u / 480 + 1);
    EXPECT_EQ(blocks.grid.framesPerRow, 480u);
    double row[8];
    LowEndResults::blockRow(t.main, blocks.rows - 1, row);
    // The last block, number 291, starts at frame 139680 and holds the remaining 320 frames.
    EXPECT_EQ(row[0], 291.0 * 480);
    EXPECT_EQ(row[1], 140000.0 - 291 * 480);
    EXPECT_EQ(row[2], row[1]);
    EXPECT_EQ(row[3], 0.0);
    EXPECT_EQ(row[6], 1.0);
    EXPECT_EQ(row[7], 291.0);

    const auto& bands = s.arrays()[1];
    EXPECT_EQ(bands.columns, 16u);
    EXPECT_EQ(bands.rows, 68u);
    // Rows of 16 values follow one another, so 16 * 67 is the first value of the last row.
    const double* band = s.arrays()[1].values;
    EXPECT_EQ(band[0], 4.0);
    EXPECT_EQ(band[16 * 67], 71.0);
    EXPECT_EQ(band[16 * 67 + 15], 1.0);

    // A left-only source puts half its low power in the side: every block in row 50.
    const auto& histogram = s.arrays()[2];
    EXPECT_EQ(histogram.rows, 100u);
    double sum = 0;
    for (int k = 0; k < 100; ++k)
        sum += histogram.values[k];
    // The histogram is weighted by samples, not by blocks. A share of one half lies on the border
    // of rows 49 and 50, so the two are added together.
    EXPECT_EQ(sum, valueOf(s, "finiteSamples"));
    EXPECT_GT(histogram.values[49] + histogram.values[50], 0.9 * sum);
}

TEST(LowEndResults, BlocksBeyondTheCapacityMakeTheResultIncomplete)
{
    LowEnd e;
    e.parameters.fftOrder = 17;
    e.parameters.hopCapacity = 4;
    ASSERT_TRUE(e.prepare(1, false, kRate));
    // Ten blocks of 480 meet room for four; the surplus is counted but not stored.
    const std::vector<float> tone = sine(55.0, 4800);
    const float* data[1] = {tone.data()};
    ASSERT_TRUE(e.feed(data, 1, 4800, false));
    e.finish();
    MeasurementStore store;
    ASSERT_TRUE(store.reserveValues(16 * 100 + 8 * 4 + 100));
    LowEndResults::write(store, e, LowEndResults::Rules{});
    EXPECT_EQ(valueOf(store, "blocksComplete"), 0.0);
    EXPECT_EQ(valueOf(store, "storedBlockCount"), 4.0);
    EXPECT_EQ(valueOf(store, "blockCount"), 10.0);
    EXPECT_FALSE(store.arrays()[0].complete);
    EXPECT_EQ(store.arrays()[0].rows, 4u);
    EXPECT_EQ(store.arrays()[0].expectedRows, 10u);
}

TEST(LowEndResults, LowestOccupiedSkipsBandsBelowTheLimitAndUnderTheDuty)
{
    LowEnd e;
    e.parameters.fftOrder = 17;
    e.parameters.lowNoteHz = 10.0;
    e.parameters.highNoteHz = 500.0;
    e.parameters.dutyThresholdDb = 20.0;
    ASSERT_TRUE(e.prepare(1, true, kRate));
    // The counts are written by hand, so the search is tested without audio.
    e.dutyFrames = 10;
    e.onFrames[0] = 10;  // 10.3 Hz: below the limit
    e.onFrames[30] = 0;
    e.onFrames[31] = 1;  // duty 0.1
    e.onLevelSum[31] = 0.5;
    e.onFrames[32] = 5;
    e.onLevelSum[32] = 5.0;

    const auto at = LowEndResults::lowestOccupied(e, 0.10, 30.0);
    // Duty is 1 / 10, and a duty equal to the minimum passes. The mean level 0.5 / 1 is -3.0103
    // dB, which lies 16.9897 dB above a threshold 20 dB down. Bands start at note 4, hence note
    // 35.
    EXPECT_EQ(at.index, 31);
    EXPECT_EQ(at.note, 35);
    EXPECT_DOUBLE_EQ(at.duty, 0.1);
    EXPECT_NEAR(at.onLevelDb, -3.0103, 1e-4);
    EXPECT_NEAR(at.marginDb, 16.9897, 1e-4);
    // A minimum of 0.2 drops band 31 and leaves band 32 with 5 / 10. With both limits at zero band
    // 0 is taken. At 0.6 just band 0 has the duty, but it lies below 30 Hz, so the index is -1.
    EXPECT_EQ(LowEndResults::lowestOccupied(e, 0.2, 30.0).index, 32);
    EXPECT_EQ(LowEndResults::lowestOccupied(e, 0.0, 0.0).index, 0);
    EXPECT_EQ(LowEndResults::lowestOccupied(e, 0.6, 30.0).index, -1);
}

TEST(LowEndResultsDeathTest, AStatusAboveSixIsABrokenInvariant)
{
    EXPECT_EQ(LowEndResults::reasonOfStatus(LowEnd::noSpectrumFrame), MeasurementReason::tooShort);
    EXPECT_EQ(LowEndResults::reasonOfStatus(LowEnd::nonFiniteSpectrum), MeasurementReason::nonFinite);
    // EXPECT_DEATH runs the call in a child process, so the abort does not end the test program
    // itself.
    EXPECT_DEATH(LowEndResults::reasonOfStatus(LowEnd::nonFiniteSpectrum + 1), "");
}

} // namespace
