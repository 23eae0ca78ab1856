/*
 * Checks how sourceReport turns measurements of a source into a clipping verdict, an
 * already-mastered judgement, a delivery mode with its gain and ceiling, and a short list of facts
 * to say. Each test fills numbered result slots by key, wraps them with inputsOf, and may add a
 * project that names a target. The facts come in a fixed order, clipping first and delivery last,
 * and the tests read them by position. An empty optional means not judged, which differs from
 * false or zero.
 */
#include "core/planner/SourceJudgement.h"
#include "PlannerFixtures.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

using testing::SourceResults;
namespace facts = text::facts;

// Describes a stereo 24-bit source of 180 seconds at 48 kHz. A null r leaves the results at their
// default, as before any measurement. A smaller span hides the later slots, and it must not exceed
// the number the fixture holds.
ObservationInputs inputsOf(const SourceResults* r, std::size_t span = 14)
{
    ObservationInputs in;
    in.rules = rules();
    if (r != nullptr)
        in.results = r->span().first(span);
    in.channels = 2;
    in.sampleRate = 48000;
    in.frames = 48000 * 180;
    in.sourceBits = 24;
    return in;
}

// The name must be an exact built-in one, because the result of find is dereferenced unchecked.
Project projectFor(std::string_view target)
{
    Project p{};
    p.target = *rules().find(target);
    return p;
}

TEST(SourceReport, NoResultsLeaveTheVerdictPending)
{
    // The last two arguments are an asked loudness and an asked ceiling; NAN for both means that
    // nothing was asked.
    const SourceReport r = sourceReport(inputsOf(nullptr), nullptr, NAN, NAN);
    EXPECT_EQ(r.clipping, ClippingVerdict::unmeasured);
    EXPECT_EQ(r.clippingReason, MeasurementReason::pending);
    EXPECT_FALSE(r.integratedLufs);
    // Empty rather than false: without results there is no judgement.
    EXPECT_FALSE(r.alreadyMastered);
    ASSERT_EQ(r.factCount, 1);
    EXPECT_EQ(r.facts[0].id, facts::sourceClippingUnmeasured);
    EXPECT_EQ(r.facts[0].args[0].termId, text::terms::measurementReasonPending);
}

TEST(SourceReport, ClippingVerdicts)
{
    struct Case {
        const char* what;
        double runs, samplePeak, truePeak;
        ClippingVerdict verdict;
        text::FactId fact;
    };
    // The cases pin the precedence. Clipped runs decide first, even with a true peak of -6 dB.
    // samplePeak is linear while truePeak is in dB, so 0.99 is just below full scale and a true
    // peak of 0.4 dB must lie between samples; at 1.0 the samples themselves reach full scale.
    const Case cases[] = {
        {"real clipping", 3, 0.5, -6, ClippingVerdict::clipped, facts::sourceRealClipping},
        {"inter-sample overs", 0, 0.99, 0.4, ClippingVerdict::interSampleOvers, facts::sourceInterSampleOvers},
        {"sample overs", 0, 1.0, 0.4, ClippingVerdict::sampleOvers, facts::sourceSampleOvers},
        {"clean", 0, 0.9, -0.5, ClippingVerdict::clean, facts::sourceNoClipping},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so no value carries over. Slot 0 holds loudness and true
        // peak, slot 1 the clipped runs and the sample peak.
        SourceResults s;
        s.ready(0).number(0, "integratedLufs", -20).number(0, "truePeakDb", c.truePeak);
        s.ready(1).number(1, "runCount", c.runs).number(1, "samplePeak", c.samplePeak);
        const SourceReport r = sourceReport(inputsOf(&s), nullptr, NAN, NAN);
        EXPECT_EQ(r.clipping, c.verdict) << c.what;
        EXPECT_EQ(r.clippingReason, MeasurementReason::none) << c.what;
        ASSERT_GE(r.factCount, 1) << c.what;
        EXPECT_EQ(r.facts[0].id, c.fact) << c.what;
    }
    SourceResults overs;
    overs.ready(0).number(0, "integratedLufs", -20).number(0, "truePeakDb", 0.4);
    overs.ready(1).number(1, "runCount", 0).number(1, "samplePeak", 0.99);
    // The sentence quotes the true peak, not the sample peak of 0.99.
    EXPECT_EQ(sourceReport(inputsOf(&overs), nullptr, NAN, NAN).facts[0].args[0].number, 0.4);

    SourceResults onlyLoudness;
    onlyLoudness.ready(0).number(0, "integratedLufs", -20).number(0, "truePeakDb", -3);
    // With one slot visible the clipping verdict waits, but the loudness from slot 0 is still
    // reported: a partial result is not thrown away.
    const SourceReport pending = sourceReport(inputsOf(&onlyLoudness, 1), nullptr, NAN, NAN);
    EXPECT_EQ(pending.clippingReason, MeasurementReason::pending);
    EXPECT_EQ(pending.integratedLufs, std::optional<double>(-20.0));

    SourceResults noPeak;
    // Slot 0 ends without a result and without a stored reason, and the report then gives
    // unsupported. Slot 1 alone would look clean, but a verdict needs the true peak too.
    noPeak.status(0, 2, MeasurementReason::none);
    noPeak.ready(1).number(1, "runCount", 0).number(1, "samplePeak", 0.5);
    const SourceReport unsure = sourceReport(inputsOf(&noPeak), nullptr, NAN, NAN);
    EXPECT_EQ(unsure.clipping, ClippingVerdict::unmeasured);
    EXPECT_EQ(unsure.clippingReason, MeasurementReason::unsupported);
}

SourceResults masteredSource()
{
    SourceResults s;
    s.ready(0).number(0, "integratedLufs", -9).number(0, "truePeakDb", -0.3);
    s.ready(1).number(1, "runCount", 0).number(1, "samplePeak", 0.9);
    return s;
}

TEST(SourceReport, AnAlreadyMasteredSourceIsDeliveredPeaksOnly)
{
    const SourceResults s = masteredSource();
    const Project p = projectFor("allStreaming");
    const SourceReport r = sourceReport(inputsOf(&s), &p, NAN, NAN);
    EXPECT_EQ(r.alreadyMastered, std::optional<bool>(true));
    // Peak minus loudness: -0.3 - (-9) = 8.7. The tolerance absorbs the rounding of the
    // subtraction.
    EXPECT_NEAR(*r.plrDb, 8.7, 1e-12);
    EXPECT_EQ(r.delivery, DeliveryMode::peaksOnly);
    EXPECT_EQ(r.deliveryCeilingDbTp, std::optional<double>(-2.0));
    // The gain brings the true peak down to the ceiling: -2.0 - (-0.3) = -1.7 dB.
    EXPECT_NEAR(*r.deliveryGainDb, -1.7, 1e-12);
    ASSERT_EQ(r.factCount, 3);
    EXPECT_EQ(r.facts[0].id, facts::sourceNoClipping);
    EXPECT_EQ(r.facts[1].id, facts::sourceAlreadyMastered);
    EXPECT_EQ(r.facts[2].id, facts::sourceDeliveryPeaksOnly);
    // The arguments are the gain first, then the ceiling.
    EXPECT_NEAR(r.facts[2].args[0].number, -1.7, 1e-12);
    EXPECT_EQ(r.facts[2].args[1].number, -2.0);
}

TEST(SourceReport, TargetsThatKeepMastering)
{
    const SourceResults s = masteredSource();
    const Project ebu = projectFor("ebu");
    const SourceReport spec = sourceReport(inputsOf(&s), &ebu, NAN, NAN);
    EXPECT_EQ(spec.delivery, DeliveryMode::mastered);
    EXPECT_FALSE(spec.deliveryGainDb);
    // Two facts instead of three: this target adds no sentence about delivery.
    EXPECT_EQ(spec.factCount, 2);

    Project louder = projectFor("allStreaming");
    // The flag marks a value set by hand. -8 LUFS is louder than the source's -9, and turning the
    // source down cannot reach it, so it has to be mastered.
    louder.targetEdits.lufs = {-8.0, true};
    const SourceReport up = sourceReport(inputsOf(&s), &louder, NAN, NAN);
    EXPECT_EQ(up.delivery, DeliveryMode::mastered);
    EXPECT_EQ(up.facts[up.factCount - 1].id, facts::sourceMasterLouder);

    const Project max = projectFor("maxClean");
    EXPECT_EQ(sourceReport(inputsOf(&s), &max, NAN, NAN).facts[2].id, facts::sourceMasterLouder);
}

// No clipped runs and a low sample peak, so loudness and true peak are the values that steer the
// result.
SourceResults sourceAt(double lufs, double truePeak)
{
    SourceResults s;
    s.ready(0).number(0, "integratedLufs", lufs).number(0, "truePeakDb", truePeak);
    s.ready(1).number(1, "runCount", 0).number(1, "samplePeak", 0.5);
    return s;
}

TEST(SourceReport, CurveFourModesDeliverByTheRuleFourAsIsTest)
{
    // curve4Dense delivers as is from -9 LUFS; the target's ceiling is -1 dBTP, less the
    // limiter's 0.15 dB margin.
    Project p = projectFor("allStreaming");
    p.targetEdits.loudnessMode = {LoudnessMode::curve4Dense, true};

    // -8 LUFS peaking at -0.5 dBTP: 0.65 dB over, peaks only, no gain.
    const SourceResults loud = sourceAt(-8, -0.5);
    const SourceReport r = sourceReport(inputsOf(&loud), &p, NAN, NAN);
    EXPECT_EQ(r.delivery, DeliveryMode::peaksOnly);
    EXPECT_EQ(r.deliveryCeilingDbTp, std::optional<double>(-1.0));
    // A gain of zero is still a value: the source is delivered at its own level, whereas a
    // mastered delivery leaves the optional empty.
    EXPECT_EQ(r.deliveryGainDb, std::optional<double>(0.0));
    ASSERT_GE(r.factCount, 1);
    // The delivery sentence is the last one added, so it is found from the end whatever comes
    // before it.
    const text::Fact& peaks = r.facts[r.factCount - 1];
    EXPECT_EQ(peaks.id, facts::rule4AsIsPeaks);
    EXPECT_EQ(peaks.args[0].number, -9.0);
    // The overshoot includes the margin: -0.5 - (-1.0 - 0.15) = 0.65 dB.
    EXPECT_NEAR(peaks.args[1].number, 0.65, 1e-12);

    // The same source peaking at +1.5 dBTP: 2.65 dB over is too hot to trim; it is mastered.
    const SourceResults hot = sourceAt(-8, 1.5);
    const SourceReport h = sourceReport(inputsOf(&hot), &p, NAN, NAN);
    EXPECT_EQ(h.delivery, DeliveryMode::mastered);
    EXPECT_FALSE(h.deliveryGainDb);
    ASSERT_GE(h.factCount, 1);
    EXPECT_EQ(h.facts[h.factCount - 1].id, facts::rule4AsIsTooHot);
    EXPECT_EQ(h.facts[h.factCount - 1].args[0].number, -9.0);
    EXPECT_NEAR(h.facts[h.factCount - 1].args[1].number, 2.65, 1e-12);

    // A hand-set ceiling is the one held.
    Project lower = p;
    lower.targetEdits.tp = {-2.0, true};
    EXPECT_EQ(sourceReport(inputsOf(&loud), &lower, NAN, NAN).deliveryCeilingDbTp, std::optional<double>(-2.0));

    // An asked quiet target of -14 LUFS under -1 dBTP: the source is brought down by gain alone,
    // and its sentence names no limiter.
    const SourceReport q = sourceReport(inputsOf(&loud), &p, -14.0, -1.0);
    EXPECT_EQ(q.delivery, DeliveryMode::peaksOnly);
    // -14 - (-8) = -6 dB. That takes the peak from -0.5 to -6.5 dBTP, well under the ceiling, so
    // there is nothing to limit.
    EXPECT_NEAR(*q.deliveryGainDb, -6.0, 1e-12);
    ASSERT_GE(q.factCount, 1);
    EXPECT_EQ(q.facts[q.factCount - 1].id, facts::rule4QuietGain);
    EXPECT_EQ(q.facts[q.factCount - 1].args[0].number, -14.0);

    // A quieter source lifted to that target needs more limiting than a quiet target allows:
    // the limiter is held at its 2 dB and the rest said.
    const SourceResults soft = sourceAt(-20, -1.0);
    // The lift of 6 dB would put the peak at +5 dBTP, 6 dB above the asked ceiling and far more
    // than the 2 dB allowed.
    const SourceReport held = sourceReport(inputsOf(&soft), &p, -14.0, -1.0);
    ASSERT_GE(held.factCount, 2);
    EXPECT_EQ(held.facts[held.factCount - 2].id, facts::rule4Quiet);
    EXPECT_EQ(held.facts[held.factCount - 1].id, facts::rule4QuietHeld);
    EXPECT_EQ(held.facts[held.factCount - 1].args[0].number, 2.0);

    // An asked target outside the valid range gives no rule-4 delivery at all.
    const SourceReport refused = sourceReport(inputsOf(&loud), &p, 0.5, -1.0);
    // The same source with nothing asked was delivered peaks only above, so a refused request is
    // not treated as if none had been made.
    EXPECT_EQ(refused.delivery, DeliveryMode::mastered);
    EXPECT_FALSE(refused.deliveryGainDb);
}

TEST(SourceReport, AFormerLossyCodingIsSaid)
{
    SourceResults s;
    // The wall's fields must agree with the 48 kHz rate from inputsOf: Nyquist is 24000 Hz, so
    // 16000 Hz is about 0.667 of it.
    s.ready(5)
        .number(5, "wall.valid", 1)
        .number(5, "wall.cutoffHz", 16000)
        .number(5, "wall.dropDb", 40)
        .number(5, "wall.cutoffFractionOfNyquist", 16000.0 / 24000.0);
    const SourceReport r = sourceReport(inputsOf(&s), nullptr, NAN, NAN);
    ASSERT_EQ(r.factCount, 2);
    EXPECT_EQ(r.facts[1].id, facts::sourceFormerLossy);
}

TEST(SourceReport, AFifthSentenceIsDropped)
{
    SourceReport r;
    // Six are added and four kept, without an error. Whatever is added late is lost, so the more
    // important facts must be added first.
    for (int i = 0; i < 6; ++i)
        r.add(text::Fact::of(facts::sourceDualMono));
    EXPECT_EQ(r.factCount, 4);
}

TEST(ReasonTerm, EveryStoredReasonHasAWord)
{
    EXPECT_EQ(reasonTerm(MeasurementReason::pending), text::terms::measurementReasonPending);
    EXPECT_EQ(reasonTerm(MeasurementReason::memory), text::terms::measurementReasonMemory);
    EXPECT_EQ(reasonTerm(MeasurementReason::masterForgotten), text::terms::measurementReasonMasterForgotten);
}

TEST(ReasonTermDeathTest, NoneAndUnknownReasonsAreBrokenInvariants)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // none has no word, so a caller must know there is a reason before asking for its term.
    EXPECT_DEATH(reasonTerm(MeasurementReason::none), "");
    EXPECT_DEATH(reasonTerm(static_cast<MeasurementReason>(14)), "");
}

} // namespace
} // namespace korvane::session::detail
