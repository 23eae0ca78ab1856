/*
 * Checks how observations and raw measurement results become facts, comparing fact ids and
 * arguments rather than finished wording. ObservationText turns each observation record into at
 * most one sentence, chosen by its state, level, values and places. ReadingText goes straight from
 * the result slots to a list of readings, and the channel count decides which of them appear. Both
 * lists follow the order of their kind enums, and several checks depend on that order.
 */
#include "core/planner/ObservationFrame.h"
#include "core/planner/ObservationText.h"
#include "core/planner/ReadingText.h"
#include "PlannerFixtures.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

namespace korvane::session {
namespace {

using detail::testing::SourceResults;
namespace facts = text::facts;
namespace terms = text::terms;

TEST(ObservationText, AFreshRecordSetIsUnmeasuredThroughout)
{
    const ObservationFacts f = ObservationText::facts(Observations{});
    // One record for each kind; the cast in the loop relies on kinds being numbered from 0 to 16
    // without gaps.
    ASSERT_EQ(f.count, 17);
    for (std::size_t k = 0; k < 17; ++k) {
        EXPECT_EQ(f.entries[k].kind, static_cast<ObservationKind>(k));
        EXPECT_EQ(f.entries[k].fact.id, facts::observationUnmeasured);
        // The term is found by adding k to the first one, so the observation terms must stay
        // contiguous and in the same order as the kinds.
        EXPECT_EQ(f.entries[k].fact.args[0].termId, terms::observationClipping + k);
        EXPECT_EQ(f.entries[k].fact.args[1].termId, terms::measurementReasonPending);
    }
    Observations absent;
    // An absent observation yields no entry at all, unlike an unmeasured one, which yields a
    // sentence giving its reason.
    for (Observation& o : absent.records)
        o.state = ObservationState::absent;
    EXPECT_EQ(ObservationText::facts(absent).count, 0);
}

TEST(ObservationText, SentencesFollowLevelsAndPlaces)
{
    Observation dc;
    dc.state = ObservationState::observed;
    dc.level = ObservationLevel::note;
    // The stereo sentence takes the second and third values, one for each channel, and keeps their
    // signs; the first value is not quoted.
    dc.values = {0.002, 0.0015, -0.002};
    dc.placeCount = 2;
    const text::Fact stereo = *ObservationText::fact(ObservationKind::dcOffset, dc);
    EXPECT_EQ(stereo.id, facts::sourceDcNoteStereo);
    EXPECT_EQ(stereo.args[0].number, 0.0015);
    EXPECT_EQ(stereo.args[0].digits, 4);
    EXPECT_EQ(stereo.args[1].number, -0.002);
    dc.level = ObservationLevel::warning;
    // With one place the sentence is no longer the stereo form, and the warning level selects the
    // stronger fact.
    dc.placeCount = 1;
    EXPECT_EQ(ObservationText::fact(ObservationKind::dcOffset, dc)->id, facts::sourceDc);

    Observation clips;
    clips.state = ObservationState::observed;
    clips.values = {4, 0.8, 0};
    clips.placeCount = 2;
    // placeCount says how many entries count, so the trailing 0 is not a place. Argument 0 is the
    // number of clips and argument 2 the second place, 10.
    clips.places = {3, 10, 0};
    const text::Fact two = *ObservationText::fact(ObservationKind::clipping, clips);
    EXPECT_EQ(two.id, facts::sourceClipsAt2);
    EXPECT_EQ(two.args[0].integer, 4);
    EXPECT_EQ(two.args[2].number, 10.0);
    // Raising the second value from 0.8 to 12 is enough to change the sentence, although the
    // places are unchanged.
    clips.values[1] = 12;
    EXPECT_EQ(ObservationText::fact(ObservationKind::clipping, clips)->id, facts::sourceClipped);

    Observation wall;
    wall.state = ObservationState::observed;
    wall.values = {16000, 40, 0.333};
    const text::Fact lossy = *ObservationText::fact(ObservationKind::spectralWall, wall);
    EXPECT_EQ(lossy.id, facts::sourceLossy);
    // Stored in Hz and spoken in kHz: 16000 becomes 16.0 with one digit.
    EXPECT_EQ(lossy.args[0].number, 16.0);
    EXPECT_EQ(lossy.args[0].unit, text::Unit::khz);
    EXPECT_EQ(lossy.args[0].digits, 1);

    Observation note;
    note.state = ObservationState::observed;
    // The first value is cut to an integer, not rounded: 33.9 gives 33.
    note.values = {33.9, 55, 0};
    EXPECT_EQ(ObservationText::fact(ObservationKind::loudestLowNote, note)->args[0].integer, 33);
    EXPECT_FALSE(ObservationText::fact(ObservationKind::hum, Observation{ObservationState::absent}));
}

TEST(ObservationText, ObservedSourcesInWords)
{
    SourceResults r;
    r.ready(0).number(0, "integratedLufs", -60).number(0, "truePeakDb", -40);
    r.ready(5).number(5, "grid.alwaysZeroLowBits[0]", 0);
    detail::ObservationInputs in;
    in.rules = detail::rules();
    in.results = r.span();
    in.channels = 1;
    in.sampleRate = 44100;
    in.frames = 44100 * 60;
    in.sourceBits = 16;
    Observations o;
    // Goes through the real observe step instead of hand-made records, so it also ties the record
    // indexes 2 and 5 to their kinds.
    detail::observe(in, o);
    const text::Fact bits = *ObservationText::fact(ObservationKind::bitsUnused, o.records[2]);
    EXPECT_EQ(bits.id, facts::sourceShallowMix);
    EXPECT_EQ(bits.args[0].integer, 16);
    EXPECT_EQ(bits.args[1].integer, 24);
    EXPECT_EQ(ObservationText::fact(ObservationKind::tooQuiet, o.records[5])->id, facts::sourceGainOnly);
    // Compares addresses: of must return the record inside o, not a copy, and humWandered must be
    // the last, at index 16.
    EXPECT_EQ(&ObservationText::of(o, ObservationKind::humWandered), &o.records[16]);
}

TEST(ObservationTextDeathTest, KindsBeyondTheSeventeenAreBrokenInvariants)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Observations o{};
    EXPECT_DEATH(ObservationText::of(o, static_cast<ObservationKind>(17)), "");
    Observation noReason;
    // A default record is unmeasured, and its sentence has to name a reason, so none leaves
    // nothing to say and breaks the invariant.
    noReason.reason = MeasurementReason::none;
    EXPECT_DEATH(ObservationText::fact(ObservationKind::hum, noReason), "");
}

bool has(const SourceReadings& r, ReadingKind k)
{
    for (std::size_t i = 0; i < r.count; ++i)
        if (r.entries[i].kind == k)
            return true;
    return false;
}

// Returns the first match as a reference into r, so r must outlive it. A missing kind is recorded
// as a failure, and entry 0 is returned merely to have something valid to refer to; the test then
// carries on.
const text::Fact& factOf(const SourceReadings& r, ReadingKind k)
{
    for (std::size_t i = 0; i < r.count; ++i)
        if (r.entries[i].kind == k)
            return r.entries[i].fact;
    ADD_FAILURE() << "no reading " << int(k);
    return r.entries[0].fact;
}

// The two channels get different values on purpose, so a test can tell whether a reading takes the
// first, the larger or the sum. Some entries contradict each other, such as a side event count
// beside sideAbsent.
SourceResults readable()
{
    SourceResults r;
    r.ready(0).number(0, "integratedLufs", -14.2).number(0, "truePeakDb", -1.1);
    r.ready(1)
        .number(1, "runCount", 3)
        .number(1, "dcOffset[0]", 0.001)
        .number(1, "dcOffset[1]", -0.002)
        .number(1, "longestRun[0]", 4)
        .number(1, "longestRun[1]", 7)
        .number(1, "clippedSamples[0]", 10)
        .number(1, "clippedSamples[1]", 20)
        .number(1, "samplePeakDb", -0.1);
    r.ready(5).number(5, "grid.minExactPcmBits[0]", 16).number(5, "grid.minExactPcmBits[1]", 24);
    r.ready(6).number(6, "correlation", 0.8).number(6, "columns", 120);
    r.ready(8)
        .number(8, "sideAbsent", 1)
        .number(8, "eventsInvalidReason[0]", 0)
        .number(8, "eventCount[0]", 12)
        .number(8, "eventsInvalidReason[1]", 0)
        .number(8, "eventCount[1]", 5);
    r.ready(10)
        .number(10, "valid[0]", 1)
        .number(10, "fundamentalObserved[0]", 0)
        .number(10, "fundamentalHz[0]", 50)
        .number(10, "valid[1]", 1)
        .number(10, "fundamentalObserved[1]", 1)
        .number(10, "fundamentalHz[1]", 60);
    r.ready(11).number(11, "headlineBpm", 0).number(11, "headlineLabel", 2);
    return r;
}

TEST(ReadingText, StereoReadings)
{
    const SourceResults r = readable();
    const SourceReadings s = ReadingText::source(r.span(), 2);
    // The single offset reading is for mono; stereo splits it into left and right.
    EXPECT_FALSE(has(s, ReadingKind::dcOffset));
    EXPECT_EQ(factOf(s, ReadingKind::dcOffsetRight).args[0].number, -0.002);
    // The channels need 16 and 24 bits, and the larger is given, since the file as a whole needs
    // it.
    EXPECT_EQ(factOf(s, ReadingKind::pcmBits).args[0].number, 24.0);
    EXPECT_EQ(factOf(s, ReadingKind::correlation).args[0].digits, 2);
    EXPECT_TRUE(has(s, ReadingKind::burstsMid));
    // Side events are counted as 5, but sideAbsent takes precedence and the reading is left out.
    EXPECT_FALSE(has(s, ReadingKind::burstsSide));
    // The first hum entry, 50 Hz, is valid but not observed, so the second one's 60 Hz is used.
    EXPECT_EQ(factOf(s, ReadingKind::hum).args[0].number, 60.0);
    // A tempo of 0 means no number to show, while its confidence is still given, as a word.
    EXPECT_FALSE(has(s, ReadingKind::tempo));
    const text::Fact& confidence = factOf(s, ReadingKind::tempoConfidence);
    EXPECT_EQ(confidence.id, facts::tempoConfidence);
    EXPECT_EQ(confidence.args[0].termId, terms::tempoConfidenceMedium);
    // The longest run is the larger of 4 and 7, while clipped samples are added up: 10 + 20 = 30.
    EXPECT_EQ(factOf(s, ReadingKind::longestRun).args[0].number, 7.0);
    EXPECT_EQ(factOf(s, ReadingKind::clippedSamples).args[0].number, 30.0);
    EXPECT_EQ(factOf(s, ReadingKind::samplePeak).args[0].unit, text::Unit::dbfs);
    for (std::size_t i = 0; i < s.count; ++i) {
        // Strictly rising kinds prove both the order and that no reading appears twice.
        if (i > 0)
            EXPECT_LT(s.entries[i - 1].kind, s.entries[i].kind);
        if (s.entries[i].kind != ReadingKind::tempoConfidence)
            EXPECT_EQ(s.entries[i].fact.id, facts::value);
    }
}

TEST(ReadingText, MonoReadingsAndEmptySpans)
{
    const SourceResults r = readable();
    const SourceReadings m = ReadingText::source(r.span(), 1);
    EXPECT_TRUE(has(m, ReadingKind::dcOffset));
    EXPECT_FALSE(has(m, ReadingKind::dcOffsetLeft));
    EXPECT_FALSE(has(m, ReadingKind::dcOffsetRight));
    EXPECT_FALSE(has(m, ReadingKind::correlation));
    // With one channel the second channel's values are ignored even though the slots hold them: 16
    // bits, not 24, and a run of 4, not 7.
    EXPECT_EQ(factOf(m, ReadingKind::pcmBits).args[0].number, 16.0);
    EXPECT_EQ(factOf(m, ReadingKind::longestRun).args[0].number, 4.0);
    EXPECT_EQ(ReadingText::source({}, 2).count, 0);
    EXPECT_EQ(ReadingText::name(ReadingKind::checkPasses), terms::readingCheckPasses);
    EXPECT_EQ(ReadingText::name(ReadingKind::integrated), terms::readingIntegrated);
}

TEST(ReadingText, CrestBlocks)
{
    SourceResults five;
    // Five bands per block, two blocks. Adding up by band, the first gives 1 + 1 = 2 and the
    // second 0 + 1 = 1. The last has 0 and 0.5, and 0.5 does not count as active, so it stays at
    // 0.
    five.ready(9).number(9, "invalidReason", 0).array(9, "active", 5, {1, 0, 1, 1, 0, 1, 1, 0, 1, 0.5});
    const SourceReadings s = ReadingText::source(five.span(), 2);
    EXPECT_EQ(factOf(s, ReadingKind::crestBlocksLow).args[0].number, 2.0);
    EXPECT_EQ(factOf(s, ReadingKind::crestBlocksLowMid).args[0].number, 1.0);
    EXPECT_EQ(factOf(s, ReadingKind::crestBlocksFull).args[0].number, 0.0);

    SourceResults three;
    // Three values per block do not fit the five bands, so the crest readings are left out rather
    // than filled in part.
    three.ready(9).number(9, "invalidReason", 0).array(9, "active", 3, {1, 1, 1});
    const SourceReadings none = ReadingText::source(three.span(), 2);
    for (std::size_t i = 0; i < none.count; ++i)
        EXPECT_LT(none.entries[i].kind, ReadingKind::crestBlocksLow);
}

} // namespace
} // namespace korvane::session
