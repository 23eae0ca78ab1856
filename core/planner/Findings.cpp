/*
 * Derives what the saturation, limiter and dither stages come to from the measurements, the rules
 * and the machine and hand layers. For the limiter, needlesAnswer gathers loudness and clip
 * readings and passes them to decideNeedles, which settles whether to cut and why. limiterFinding
 * then lays the hand settings over that answer and records whether the result still follows it.
 * Missing readings travel as empty optionals, so a finding can be made before everything is
 * measured.
 */
#include "core/planner/Findings.h"

#include "core/session/records/Analyzer.h"
#include "core/math/math.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

namespace korvane::session::detail {

namespace {

using toml::embedded::View;

constexpr std::uint8_t kBool = 3;

View peakClipperOf(const Rules& rules)
{
    return rules.engine.find("limiter").find("peakClipper");
}

double peakClipperNumber(const Rules& rules, std::string_view key)
{
    return numberAt(peakClipperOf(rules).find(key));
}

// An untouched share does not hold the stage back. A touched one has to exceed 0.0005, so a share
// of exactly 0.0005 counts as zero.
bool shareAllows(const Touched<double>& share)
{
    return !share.touched || share.value > 0.0005;
}

// The decision of the needles answer, once need, peak-to-loudness ratio and clip rate are known.
void decideNeedles(const PlanInputs& inputs, NeedlesAnswer& a)
{
    // The tests run in order and the first that applies gives the reason, so moving one changes
    // which reason is reported. The place stays none on each early return.
    const Rules& rules = inputs.rules;
    auto stop = [&](NeedlesWhy why) { a.why = why; };
    if (!inputs.hasDevice(Device::limiter))
        return stop(NeedlesWhy::shell);
    if (rules.row(inputs.target).noClipper)
        return stop(NeedlesWhy::target);
    if (quietInput(inputs).quiet)
        return stop(NeedlesWhy::quiet);
    // Both optionals are dereferenced further down, so this test has to come before the need and
    // ratio comparisons.
    if (!a.needDb || !a.plrDb)
        return stop(NeedlesWhy::noReadings);
    if (*a.needDb <= peakClipperNumber(rules, "littleNeedDb"))
        return stop(NeedlesWhy::littleNeed);
    // An unknown clip rate does not stop the decision; only a known rate at or above the threshold
    // does.
    if (a.clippedPerMinute && regularlyClipped(rules, *a.clippedPerMinute).clipped)
        return stop(NeedlesWhy::clipped);
    // The size is tested before the slot is indexed. Needles results that do not agree with the
    // inputs are treated as still pending.
    if (inputs.results.size() <= slotOf(Analyzer::needles) || !inputs.needlesAgree)
        return stop(NeedlesWhy::pending);
    const MeasurementResult& needles = inputs.results[slotOf(Analyzer::needles)];
    if (needles.status == MeasurementStatus::pending)
        return stop(NeedlesWhy::pending);
    if (needles.status > code(MeasurementStatus::stopped))
        storageOverflow();
    if (needles.status != MeasurementStatus::ready) {
        a.reason = needles.reason;
        return stop(NeedlesWhy::unmeasured);
    }
    const std::optional<double> runs = readingOf(needles, "runCount");
    const std::optional<double> p90 = readingOf(needles, "p90Ms");
    const std::optional<double> bass = readingOf(needles, "bassDoseShare");
    if (!runs || !p90 || !bass) {
        a.reason = MeasurementReason::unsupported;
        return stop(NeedlesWhy::unmeasured);
    }
    // Written as a negation so that a NaN count also ends here.
    if (!(*runs > 0.0))
        return stop(NeedlesWhy::noExcursions);
    // Stored before the remaining tests, so a refusal for low ratio, bass or long runs still
    // carries the readings behind it.
    a.p90Ms = p90;
    a.bassDoseShare = bass;
    if (*a.plrDb < peakClipperNumber(rules, "longPlrDb"))
        return stop(NeedlesWhy::lowPlr);
    if (*bass >= peakClipperNumber(rules, "longBassShare"))
        return stop(NeedlesWhy::bass);
    if (*p90 >= peakClipperNumber(rules, "longP90Ms"))
        return stop(NeedlesWhy::longRuns);
    a.why = NeedlesWhy::cut;
    double cut = 0.0;
    // The larger cut needs all three short limits to hold. A source that passes the long limits
    // but misses one short limit gets the between cut.
    if (*p90 <= peakClipperNumber(rules, "shortP90Ms") && *bass <= peakClipperNumber(rules, "shortBassShare")
        && *a.plrDb >= peakClipperNumber(rules, "shortPlrDb")) {
        a.place = NeedlesPlace::shortRuns;
        cut = peakClipperNumber(rules, "shortCutDb");
    } else {
        a.place = NeedlesPlace::between;
        cut = peakClipperNumber(rules, "betweenCutDb");
    }
    // Negative zero and NaN both become plain 0.0. The place is already set, so a cut of 0 dB
    // still counts as cutting.
    a.cutDb = cut == 0.0 || cut != cut ? 0.0 : cut;
}

} // namespace

bool saturationTicked(const Layers<SaturationFields>& layers)
{
    // A touched switch outranks the share; without one, merely touching the share counts as
    // switching on. A drive touched by hand rules out the ticked state, even at 0 dB.
    const bool switched = layers.hand.on.touched ? layers.hand.on.value : layers.hand.share.touched;
    return switched && !layers.hand.drive.touched && !(layers.machine.drive > 0.0);
}

double saturationKnob(const Rules& rules, const Layers<SaturationFields>& layers)
{
    if (saturationTicked(layers))
        return numberAt(rules.engine.find("saturation").find("whenTicked"));
    return effective(layers.machine.drive, layers.hand.drive);
}

SaturationFinding saturationFinding(const PlanInputs& inputs, const Devices& devices)
{
    const Layers<SaturationFields>& saturation = devices.saturation;
    SaturationFinding f;
    f.knobDb = saturationKnob(inputs.rules, saturation);
    const InputLevels levels = inputLevels(inputs);
    if (inputs.hasDevice(Device::saturation) && effectiveOn(saturation) && f.knobDb > 0.0 && levels.truePeakDb
        && shareAllows(saturation.hand.share)) {
        f.on = true;
        f.truePeakDb = levels.truePeakDb;
        // Scales the knob's excess gain by the peak's distance from full scale. With a knob of
        // 6.02 dB, d is about 1; a true peak of -6.02 dBTP makes g about 2, so the drive is 20
        // log10(3), about 9.54 dB. At 0 dBTP the drive equals the knob.
        const double d = math::exp10(f.knobDb / 20.0) - 1.0;
        const double g = math::exp10(-*levels.truePeakDb / 20.0);
        f.driveDb = 20.0 * math::log10(1.0 + d * g);
    }
    return f;
}

NeedlesKnob needlesKnob(const Layers<LimiterFields>& layers, bool handCounts)
{
    NeedlesKnob k{layers.machine.needles, layers.machine.needlesDb, false};
    if (!handCounts)
        return k;
    const LimiterFields<Touched>& hand = layers.hand;
    // A touched depth is taken even when the touched mode is off or automatic; it implies manual
    // only if the mode is untouched.
    if (hand.needlesDb.touched) {
        k.needlesDb = hand.needlesDb.value;
        k.mode = hand.needles.touched ? hand.needles.value : NeedlesMode::manual;
        k.fromHand = true;
    } else if (hand.needles.touched) {
        k.mode = hand.needles.value;
        k.fromHand = true;
    }
    return k;
}

ClippedAnswer regularlyClipped(const Rules& rules, double perMinute)
{
    const double threshold = peakClipperNumber(rules, "clippedPerMinute");
    return {perMinute >= threshold, threshold};
}

NeedlesAnswer needlesAnswer(const PlanInputs& inputs)
{
    NeedlesAnswer a;
    if (!inputs.results.empty()) {
        const MeasurementResult& loudness = inputs.results[slotOf(Analyzer::loudness)];
        a.needDb = loudnessNeed(rules(), inputs.target, inputs.targetEdits, loudness);
        const std::optional<double> tp = readingOf(loudness, "truePeakDb");
        const std::optional<double> lufs = readingOf(loudness, "integratedLufs");
        if (tp && lufs)
            a.plrDb = *tp - *lufs;
        if (inputs.results.size() > slotOf(Analyzer::clipRuns)) {
            if (const std::optional<double> runs = readingOf(inputs.results[slotOf(Analyzer::clipRuns)], "runCount")) {
                // The sign is tested before the cast because converting a negative or NaN double
                // to an unsigned integer is undefined. Fractions are cut off.
                a.runs = *runs > 0.0 ? static_cast<std::uint64_t>(*runs) : 0;
                // Zero frames would divide by zero, so the rate then stays empty. For example, 20
                // runs in 14,400,000 frames at 48,000 Hz are five minutes of sound, giving 4 per
                // minute.
                if (inputs.rate != 0 && inputs.frames != 0)
                    a.clippedPerMinute = static_cast<double>(inputs.rate) * *runs * 60.0
                                         / static_cast<double>(inputs.frames);
            }
        }
    }
    decideNeedles(inputs, a);
    return a;
}

LimiterFinding limiterFinding(const PlanInputs& inputs, const Devices& devices)
{
    const Rules& rules = inputs.rules;
    const TargetRules row = rules.row(inputs.target);
    const NeedlesAnswer answer = needlesAnswer(inputs);
    const Layers<LimiterFields>& limiter = devices.limiter;
    const LimiterFields<Touched>& hand = limiter.hand;

    LimiterFinding f;
    f.ceilingDbTp = targetTpOf(rules, inputs.target, inputs.targetEdits);
    f.needDb = answer.needDb;
    f.place = answer.place;
    f.why = answer.why;
    f.reason = answer.reason;
    f.answerCutDb = answer.cutDb;
    f.p90Ms = answer.p90Ms;
    f.bassDoseShare = answer.bassDoseShare;
    f.plrDb = answer.plrDb;
    f.clippedPerMinute = answer.clippedPerMinute;
    f.runs = answer.runs;

    const double depth = hand.needlesDb.touched ? hand.needlesDb.value : limiter.machine.needlesDb;
    const bool handMode = hand.needles.touched;
    NeedlesMode mode = handMode                     ? hand.needles.value
                       : hand.needlesDb.touched     ? NeedlesMode::manual
                                                    : limiter.machine.needles;
    const NeedlesMode chosen = mode;

    if (mode == NeedlesMode::automatic) {
        f.cutting = answer.place != NeedlesPlace::none;
        if (f.cutting)
            f.cutDb = answer.cutDb.value_or(0.0);
    } else if (mode == NeedlesMode::manual) {
        f.cutting = true;
        f.cutDb = depth;
    }
    // A touched share can start or stop the cut without changing the mode. In automatic mode with
    // no cut in the answer, a share of 0.5 and a machine depth of 2 dB give a 2 dB cut, reported
    // as set otherwise. A touched mode keeps the share from starting a cut.
    if (hand.cutShare.touched) {
        if (hand.cutShare.value > 0.0005) {
            if (!handMode && !f.cutting) {
                f.cutting = true;
                f.cutDb = depth;
            }
        } else {
            f.cutting = false;
        }
    }
    // Comes after the mode and share steps so that nothing set there can cut in a session without
    // a limiter.
    if (!inputs.hasDevice(Device::limiter)) {
        mode = NeedlesMode::off;
        f.cutting = false;
    }
    f.mode = mode;

    const bool answerCuts = answer.place != NeedlesPlace::none;
    // Exact comparison works because automatic mode copies the answer's value unchanged. A manual
    // cut of the same depth therefore also counts as following.
    const bool follows = f.cutting == answerCuts && (!answerCuts || f.cutDb == answer.cutDb.value_or(0.0));
    const bool handSet = hand.needles.touched || hand.needlesDb.touched;
    f.provenance = code(follows ? NeedlesProvenance::follows
                        : handSet ? NeedlesProvenance::byHand
                                  : NeedlesProvenance::otherwise);
    // A pending answer is left out, since there is no decision yet for the manual cut to
    // contradict.
    f.againstMachine = chosen == NeedlesMode::manual && f.cutting && !answerCuts && answer.why != NeedlesWhy::pending;

    f.vinyl = row.vinyl;
    f.mediumTpDb = row.tp.toDouble();
    f.vinylCeiling = row.vinyl && f.ceilingDbTp > f.mediumTpDb;
    f.vinylNeedles = row.vinyl && f.cutting;
    if (row.vinyl)
        f.vinylTopHz = numberAt(rules.engine.find("observations").find("vinylTop").find("aboveHz"));

    const View engineLimiter = rules.engine.find("limiter");
    f.releaseMs = effective(limiter.machine.releaseMs, hand.releaseMs);
    const View dual = engineLimiter.find("dualRelease");
    // The kind is checked first, so a missing or non-boolean entry reads as false.
    f.dualRelease = dual.kind() == kBool && dual.boolean();
    f.slowReleaseMs = numberAt(engineLimiter.find("slowReleaseMs"));
    f.lookaheadMs = effective(limiter.machine.lookaheadMs, hand.lookaheadMs);
    const std::int32_t oversampling = effective(limiter.machine.oversampling, hand.oversampling);
    // Values below 3 become 2; 3 and above pass through unchanged.
    f.oversampling = oversampling < 3 ? 2 : oversampling;
    return f;
}

DitherFinding ditherFinding(const PlanInputs& inputs, const Devices& devices)
{
    const Rules& rules = inputs.rules;
    const Layers<DitherFields>& dither = devices.dither;
    DitherFinding f;
    f.bits = rules.row(inputs.target).bitDepth;
    f.applies = inputs.hasDevice(Device::dither) && offered(rules, inputs.target, inputs.channels, Device::dither);
    const bool on = effective(dither.machine.on, dither.hand.on);
    // Where dither does not apply, on and offByHand both stay false, and a touched switch shows up
    // only as kept.
    f.on = f.applies && on;
    f.offByHand = f.applies && dither.hand.on.touched && !dither.hand.on.value;
    f.kept = !f.applies && dither.hand.on.touched;

    const View engineDither = rules.engine.find("dither");
    const std::string_view shaping = textAt(engineDither.find("shaping"));
    const std::int64_t upTo = integerAt(engineDither.find("shapingUpToBits"));
    // Above the bit limit shaping stays 0. With a limit of 16, a 16-bit target takes the named
    // shaping and a 24-bit one gets none. Any word besides none and weighted maps to 2.
    if (upTo >= f.bits)
        f.shaping = shaping == "none" ? 0 : shaping == "weighted" ? 1 : 2;
    return f;
}

} // namespace korvane::session::detail
