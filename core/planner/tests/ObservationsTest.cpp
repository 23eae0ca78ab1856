/*
 * Feeds hand-built analyzer results into the observation builders and checks the state, reason,
 * confidence, severity, level, values and places that come out. SourceResults holds the results by
 * slot number, inputsOf wraps a view of them with file facts such as channels and length, and
 * observed runs one builder while observe fills the whole set of records. The inputs view the
 * results and do not own them, so the results must live until the builder returns. Temporaries
 * passed inside a single expression meet that rule.
 */
#include "core/planner/ObservationFrame.h"
#include "core/analysis/HumRecords.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

using testing::SourceResults;

// The defaults describe a three-minute stereo file at 48 kHz, which gives 180 * 48000 = 8640000
// frames. Each test overrides just what its rule depends on. A smaller span hides the later slots
// from the builders, which is how a test imitates analyzers that have not reported yet.
ObservationInputs inputsOf(const SourceResults& r, std::uint32_t channels = 2, double seconds = 180.0,
                           std::size_t span = 14)
{
    ObservationInputs in;
    in.rules = rules();
    in.results = r.span().first(span);
    in.channels = channels;
    in.sampleRate = 48000;
    // The cast drops the fraction of a frame, so a length such as 9.99 s can never be rounded up
    // to a limit it should stay under.
    in.frames = static_cast<std::uint64_t>(seconds * 48000.0);
    in.sourceBits = 24;
    return in;
}

// The enumerator doubles as the index into records, so the enum order and the record order must
// stay the same. The reference points into the caller's set, and a later observe on that set
// changes what it shows.
const Observation& kind(const Observations& o, ObservationKind k)
{
    return o.records[static_cast<std::size_t>(k)];
}

// Starts from a new Observation on each call, so nothing a previous builder wrote can satisfy an
// expectation. It takes builders with two parameters; observeHum has a third and is called
// directly.
Observation observed(void (*fn)(Observation&, const ObservationInputs&), const ObservationInputs& in)
{
    Observation o;
    fn(o, in);
    return o;
}

TEST(Observe, NoResultsLeaveEveryKindPending)
{
    Observations o;
    // A stale state is planted first, so the test fails if observe skips a record instead of
    // resetting it when there are no results.
    o.records[3].state = ObservationState::observed;
    observe(ObservationInputs{}, o);
    for (const Observation& r : o.records) {
        EXPECT_EQ(r.state, ObservationState::unmeasured);
        EXPECT_EQ(r.reason, MeasurementReason::pending);
        EXPECT_EQ(r.level, ObservationLevel::note);
        EXPECT_EQ(r.handledBy, HandledBy::nothing);
    }
}

TEST(Observe, ThreeResultsDecideOnlyTheLevelKinds)
{
    SourceResults r;
    r.ready(0).number(0, "integratedLufs", -14).number(0, "truePeakDb", -1);
    r.ready(1).number(1, "runCount", 0).number(1, "dcOffset[0]", 0).number(1, "dcOffset[1]", 0);
    r.ready(2)
        .number(2, "sampleRate", 48000)
        .number(2, "leadingSilenceSamples", 0)
        .number(2, "trailingSilenceSamples", 0)
        .number(2, "leadingSilenceValid", 1)
        .number(2, "trailingSilenceValid", 1);
    Observations o;
    // A span of 3 exposes slots 0 to 2 only, so kinds that read slot 3 or later must stay pending.
    observe(inputsOf(r, 2, 180.0, 3), o);
    for (std::size_t k = 0; k < kObservationKindCount; ++k) {
        // These are record indexes, that is, ObservationKind values. Adding or moving a kind means
        // revising this condition and the similar ones in the handled test.
        const bool decided = k == 0 || k == 1 || (k >= 4 && k <= 7);
        EXPECT_EQ(o.records[k].state != ObservationState::unmeasured, decided) << k;
        if (!decided)
            EXPECT_EQ(o.records[k].reason, MeasurementReason::pending) << k;
    }
    // Level and device do not wait for a finding. Clipping has zero runs here and still carries
    // error, while the two bass kinds read slot 3, which is outside the span, and still carry
    // their level and device.
    EXPECT_EQ(kind(o, ObservationKind::clipping).level, ObservationLevel::error);
    EXPECT_EQ(kind(o, ObservationKind::loudestLowNote).level, ObservationLevel::reading);
    EXPECT_EQ(kind(o, ObservationKind::wideBass).handledBy, HandledBy::monoBass);
}

TEST(ObservationFrame, ConfidenceAtTheDoubtfulBound)
{
    const SourceResults none;
    const ObservationInputs in = inputsOf(none);
    Observation o;
    // The bound is strict: 0.5 is not doubtful and 0.4999 is. The severities 2.0 and -1.0 lie
    // outside the range on purpose and must be clamped to 1 and 0.
    markObserved(in, o, 0.5, 2.0);
    EXPECT_FALSE(o.doubtful);
    EXPECT_EQ(o.severity, 1.0);
    markObserved(in, o, 0.4999, -1.0);
    EXPECT_TRUE(o.doubtful);
    EXPECT_EQ(o.severity, 0.0);
    // A NaN compares false with the bound, so it does not count as doubtful, and it is stored as
    // it came instead of being replaced by a number.
    markObserved(in, o, std::nan(""), 0.3);
    EXPECT_FALSE(o.doubtful);
    EXPECT_TRUE(std::isnan(o.confidence));
}

TEST(ObservationFrame, UnusableResultsAndNumbersGiveTheirReasons)
{
    SourceResults r;
    // Slot 6 carries a reason of its own, which must reach the observation unchanged. Slot 1 has
    // ended without one, and the observation then reports unsupported.
    r.status(6, 3, MeasurementReason::cancelled);
    r.status(1, 2, MeasurementReason::none);
    r.ready(0).number(0, "integratedLufs", INFINITY);
    r.ready(4).number(4, "infraLowShare", 0.1, false).number(4, "crossoverHz", 30);
    // Slot 4 stays ready but loses its number table, so the lookup must cope with a null table of
    // length zero and answer unsupported rather than read through it.
    r[4].numbers = nullptr;
    r[4].numberCount = 0;
    Observations o;
    observe(inputsOf(r), o);
    EXPECT_EQ(kind(o, ObservationKind::dualMono).reason, MeasurementReason::cancelled);
    EXPECT_EQ(kind(o, ObservationKind::clipping).reason, MeasurementReason::unsupported);
    EXPECT_EQ(kind(o, ObservationKind::tooQuiet).reason, MeasurementReason::nonFinite);
    EXPECT_EQ(kind(o, ObservationKind::infraLow).reason, MeasurementReason::unsupported);

    // The same ResultNumber is used for three lookups, so each must overwrite the reason left by
    // the one before. No result gives pending, an ended result gives its own reason, and a ready
    // result without that name gives unsupported.
    ResultNumber n;
    numberOf(n, nullptr, "x");
    EXPECT_EQ(n.reason, MeasurementReason::pending);
    numberOf(n, &r[6], "x");
    EXPECT_EQ(n.reason, MeasurementReason::cancelled);
    numberOf(n, &r[0], "truePeakDb");
    EXPECT_EQ(n.reason, MeasurementReason::unsupported);
}

TEST(ObservationFrame, HandledFollowsTheDevicesWhateverTheState)
{
    // The inputs point into the results, which must outlive them.
    const SourceResults none;
    ObservationInputs in = inputsOf(none);
    in.hpfOn = true;
    Observations o;
    observe(in, o);
    for (std::size_t k = 0; k < kObservationKindCount; ++k) {
        // With the high-pass on, exactly records 1 and 11 are marked handled, although no slot is
        // ready and the kinds are therefore undecided.
        const bool handled = k == 1 || k == 11;
        EXPECT_EQ(o.records[k].handled, handled) << k;
    }
    in.hpfOn = false;
    in.monoBassOn = true;
    // The set is reused without clearing, so this also shows that the marks left by the high-pass
    // are withdrawn once it is off.
    observe(in, o);
    for (std::size_t k = 0; k < kObservationKindCount; ++k)
        EXPECT_EQ(o.records[k].handled, k == 12) << k;
}

TEST(ObservationFrame, HistogramQuantile)
{
    // Bins are 0.1 dB wide and start at the given base. The total is 4 and the running sums are 1,
    // 1, 3, 4, so quantile 0.5 needs 2 and lands in bin 2, at -10.0 + 0.2 = -9.8 dB. Quantile 0.25
    // needs 1 and is met by bin 0.
    const std::uint16_t counts[] = {1, 0, 2, 1};
    EXPECT_EQ(histogramQuantileDb(counts, 4, -10.0, 0.5), std::optional<double>(-10.0 + 0.1 * 2));
    EXPECT_EQ(histogramQuantileDb(counts, 4, 0.0, 0.25), std::optional<double>(0.0));
    // A quantile above 1 is held to the last filled bin. The comparison is exact, so the expected
    // value is written as 0.1 * 3, which in doubles is not equal to 0.3.
    EXPECT_EQ(histogramQuantileDb(counts, 4, 0.0, 2.0), std::optional<double>(0.1 * 3));
    // Without counts there is no quantile to give, whether the bins are all zero or there are no
    // bins, and the answer is an empty optional rather than the base level.
    const std::uint16_t none[] = {0, 0};
    EXPECT_FALSE(histogramQuantileDb(none, 2, 0.0, 0.5));
    EXPECT_FALSE(histogramQuantileDb(counts, 0, 0.0, 0.5));
}

TEST(LevelObservations, ClipPlacesAreASecondApart)
{
    SourceResults r;
    r.ready(1).number(1, "runCount", 4).number(1, "clippedSamples[0]", 96).number(1, "clippedSamples[1]", 48);
    // Four rows of six columns; column 0 is the start of a run in samples. The runs at 3.5 s and
    // 3.9 s begin less than a second after the place kept at 3.0 s and are dropped, which leaves
    // 3.0 and 10.0.
    std::vector<double> clips(4 * 6, 0.0);
    const double starts[] = {3.0, 3.5, 3.9, 10.0};
    for (int i = 0; i < 4; ++i)
        clips[i * 6] = starts[i] * 48000.0;
    r.array(1, "clips", 6, clips);
    const Observation o = observed(observeClipping, inputsOf(r, 2, 60.0));
    EXPECT_EQ(o.state, ObservationState::observed);
    EXPECT_EQ(o.values[0], 4.0);
    EXPECT_EQ(o.values[1], 4.0);
    // The share takes the 96 samples of channel 0 alone, not the 144 of both channels, over 60 *
    // 48000 = 2880000 frames. Severity divides that share by 0.001, so it comes to about 0.033.
    EXPECT_DOUBLE_EQ(o.values[2], 96.0 / (60.0 * 48000.0));
    EXPECT_EQ(o.placeCount, 2u);
    EXPECT_EQ(o.places[0], 3.0);
    EXPECT_EQ(o.places[1], 10.0);
    EXPECT_NEAR(o.severity, 96.0 / 2880000.0 / 0.001, 1e-12);

    // The run count decides: 96 clipped samples that form no run are still absent.
    SourceResults none;
    none.ready(1).number(1, "runCount", 0).number(1, "clippedSamples[0]", 96);
    EXPECT_EQ(observed(observeClipping, inputsOf(none)).state, ObservationState::absent);
}

TEST(LevelObservations, DcOffsetLevels)
{
    struct Case {
        double offset;
        ObservationLevel level;
    };
    // Magnitude sets the level, so negative offsets count like positive ones: 0.005 is a note,
    // 0.02 a warning and 0.2 an error. The sign survives in values[1], and the value of the second
    // channel stays 0 for a mono file.
    for (const Case c : {Case{-0.02, ObservationLevel::warning}, Case{-0.2, ObservationLevel::error},
                         Case{0.005, ObservationLevel::note}}) {
        SourceResults r;
        r.ready(1).number(1, "runCount", 0).number(1, "dcOffset[0]", c.offset);
        const Observation o = observed(observeDcOffset, inputsOf(r, 1));
        EXPECT_EQ(o.state, ObservationState::observed) << c.offset;
        EXPECT_EQ(o.values[0], std::fabs(c.offset));
        EXPECT_EQ(o.values[1], c.offset);
        EXPECT_EQ(o.values[2], 0.0);
        EXPECT_EQ(o.placeCount, 1u);
        EXPECT_EQ(o.level, c.level) << c.offset;
    }
    SourceResults mono;
    mono.ready(1).number(1, "runCount", 0).number(1, "dcOffset[0]", -0.02);
    EXPECT_EQ(observed(observeDcOffset, inputsOf(mono, 1)).severity, 1.0);
    SourceResults tiny;
    // An offset too small to report still fills in its values and one place per channel. The
    // headline value is the larger magnitude, 0.0002 from channel 1, not the first channel's.
    tiny.ready(1).number(1, "dcOffset[0]", 0.0001).number(1, "dcOffset[1]", -0.0002);
    const Observation stereo = observed(observeDcOffset, inputsOf(tiny, 2));
    EXPECT_EQ(stereo.state, ObservationState::absent);
    EXPECT_EQ(stereo.placeCount, 2u);
    EXPECT_EQ(stereo.values[0], 0.0002);
}

TEST(LevelObservations, UnusedBitsAgainstTheReferenceDepth)
{
    SourceResults r;
    // No low bit is always zero, so a 16-bit source uses all 16 of its bits and is still 8 short
    // of the reference 24. The shortfall is judged against that reference, not against the
    // source's own depth.
    r.ready(5).number(5, "grid.alwaysZeroLowBits[0]", 0).number(5, "grid.alwaysZeroLowBits[1]", 0);
    ObservationInputs in = inputsOf(r);
    in.sourceBits = 16;
    Observation o = observed(observeBitsUnused, in);
    EXPECT_EQ(o.values[0], 16.0);
    EXPECT_EQ(o.values[1], 16.0);
    EXPECT_EQ(o.values[2], 24.0);
    EXPECT_EQ(o.severity, 1.0);
    EXPECT_EQ(o.level, ObservationLevel::error);
    in.sourceBits = 24;
    EXPECT_EQ(observed(observeBitsUnused, in).state, ObservationState::absent);
    // A source depth of 0 leaves nothing to subtract the zero bits from, so the kind is
    // unsupported rather than absent.
    in.sourceBits = 0;
    EXPECT_EQ(observed(observeBitsUnused, in).reason, MeasurementReason::unsupported);
}

TEST(LevelObservations, QuietShortAndSilentEdges)
{
    struct Case {
        double lufs;
        double severity;
        double gainOnly;
    };
    // Severity climbs over the 15 dB below -40 LUFS: -50 gives 10 / 15, and -60 would give 20 / 15
    // and is held at 1. values[1] is set for -60 but not for -50.
    for (const Case c : {Case{-50, 10.0 / 15.0, 0}, Case{-60, 1, 1}}) {
        SourceResults r;
        r.ready(0).number(0, "integratedLufs", c.lufs);
        const Observation o = observed(observeTooQuiet, inputsOf(r));
        EXPECT_NEAR(o.severity, c.severity, 1e-12);
        EXPECT_EQ(o.values[1], c.gainOnly);
    }
    SourceResults loud;
    // Exactly -40 is not yet too quiet, so the threshold itself belongs to the absent side.
    loud.ready(0).number(0, "integratedLufs", -40);
    EXPECT_EQ(observed(observeTooQuiet, inputsOf(loud)).state, ObservationState::absent);

    // Ten seconds is long enough and anything shorter is reported. Length comes from the frames in
    // the inputs, so this kind is decided even though no slot is ready.
    EXPECT_EQ(observed(observeTooShort, inputsOf(SourceResults{}, 2, 9.99)).state, ObservationState::observed);
    EXPECT_EQ(observed(observeTooShort, inputsOf(SourceResults{}, 2, 10.0)).state, ObservationState::absent);

    // The start holds a valid 2 s of silence, but the end is marked invalid. One invalid edge is
    // enough to leave the whole kind without an answer.
    SourceResults edges;
    edges.ready(2)
        .number(2, "sampleRate", 48000)
        .number(2, "leadingSilenceSamples", 48000 * 2)
        .number(2, "trailingSilenceSamples", 0)
        .number(2, "leadingSilenceValid", 1)
        .number(2, "trailingSilenceValid", 0);
    EXPECT_EQ(observed(observeEdgeSilence, inputsOf(edges)).reason, MeasurementReason::nonFinite);
}

TEST(LevelObservations, AlreadyLimited)
{
    struct Case {
        double plr, runs;
        double severity, third;
    };
    // The first number is peak minus loudness, judged against a limit of 10.5 dB: 8.75 is 1.75
    // below it and gives severity 0.5. At 12 dB that test finds nothing, but 60 runs in three
    // minutes, 20 a minute, are enough to report the kind with severity 0 and values[2] set.
    for (const Case c : {Case{8.75, 0, 0.5, 0}, Case{12, 60, 0, 1}}) {
        SourceResults r;
        r.ready(0).number(0, "integratedLufs", -10).number(0, "truePeakDb", -10 + c.plr);
        r.ready(1).number(1, "runCount", c.runs);
        const Observation o = observed(observeAlreadyLimited, inputsOf(r, 2, 180.0));
        EXPECT_EQ(o.state, ObservationState::observed) << c.plr;
        EXPECT_NEAR(o.severity, c.severity, 1e-12);
        EXPECT_EQ(o.values[2], c.third);
        EXPECT_EQ(o.values[1], 10.5);
    }
    // The counterpart of the second case: the same 12 dB, but one run in three minutes, so neither
    // sign is strong enough.
    SourceResults open;
    open.ready(0).number(0, "integratedLufs", -10).number(0, "truePeakDb", 2);
    open.ready(1).number(1, "runCount", 1);
    EXPECT_EQ(observed(observeAlreadyLimited, inputsOf(open)).state, ObservationState::absent);
}

TEST(FrequencyObservations, WallsOfFormerLossyCoding)
{
    struct Case {
        double drop, confidence;
        bool doubtful;
    };
    // The depth of the drop moves confidence only. Severity is the same for 40 dB and 30 dB
    // because it follows the cutoff, here 16000 / 24000 of the Nyquist frequency.
    for (const Case c : {Case{40, 1, false}, Case{30, 0.375, true}}) {
        SourceResults r;
        r.ready(5)
            .number(5, "wall.valid", 1)
            .number(5, "wall.cutoffHz", 16000)
            .number(5, "wall.dropDb", c.drop)
            .number(5, "wall.cutoffFractionOfNyquist", 16000.0 / 24000.0);
        const Observation o = observed(observeSpectralWall, inputsOf(r));
        EXPECT_EQ(o.state, ObservationState::observed);
        EXPECT_EQ(o.confidence, c.confidence);
        EXPECT_EQ(o.doubtful, c.doubtful);
        EXPECT_NEAR(o.severity, 0.561, 0.0005);
        EXPECT_EQ(o.values[0], 16000.0);
    }
    // The drop is as steep as in the certain case above, but a cutoff at 0.95 of Nyquist is too
    // close to the top of the band to count.
    SourceResults high;
    high.ready(5)
        .number(5, "wall.valid", 1)
        .number(5, "wall.cutoffHz", 22800)
        .number(5, "wall.dropDb", 40)
        .number(5, "wall.cutoffFractionOfNyquist", 0.95);
    EXPECT_EQ(observed(observeSpectralWall, inputsOf(high)).state, ObservationState::absent);
    // When no wall is valid, the reason attached to the cutoff tells two cases apart: too short a
    // signal passes its reason on, whereas no signal means that there is no wall and gives absent.
    SourceResults unsure;
    unsure.ready(5).number(5, "wall.valid", 0).number(5, "wall.cutoffHz", 0, false, MeasurementReason::tooShort);
    EXPECT_EQ(observed(observeSpectralWall, inputsOf(unsure)).reason, MeasurementReason::tooShort);
    SourceResults none;
    none.ready(5).number(5, "wall.valid", 0).number(5, "wall.cutoffHz", 0, false, MeasurementReason::noSignal);
    EXPECT_EQ(observed(observeSpectralWall, inputsOf(none)).state, ObservationState::absent);
}

TEST(FrequencyObservations, LowNotesAndASilentLowEnd)
{
    SourceResults r;
    r.ready(3)
        .number(3, "peakMidi", 20)
        .number(3, "peakNoteHz", 25)
        .number(3, "lowestOccupiedMidi", 28)
        .number(3, "lowestOccupiedHz", 41.2)
        .number(3, "lowestOccupiedSure", 0);
    Observations o;
    observe(inputsOf(r), o);
    EXPECT_EQ(kind(o, ObservationKind::loudestLowNote).values[2], 1.0);
    EXPECT_EQ(kind(o, ObservationKind::lowestLowBand).confidence, 0.25);
    EXPECT_TRUE(kind(o, ObservationKind::lowestLowBand).doubtful);

    SourceResults silent;
    // An analyzer that ended because there was no signal has given an answer: the low-end kinds
    // become absent, not unmeasured. Reusing the set shows that the earlier findings are
    // overwritten.
    silent.status(3, 2, MeasurementReason::noSignal);
    observe(inputsOf(silent), o);
    EXPECT_EQ(kind(o, ObservationKind::loudestLowNote).state, ObservationState::absent);
    EXPECT_EQ(kind(o, ObservationKind::lowestLowBand).state, ObservationState::absent);
    EXPECT_EQ(kind(o, ObservationKind::wideBass).state, ObservationState::absent);
}

TEST(FrequencyObservations, InfraLowWideBassAndPolarity)
{
    SourceResults r;
    r.ready(4).number(4, "infraLowShare", 0.035).number(4, "crossoverHz", 30);
    r.ready(3).number(3, "lowSideFraction", 0.7).number(3, "crossoverHz", 120).number(3, "rawSideFraction", 0.3);
    r.ready(6).number(6, "correlation", -0.2);
    Observations o;
    observe(inputsOf(r), o);
    EXPECT_NEAR(kind(o, ObservationKind::infraLow).severity, 0.5, 1e-12);
    EXPECT_EQ(kind(o, ObservationKind::infraLow).level, ObservationLevel::note);
    // This refers to the record itself, so its checks must come before the mono call to observe
    // further down, which rewrites the same record.
    const Observation& polarity = kind(o, ObservationKind::polarity);
    EXPECT_EQ(polarity.state, ObservationState::observed);
    // The value agrees with 1 - 2 * 0.7 = -0.4, taken from the side fraction of the lows. It is
    // not the -0.2 of slot 6, which covers another measurement.
    EXPECT_NEAR(polarity.values[2], -0.4, 1e-12);
    EXPECT_NEAR(polarity.severity, 0.8, 1e-12);
    EXPECT_EQ(kind(o, ObservationKind::wideBass).severity, 1.0);

    // The same numbers with one channel: mono has no side signal, so both stereo kinds must be
    // absent whatever the results say.
    observe(inputsOf(r, 1), o);
    EXPECT_EQ(kind(o, ObservationKind::wideBass).state, ObservationState::absent);
    EXPECT_EQ(kind(o, ObservationKind::polarity).state, ObservationState::absent);
}

// 40 bursts of 10 hops, 15 dB over their baseline, over eligible hops that span two minutes.
SourceResults sibilant(double shareDb, std::vector<double> intervals = {}, double eligible = 12000,
                       double burst = 400)
{
    SourceResults r;
    // A hop of 480 samples at 48 kHz lasts 10 ms, so 12000 eligible hops make 120 s. The 400 burst
    // hops equal 40 events of 10 hops each; keep the three in step when changing one of them.
    r.ready(8)
        .number(8, "sampleRate", 48000)
        .number(8, "hopSamples[0]", 480)
        .number(8, "eligibleHops[0]", eligible)
        .number(8, "burstHops[0]", burst)
        .number(8, "domeShare", 0.1)
        .number(8, "sideAbsent", 1);
    std::vector<double> events;
    for (int i = 0; i < 40; ++i) {
        double e[16] = {};
        // Events start at 1 s, 2 s and so on up to 40 s, given in samples.
        e[2] = (i + 1) * 48000.0;
        // Energy is set relative to domeShare, so shareDb is the ratio between the two in dB:
        // -1.25 gives 0.1 * 0.75, or about 0.075.
        e[3] = 0.1 * std::pow(10.0, shareDb / 10.0);
        e[5] = 15.0;
        e[6] = 1.0;
        e[8] = 10.0;
        events.insert(events.end(), e, e + 16);
    }
    r.array(8, "midEvents", 16, events);
    // Without intervals there is no rhythm to judge, and the regularity check cannot hide the
    // bursts.
    if (!intervals.empty()) {
        r.number(8, "modalIntervalHops[0]", 2);
        r.array(8, "midIntervals", 2, intervals);
    }
    return r;
}

TEST(SibilanceObservation, RateShareAndExcess)
{
    const Observation o = observed(observeSibilance, inputsOf(sibilant(-1.25)));
    EXPECT_EQ(o.state, ObservationState::observed);
    // Forty bursts over two minutes make 20 a minute.
    EXPECT_DOUBLE_EQ(o.values[1], 20.0);
    EXPECT_NEAR(o.values[0], 15.0, 1e-9);
    EXPECT_NEAR(o.severity, 0.5, 1e-9);
    // A share of -1.25 dB falls in the bin at -1.3 dB: 0.5 of the rate ramp times 0.7 / 1.5.
    EXPECT_NEAR(o.confidence, 0.5 * 0.7 / 1.5, 1e-9);
    EXPECT_TRUE(o.doubtful);
    // Forty events are cut down to three places. All have the same excess, and the earliest is
    // among those kept.
    EXPECT_EQ(o.placeCount, 3u);
    EXPECT_EQ(o.places[0], 1.0);
}

TEST(SibilanceObservation, TheLoudestMomentsInTime)
{
    std::vector<double> events;
    // The three largest excesses are 20, 20 and 15, at 2 s, 4 s and 3 s. They are chosen by excess
    // but listed by time, hence 2, 3, 4.
    const double excess[] = {12, 20, 15, 20, 9};
    for (int i = 0; i < 5; ++i) {
        double e[16] = {};
        e[2] = (i + 1) * 48000.0;
        e[3] = 0.1;
        e[5] = excess[i];
        e[6] = 1.0;
        // The last burst is the longest but the weakest, so a choice by length would wrongly bring
        // in 5 s.
        e[8] = 5.0 + (i == 4 ? 10.0 : 0.0);
        events.insert(events.end(), e, e + 16);
    }
    SourceResults five;
    five.ready(8)
        .number(8, "sampleRate", 48000)
        .number(8, "hopSamples[0]", 480)
        .number(8, "eligibleHops[0]", 1000)
        .number(8, "burstHops[0]", 10)
        .number(8, "domeShare", 0.1)
        .number(8, "sideAbsent", 1);
    five.array(8, "midEvents", 16, events);
    const Observation o = observed(observeSibilance, inputsOf(five));
    EXPECT_EQ(o.placeCount, 3u);
    EXPECT_EQ(o.places[0], 2.0);
    EXPECT_EQ(o.places[1], 3.0);
    EXPECT_EQ(o.places[2], 4.0);
}

TEST(SibilanceObservation, OnlyBurstsOfFiveToFifteenHopsCount)
{
    // Both ends of the range count and the nearest lengths outside it do not. With a single event,
    // a rate above zero shows that it was accepted.
    for (double hops : {4.0, 5.0, 15.0, 16.0}) {
        SourceResults r;
        r.ready(8)
            .number(8, "sampleRate", 48000)
            .number(8, "hopSamples[0]", 480)
            .number(8, "eligibleHops[0]", 1000)
            .number(8, "burstHops[0]", 10)
            .number(8, "domeShare", 0.1)
            .number(8, "sideAbsent", 1);
        std::vector<double> e(16, 0.0);
        e[3] = 0.1;
        e[5] = 12.0;
        e[6] = 1.0;
        e[8] = hops;
        r.array(8, "midEvents", 16, e);
        const Observation o = observed(observeSibilance, inputsOf(r));
        EXPECT_EQ(o.values[1] > 0.0, hops == 5.0 || hops == 15.0) << hops;
    }
}

TEST(SibilanceObservation, BlindDetectorsAndRegularPatterns)
{
    // When half of the eligible hops are in bursts, 50 of 100, the detector has no calm baseline
    // left and reports capacity. With no eligible hops there was nothing to listen to, which is
    // noSignal.
    EXPECT_EQ(observed(observeSibilance, inputsOf(sibilant(-0.5, {}, 100, 50))).reason, MeasurementReason::capacity);
    EXPECT_EQ(observed(observeSibilance, inputsOf(sibilant(-0.5, {}, 0, 0))).reason, MeasurementReason::noSignal);

    // All interval weight at one and two times the modal interval of 2 hops: rows 1 and 3.
    const Observation periodic = observed(observeSibilance, inputsOf(sibilant(-0.5, {0, 0, 5, 0, 0, 0, 3, 0})));
    EXPECT_EQ(periodic.state, ObservationState::absent);
    // Row n stands for an interval of n + 1 hops and has two columns, so index 20 is row 10, or 11
    // hops. That is neither one nor two times the modal 2 hops, and the bursts are kept as
    // irregular.
    std::vector<double> offBeat(22, 0.0);
    offBeat[20] = 4.0;
    const Observation irregular = observed(observeSibilance, inputsOf(sibilant(-0.5, offBeat)));
    EXPECT_EQ(irregular.state, ObservationState::observed);
}

// A hum result whose channel 0 holds a 50 Hz line of `prominence` dB, `under` dB below a
// programme mean square of 0.01.
SourceResults humming(double prominence, double under, analysis::HumReason reason = analysis::HumReason::measured)
{
    SourceResults r;
    r.ready(2).number(2, "programmeMeanSquare", 0.01);
    r.ready(10)
        .number(10, "reason[0]", static_cast<double>(reason))
        .number(10, "prominenceDb[0]", prominence)
        .number(10, "fundamentalHz[0]", 50)
        .number(10, "tonePower[0]", 0.01 * std::pow(10.0, -under / 10.0))
        .number(10, "reason[1]", 6);
    return r;
}

TEST(HumObservations, HeldLines)
{
    Observation o;
    // The last argument chooses between held lines, false, and wandering ones, true. The
    // observation is reused from call to call, so each call has to replace the state, severity and
    // level of the one before.
    observeHum(o, inputsOf(humming(25, 50)), false);
    EXPECT_EQ(o.state, ObservationState::observed);
    EXPECT_NEAR(o.confidence, 0.5, 1e-12);
    EXPECT_NEAR(o.severity, 0.5, 1e-9);
    EXPECT_EQ(o.level, ObservationLevel::warning);
    EXPECT_EQ(o.values[0], 50.0);
    // Severity falls with distance below the programme: 50 dB gives 0.5 and 55 dB gives 0.25, a
    // slope of 0.05 per dB. The level drops from warning to note along with it.
    observeHum(o, inputsOf(humming(25, 55)), false);
    EXPECT_NEAR(o.severity, 0.25, 1e-9);
    EXPECT_EQ(o.level, ObservationLevel::note);
    observeHum(o, inputsOf(humming(9, 50)), false);
    EXPECT_EQ(o.state, ObservationState::absent);
    // The prominence of 9 dB alone would mean absent, as just above. The reason is looked at
    // first, because a channel without a spectrum frame has not been measured.
    observeHum(o, inputsOf(humming(9, 50, analysis::HumReason::noSpectrumFrame)), false);
    EXPECT_EQ(o.state, ObservationState::unmeasured);
    EXPECT_EQ(o.reason, MeasurementReason::tooShort);
}

TEST(HumObservations, WanderingLinesAreAlwaysDoubtful)
{
    SourceResults r = humming(40, 50, analysis::HumReason::unsteady);
    // One candidate row of 36 columns with a 60 Hz line of 40 dB prominence and power 1e-7, again
    // 50 dB below the programme. The frequency differs from the 50 Hz that humming puts in channel
    // 0, so the result shows which source was read.
    std::vector<double> row(36, 0.0);
    row[18] = 1;
    row[19] = 1;
    row[22] = 60;
    row[23] = 1e-7;
    row[26] = 40;
    r.array(10, "candidates", 36, row);
    Observation o;
    observeHum(o, inputsOf(r), true);
    EXPECT_EQ(o.state, ObservationState::observed);
    // Even 40 dB of prominence leaves a wandering line at 0.25, below the doubtful bound, and its
    // level stays a note where a held line of the same power gives a warning.
    EXPECT_EQ(o.confidence, 0.25);
    EXPECT_TRUE(o.doubtful);
    EXPECT_EQ(o.values[0], 60.0);
    EXPECT_EQ(o.level, ObservationLevel::note);
    // The same results asked for held lines give absent, so one unsteady hum is not reported
    // twice.
    observeHum(o, inputsOf(r), false);
    EXPECT_EQ(o.state, ObservationState::absent);
}

} // namespace
} // namespace korvane::session::detail
