/*
 * Pins the byte and value counts that MeasurementPlan works out before a source is measured, and
 * the keys that tell sets of parameters apart. storageFor turns a shape and parameters into one
 * entry per analyser slot plus totals; the tests check known entries, add the totals up again and
 * probe where a source, or just one slot, is refused. Further tests cover the plans for tempo
 * windows, forensics and hum, and the key tests change one input at a time and compare hashes.
 */
#include "core/session/records/measurement/MeasurementPlan.h"

#include "core/analysis/ForensicsPlan.h"
#include "core/session/records/Answer.h"
#include "core/analysis/HumDetector.h"
#include "core/tempo/WindowCount.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using korvane::session::Analyzer;
using korvane::session::AnswerCode;
using korvane::session::Pcm;
using korvane::session::Version;
using korvane::session::detail::MeasurementParameters;
using korvane::session::detail::MeasurementPlan;

Pcm shape(std::uint32_t channels, std::uint64_t frames, std::uint32_t rate)
{
    return Pcm{nullptr, channels, frames, rate};
}

TEST(MeasurementPlan, ThreeMinutesOfStereoAt48kHz)
{
    const MeasurementParameters params;
    const auto plan = MeasurementPlan::storageFor(shape(2, 8640000, 48000), params);
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);

    struct Expected
    {
        Analyzer slot;
        std::uint64_t work, values;
    };
    // Some values can be traced: 3600 for stereo is 1200 columns of 3, 28816 for crest is 1801
    // rows of 16, and 706 for tempo is 10 plus 6 for each of the 116 windows in three minutes.
    const Expected expected[] = {
        {Analyzer::clipRuns, 2830264, 393216},
        {Analyzer::stereo, 14576, 3600},
        {Analyzer::crest, 227872, 28816},
        {Analyzer::bursts, 3697808, 526336},
        {Analyzer::tempo, 325864, 706},
    };
    for (const auto& e : expected)
    {
        const auto& entry = plan.entry(e.slot);
        EXPECT_TRUE(entry.supported) << int(e.slot);
        EXPECT_EQ(entry.workBytes, e.work) << int(e.slot);
        EXPECT_EQ(entry.resultValues, e.values) << int(e.slot);
        // Each value takes 8 bytes, and 29264 bytes come on top for the record: stereo gives 3600
        // * 8 + 29264 = 58064.
        EXPECT_EQ(entry.resultBytes, e.values * 8 + 29264) << int(e.slot);
    }
    EXPECT_EQ(plan.entry(Analyzer::stereo).resultBytes, 58064u);
    EXPECT_FALSE(plan.entry(Analyzer::needles).supported);
    // The needles slot takes no result bytes at all, whereas loudnessMeasurement, without any
    // values, still takes the fixed 29264.
    EXPECT_EQ(plan.entry(Analyzer::needles).resultBytes, 0u);
    EXPECT_EQ(plan.entry(Analyzer::loudnessMeasurement).resultBytes, 29264u);
    EXPECT_EQ(plan.sourceBytes, 4.0 * 8640000 * 2);
    EXPECT_EQ(plan.reserveBytes, 197504.0);
    // Loading counts the source twice, here 2 * 69,120,000 bytes, next to the fixed amounts.
    EXPECT_EQ(plan.loadBytes, 2 * plan.sourceBytes + 85368 + 197504);
    EXPECT_EQ(plan.peakBytes, std::max(plan.measureBytes, plan.loadBytes));
}

TEST(MeasurementPlan, TotalsAddUpTheEntries)
{
    // A short mono source keeps every slot's figures small enough to sum here.
    const auto plan = MeasurementPlan::storageFor(shape(1, 48000, 48000), MeasurementParameters{});
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);
    // The sums are whole numbers below 2^53, which a double holds exactly, so EXPECT_EQ can
    // compare them without a tolerance.
    double values = 0, work012 = 0, workRest = 0, records = 1168;
    for (std::size_t i = 0; i < 14; ++i)
    {
        const auto& e = plan.analyzers[i];
        values += 8.0 * static_cast<double>(e.resultValues);
        // Slots 0 to 2 add just their work bytes, the later ones 28200 more each. Slots 7 and 12
        // stay out of the workspace sum and the record sum.
        if (i <= 2)
            work012 += static_cast<double>(e.workBytes);
        else if (i != 7 && i != 12)
            workRest += static_cast<double>(e.workBytes) + 28200;
        if (i != 7 && i != 12)
            records += static_cast<double>(e.resultBytes);
    }
    const double waveform = static_cast<double>(plan.entry(Analyzer::waveform).resultBytes);
    EXPECT_EQ(plan.resultValueBytes, values + waveform);
    EXPECT_EQ(plan.workspaceBytes, 83704 + work012 + workRest + 26056 + 32.0 * 52 * 2048);
    EXPECT_EQ(plan.resultRecordBytes, records);
    // The record sum includes the slots' values. Taking them out leaves the fixed part, which is
    // charged six times, while the values are charged once.
    EXPECT_EQ(plan.copyBytes, values + 6 * (records - values) + 3379200);
    EXPECT_EQ(plan.measureBytes, plan.resultValueBytes + plan.sourceBytes + plan.workspaceBytes
                                     + plan.resultRecordBytes + plan.copyBytes + 197504);
    EXPECT_EQ(plan.largestBytes, std::max({plan.copyBytes, plan.workspaceBytes, plan.resultValueBytes, plan.sourceBytes}));

    // 48,000 frames in base columns of 258 frames (a multiple of 6): 187 columns under a
    // pyramid of 376.
    EXPECT_EQ(plan.entry(Analyzer::waveform).workBytes, 256u * 376 + 64 * 187 + 1488);
    EXPECT_EQ(plan.entry(Analyzer::waveform).resultBytes, 256u * 376 + 64 * 187 + 1664);
}

TEST(MeasurementPlan, ShortSourcesKeepTheirSlotsSmall)
{
    // 1023 frames are one short of a first onset frame of 1024.
    const auto plan = MeasurementPlan::storageFor(shape(2, 1023, 48000), MeasurementParameters{});
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);
    // No onset frame fits: Q = Lg = W = 0.
    EXPECT_TRUE(plan.entry(Analyzer::tempo).supported);
    EXPECT_EQ(plan.entry(Analyzer::tempo).workBytes, 37648u);
    // Ten values remain even without a single window.
    EXPECT_EQ(plan.entry(Analyzer::tempo).resultValues, 10u);
    // Stereo gets no more columns than there are frames: 1023 here instead of 1200.
    EXPECT_EQ(plan.entry(Analyzer::stereo).resultValues, 3u * 1023);
    // Four base columns give a pyramid of 4 + 2 + 1 = 7.
    EXPECT_EQ(plan.entry(Analyzer::waveform).workBytes, 256u * 7 + 64 * 4 + 1488);
}

TEST(MeasurementPlan, SourcesThatCannotBePlannedAreRefused)
{
    const MeasurementParameters params;
    struct Case
    {
        std::uint32_t channels;
        std::uint64_t frames;
        std::uint32_t rate;
        std::uint8_t refusal;
    };
    // The limit counts samples, not frames: most is 2^51 - 1, and two channels of most / 2 + 1 =
    // 2^50 frames make 2^51 samples, one too many.
    const std::uint64_t most = (std::uint64_t{1} << 51) - 1;
    // The 2^50 mono frames pass the sample limit, but loading counts the source twice at 4 bytes a
    // sample, which alone is 2^53 bytes. The lowest rate planned is 8000 Hz; 7999 is refused.
    const Case cases[] = {
        {0, 48000, 48000, 18},    {3, 48000, 48000, 18},       {2, 48000, 7999, 18},
        {2, 0, 48000, 18},        {1, most + 1, 48000, 18},    {2, most / 2 + 1, 48000, 18},
        {1, std::uint64_t{1} << 50, 48000, 18}, // planned, but its totals pass 2^53 bytes
        {1, 48000, 8000, 0},      {2, 1, 768000, 0},
    };
    for (const auto& c : cases)
    {
        const auto plan = MeasurementPlan::storageFor(shape(c.channels, c.frames, c.rate), params);
        EXPECT_EQ(plan.refusal, c.refusal) << c.channels << " ch, " << c.frames << " frames, " << c.rate << " Hz";
        // A refused source must not leave any slot marked as supported, even if a reader looks at
        // the entry and not at the refusal.
        if (c.refusal != AnswerCode::Accepted)
            for (const auto& e : plan.analyzers)
                EXPECT_FALSE(e.supported);
    }
}

TEST(MeasurementPlan, AnAnalyserThatRefusesItsParametersLosesOnlyItsSlot)
{
    MeasurementParameters params;
    // One field per analyser gets a value that its own plan refuses; the source itself stays
    // accepted.
    params.crest.hopMs = 5.0;
    params.hum.harmonicCount = 65;
    params.tempo.minBpm = 200.0;
    params.forensics.fftOrder = 7;
    const auto plan = MeasurementPlan::storageFor(shape(2, 480000, 48000), params);
    ASSERT_EQ(plan.refusal, AnswerCode::Accepted);
    for (const Analyzer a : {Analyzer::crest, Analyzer::hum, Analyzer::tempo, Analyzer::forensics})
    {
        EXPECT_FALSE(plan.entry(a).supported) << int(a);
        EXPECT_EQ(plan.entry(a).workBytes, 0u);
        EXPECT_EQ(plan.entry(a).resultValues, 0u);
        // A refused slot loses its work bytes and values but keeps the fixed record size, unlike
        // needles with 0.
        EXPECT_EQ(plan.entry(a).resultBytes, 29264u);
    }
    for (const Analyzer a : {Analyzer::clipRuns, Analyzer::stereo, Analyzer::bursts, Analyzer::loudness,
                             Analyzer::loudnessMeasurement, Analyzer::waveform})
        EXPECT_TRUE(plan.entry(a).supported) << int(a);
}

TEST(MeasurementPlan, TempoWindowsOfThreeMinutes)
{
    const korvane::tempo::TempoParameters t;
    // A window spans 563 onset frames and the next starts 141 later: (16874 - 563) / 141 + 1 = 116
    // in whole numbers. 16874 is what 8,640,000 samples per channel give with onset frames of 1024
    // at a hop of 512.
    EXPECT_EQ(korvane::tempo::windowCount(16874, t, 48000.0 / 512), 116);
    EXPECT_EQ(korvane::tempo::windowCount(0, t, 48000.0 / 512), 0);
    // 562 frames are one short of a window, 563 fill one, and 141 more complete the second.
    EXPECT_EQ(korvane::tempo::windowCount(562, t, 48000.0 / 512), 0);
    EXPECT_EQ(korvane::tempo::windowCount(563, t, 48000.0 / 512), 1);
    EXPECT_EQ(korvane::tempo::windowCount(563 + 141, t, 48000.0 / 512), 2);
}

TEST(ForensicsPlan, DefaultsAt48kHz)
{
    korvane::analysis::ForensicsParameters p;
    const auto plan = korvane::analysis::ForensicsPlan::of(2, p, 48000.0);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.fftSize, 16384);
    EXPECT_EQ(plan.hop, 8192);
    EXPECT_EQ(plan.bins, 8193);
    // A bin is 48000 / 16384 = 2.93 Hz wide, and 17 of them make a cell of 49.8046875 Hz. The 8193
    // bins hold 481 whole cells; the 16 bins left over do not form another.
    EXPECT_EQ(plan.binsPerCell, 17);
    EXPECT_EQ(plan.cellHz, 49.8046875);
    EXPECT_EQ(plan.cellCount, 481);
    EXPECT_EQ(plan.plateauSpanCells, 40);
    EXPECT_EQ(plan.floorSpanCells, 40);
    EXPECT_EQ(plan.searchFromCell, 40);
    EXPECT_EQ(plan.minEmptyBins, 69);
    EXPECT_EQ(plan.hashSize, 131072);

    // Each case changes a fresh copy of p, so a refusal comes from that one field.
    const auto refusedBy = [&](const std::function<void(korvane::analysis::ForensicsParameters&)>& change) {
        auto q = p;
        change(q);
        return !korvane::analysis::ForensicsPlan::of(2, q, 48000.0).ok;
    };
    EXPECT_TRUE(refusedBy([](auto& q) { q.fftOrder = 23; }));
    // The hop may equal the FFT size of 16384 but not pass it, since samples between two frames
    // would then go unread.
    EXPECT_TRUE(refusedBy([](auto& q) { q.hopSamples = 16385; }));
    EXPECT_FALSE(refusedBy([](auto& q) { q.hopSamples = 16384; }));
    EXPECT_TRUE(refusedBy([](auto& q) { q.robustShare = 0.5; }));
    EXPECT_TRUE(refusedBy([](auto& q) { q.distinctLimit = 0; }));
    EXPECT_TRUE(refusedBy([](auto& q) { q.cellHz = 48001; }));
    EXPECT_FALSE(korvane::analysis::ForensicsPlan::of(17, p, 48000.0).ok);
}

TEST(HumPlan, OrderFollowsTheRate)
{
    const korvane::analysis::HumParameters p;
    struct Case
    {
        double rate;
        std::int32_t order;
    };
    // A bin is at most 0.37 Hz wide in these four cases: 8000 / 2^15 = 0.244 and 96000 / 2^18 =
    // 0.366. Unlike the order of the low-end analysers, which stays at 17, this one does fall at
    // 8000 Hz.
    for (const Case c : {Case{44100, 17}, Case{48000, 17}, Case{8000, 15}, Case{96000, 18}})
    {
        const auto plan = korvane::analysis::HumDetector::plan(p, c.rate);
        ASSERT_TRUE(plan.valid) << c.rate;
        EXPECT_EQ(plan.order, c.order) << c.rate;
        EXPECT_EQ(plan.hop, (std::int64_t{1} << c.order) / 2) << c.rate;
        EXPECT_EQ(plan.firstBin, 2);
        // Bins 2 to topBin with both ends included are topBin - 1 bins; the search range counts
        // both ends as well.
        EXPECT_EQ(plan.usableBins, plan.topBin - 1);
        EXPECT_EQ(plan.searchBins, plan.highSearchBin - plan.lowSearchBin + 1);
        EXPECT_GT(plan.noiseBins, 3);
        EXPECT_EQ(plan.mainsIntervalCapacity, 16);
    }
    // q goes back to p before each further change, so that one bad value does not hide the next
    // case.
    auto q = p;
    q.guardHz = 10.0;
    EXPECT_FALSE(korvane::analysis::HumDetector::plan(q, 48000).valid);
    q = p;
    q.fftOrder = 3;
    EXPECT_FALSE(korvane::analysis::HumDetector::plan(q, 48000).valid);
    q = p;
    q.hop = 131073;
    EXPECT_FALSE(korvane::analysis::HumDetector::plan(q, 48000).valid);
    EXPECT_FALSE(korvane::analysis::HumDetector::plan(p, 7999).valid);
}

// Byte-wise 64-bit FNV-1a, written out as a reference for the keys. The default state is the
// standard offset basis; passing another state continues from an earlier hash. Each byte is mixed
// in before the multiplication, and the product wraps modulo 2^64.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes, std::uint64_t state = 0xcbf29ce484222325ULL)
{
    for (const auto b : bytes)
    {
        state ^= b;
        state *= 0x100000001b3ULL;
    }
    return state;
}

TEST(MeasurementPlan, KeysCoverEveryWord)
{
    const MeasurementParameters base;
    const Version core{0, 72, 0, 0};
    const Version session{0, 25, 0, 0};
    const std::uint64_t k = MeasurementPlan::key(7, base, 9, core, session);
    EXPECT_EQ(k, MeasurementPlan::key(7, base, 9, core, session));
    EXPECT_NE(k, MeasurementPlan::key(8, base, 9, core, session));
    EXPECT_NE(k, MeasurementPlan::key(7, base, 10, core, session));
    EXPECT_NE(k, MeasurementPlan::key(7, base, 9, Version{0, 72, 1, 0}, session));
    EXPECT_NE(k, MeasurementPlan::key(7, base, 9, core, Version{1, 25, 0, 0}));

    // Changing any one field changes the key: one change per field of the record.
    const std::vector<std::function<void(MeasurementParameters&)>> changes = {
        [](auto& p) { p.blockFrames += 1; },
        [](auto& p) { p.clipRunCapacity += 1; },
        [](auto& p) { p.stereoColumns += 1; },
        [](auto& p) { p.reservedColumns += 1; },
        [](auto& p) { p.reservedMode += 1; },
        [](auto& p) { p.loudnessMeasurement.floorDb += 1; },
        [](auto& p) { p.loudnessMeasurement.windowMs += 1; },
        [](auto& p) { p.loudnessMeasurement.crossoverHz += 1; },
        [](auto& p) { p.loudnessMeasurement.seconds += 1; },
        [](auto& p) { p.lowEnd.crossoverHz += 1; },
        [](auto& p) { p.lowEnd.lowNoteHz += 1; },
        [](auto& p) { p.lowEnd.highNoteHz += 1; },
        [](auto& p) { p.lowEnd.noteTopHz += 1; },
        [](auto& p) { p.lowEnd.lowestNoteFromHz += 1; },
        [](auto& p) { p.lowEnd.referenceHz += 1; },
        [](auto& p) { p.lowEnd.dutyThresholdDb += 1; },
        [](auto& p) { p.lowEnd.fftOrder += 1; },
        [](auto& p) { p.lowEnd.fftHop += 1; },
        [](auto& p) { p.lowEnd.skipBlocks += 1; },
        [](auto& p) { p.lowEnd.hopCapacity += 1; },
        [](auto& p) { p.infraLow.crossoverHz += 1; },
        [](auto& p) { p.infraLow.lowNoteHz += 1; },
        [](auto& p) { p.infraLow.highNoteHz += 1; },
        [](auto& p) { p.infraLow.noteTopHz += 1; },
        [](auto& p) { p.infraLow.lowestNoteFromHz += 1; },
        [](auto& p) { p.infraLow.referenceHz += 1; },
        [](auto& p) { p.infraLow.dutyThresholdDb += 1; },
        [](auto& p) { p.infraLow.fftOrder += 1; },
        [](auto& p) { p.infraLow.fftHop += 1; },
        [](auto& p) { p.infraLow.skipBlocks += 1; },
        [](auto& p) { p.infraLow.hopCapacity += 1; },
        [](auto& p) { p.lowEnd150.crossoverHz += 1; },
        [](auto& p) { p.lowEnd150.lowNoteHz += 1; },
        [](auto& p) { p.lowEnd150.highNoteHz += 1; },
        [](auto& p) { p.lowEnd150.noteTopHz += 1; },
        [](auto& p) { p.lowEnd150.lowestNoteFromHz += 1; },
        [](auto& p) { p.lowEnd150.referenceHz += 1; },
        [](auto& p) { p.lowEnd150.dutyThresholdDb += 1; },
        [](auto& p) { p.lowEnd150.fftOrder += 1; },
        [](auto& p) { p.lowEnd150.fftHop += 1; },
        [](auto& p) { p.lowEnd150.skipBlocks += 1; },
        [](auto& p) { p.lowEnd150.hopCapacity += 1; },
        [](auto& p) { p.forensics.fftOrder += 1; },
        [](auto& p) { p.forensics.hopSamples += 1; },
        [](auto& p) { p.forensics.cellHz += 1; },
        [](auto& p) { p.forensics.searchFromHz += 1; },
        [](auto& p) { p.forensics.plateauSpanHz += 1; },
        [](auto& p) { p.forensics.floorSpanHz += 1; },
        [](auto& p) { p.forensics.edgeDropDb += 1; },
        [](auto& p) { p.forensics.floorToleranceDb += 1; },
        [](auto& p) { p.forensics.wallDropDb += 1; },
        [](auto& p) { p.forensics.sharpTransitionHz += 1; },
        [](auto& p) { p.forensics.exemptCells += 1; },
        [](auto& p) { p.forensics.nearNyquistFraction += 1; },
        [](auto& p) { p.forensics.emptyBelowDb += 1; },
        [](auto& p) { p.forensics.emptyMinHz += 1; },
        [](auto& p) { p.forensics.robustShare += 1; },
        [](auto& p) { p.forensics.distinctLimit += 1; },
        [](auto& p) { p.bursts.bandLowHz += 1; },
        [](auto& p) { p.bursts.bandHighHz += 1; },
        [](auto& p) { p.bursts.hopMs += 1; },
        [](auto& p) { p.bursts.baselineMs += 1; },
        [](auto& p) { p.bursts.enterDb += 1; },
        [](auto& p) { p.bursts.exitDb += 1; },
        [](auto& p) { p.bursts.eventCapacity += 1; },
        [](auto& p) { p.crest.bandEdgesHz[0] += 1; },
        [](auto& p) { p.crest.bandEdgesHz[1] += 1; },
        [](auto& p) { p.crest.bandEdgesHz[2] += 1; },
        [](auto& p) { p.crest.hopMs += 1; },
        [](auto& p) { p.crest.blockHops += 1; },
        [](auto& p) { p.crest.floorDb += 1; },
        [](auto& p) { p.crest.bandShareFloorDb += 1; },
        [](auto& p) { p.hum.fftOrder += 1; },
        [](auto& p) { p.hum.hop += 1; },
        [](auto& p) { p.hum.quietDb += 1; },
        [](auto& p) { p.hum.toleranceHz += 1; },
        [](auto& p) { p.hum.wanderHz += 1; },
        [](auto& p) { p.hum.neighbourhoodHz += 1; },
        [](auto& p) { p.hum.guardHz += 1; },
        [](auto& p) { p.hum.minProminenceDb += 1; },
        [](auto& p) { p.hum.floorDb += 1; },
        [](auto& p) { p.hum.harmonicToleranceBins += 1; },
        [](auto& p) { p.hum.minStretchFrames += 1; },
        [](auto& p) { p.hum.harmonicCount += 1; },
        [](auto& p) { p.hum.stretchCapacity += 1; },
        [](auto& p) { p.hum.traceCapacity += 1; },
        [](auto& p) { p.tempo.minBpm += 1; },
        [](auto& p) { p.tempo.maxBpm += 1; },
        [](auto& p) { p.tempo.windowSeconds += 1; },
        [](auto& p) { p.tempo.hopSeconds += 1; },
    };
    // The unchanged key is in the list too, so a change that leaves the key as it was shows up as
    // a duplicate.
    std::vector<std::uint64_t> keys{k};
    for (const auto& change : changes)
    {
        // A fresh copy of base for each change keeps the changes from adding up.
        MeasurementParameters p = base;
        change(p);
        keys.push_back(MeasurementPlan::key(7, p, 9, core, session));
    }
    // Sorting puts equal keys side by side, so one pass finds them. This also catches two
    // different changes that lead to the same key, such as crossoverHz in lowEnd and in infraLow.
    // A field added to the record is covered only once it has its own line in the list above.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(MeasurementPlan, ForensicsKeyContinuesFromTheSourceKey)
{
    const std::uint64_t k = 0x0123456789abcdefULL;
    // The hash starts from the source key instead of the offset basis and takes the number as four
    // bytes, lowest first. The second case, with four different bytes, pins that order.
    EXPECT_EQ(MeasurementPlan::forensicsKey(k, 16), fnv1a({0x10, 0, 0, 0}, k));
    EXPECT_EQ(MeasurementPlan::forensicsKey(k, 0x01020304u), fnv1a({4, 3, 2, 1}, k));
}

} // namespace
