/*
 * Turns finished frequency-domain measurements into observations about one source: a spectral
 * wall, low notes, infra-low energy, wide bass and polarity. Each observer first calls
 * beginObservation to open the entry under its kind, then reads named numbers out of the analyzer
 * slots in the inputs. From there it leaves through one of three exits: unmeasured with a reason,
 * absent when the measurement found nothing to report, or markObserved with a confidence and a
 * severity. The thresholds come from the engine rules by kind and key, apart from the wall's
 * starting drop. No state is kept between calls, so the observers can run in any order.
 */
#include "core/planner/ObservationFrame.h"
#include "core/session/records/Analyzer.h"
#include "core/planner/Readings.h"

namespace korvane::session::detail {

using namespace observation;

namespace {

// The wall's confidence starts at this drop.
constexpr double kWallConfidenceFromDb = 24.0;

// True once the analyzer can deliver nothing further, either because its result is ready or
// because it will not come. A mono source uses this to settle on absent even when the
// stereo-related analysis produced no numbers. A slot beyond the end of the results counts as not
// ended.
bool endedResult(const ObservationInputs& in, Analyzer analyzer)
{
    const std::size_t slot = slotOf(analyzer);
    return in.results.size() > slot && (in.results[slot].status == MeasurementStatus::ready || in.results[slot].status == MeasurementStatus::willNotCome);
}

} // namespace

void observeSpectralWall(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "spectralWall", HandledBy::nothing);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::forensics, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber valid, cutoff, drop, fraction;
    numberOf(valid, r, "wall.valid");
    if (!valid.present)
        return unmeasured(out, valid.reason);
    numberOf(cutoff, r, "wall.cutoffHz");
    numberOf(drop, r, "wall.dropDb");
    numberOf(fraction, r, "wall.cutoffFractionOfNyquist");
    // Written as a negated comparison so that a NaN flag also lands here, on the side of no valid
    // wall.
    if (!(valid.value > 0.5)) {
        // An invalid wall normally means there is none, but a cutoff missing for lack of length
        // means the search could not be carried out, so that case must not be reported as absent.
        if (!cutoff.present && cutoff.reason == MeasurementReason::tooShort)
            return unmeasured(out, MeasurementReason::tooShort);
        return absent(out);
    }
    // A wall declared valid without all three of its figures is reported as unsupported, whatever
    // reason the missing figure itself carries.
    if (!cutoff.present || !drop.present || !fraction.present)
        return unmeasured(out, MeasurementReason::unsupported);
    // Distance of the cutoff from Nyquist as a fraction of Nyquist: a cutoff at 0.8 of Nyquist
    // gives 0.2. A larger number is a lower wall, which is why severity rises with it.
    const double below = 1.0 - fraction.value;
    out.values = {cutoff.value, drop.value, below};
    const double from = observationNumber(in, "spectralWall", "fromFractionBelowNyquist");
    if (below < from)
        return absent(out);
    // Confidence follows how steep the drop is, while severity follows how far down the wall sits,
    // so a faint wall can be severe and a sharp one mild.
    const double confidence
        = risingRamp(drop.value, kWallConfidenceFromDb, observationNumber(in, "spectralWall", "fullAtDropDb"));
    const double severity = risingRamp(below, from, observationNumber(in, "spectralWall", "fullAtFractionBelowNyquist"));
    markObserved(in, out, confidence, severity);
}

void observeLowNote(Observation& out, const ObservationInputs& in, std::string_view kind, std::string_view midiName,
                    std::string_view hzName)
{
    beginObservation(out, in, kind, HandledBy::nothing);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::lowEnd, why);
    // A silent source has no low notes to speak of: it is measured, not unmeasured.
    if (r == nullptr)
        return why == MeasurementReason::noSignal ? absent(out) : unmeasured(out, why);
    ResultNumber midi, hz;
    numberOf(midi, r, midiName);
    numberOf(hz, r, hzName);
    if (!midi.present || !hz.present) {
        // When both numbers are missing, the reason of the MIDI number wins.
        const MeasurementReason reason = !midi.present ? midi.reason : hz.reason;
        return reason == MeasurementReason::noSignal ? absent(out) : unmeasured(out, reason);
    }
    out.values[0] = midi.value;
    out.values[1] = hz.value;
    double confidence = 1.0;
    // The kind also selects the extra reading: the loudest note gets a flag in the third value,
    // while any other kind has its confidence adjusted instead.
    if (kind == "loudestLowNote") {
        const double lowest = numberAt(in.rules.engine.find("lowEnd").find("lowestNoteFromHz"));
        // The flag is 1 when the note lies below the engine's lowest note. With a limit of 30 Hz,
        // a note at 27.5 Hz stores 1 and one at exactly 30 Hz stores 0.
        out.values[2] = hz.value >= lowest ? 0.0 : 1.0;
    } else {
        ResultNumber sure;
        numberOf(sure, r, "lowestOccupiedSure");
        // Only an explicit "not sure" lowers the confidence; a missing flag leaves it at 1. Half
        // of doubtfulBelow lands under that bound for any positive setting, for example 0.25 for a
        // bound of 0.5.
        if (sure.present && !(sure.value > 0.5))
            confidence = numberAt(in.rules.engine.find("observations").find("doubtfulBelow")) * 0.5;
    }
    markObserved(in, out, confidence, 0.0);
}

void observeInfraLow(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "infraLow", HandledBy::hpf);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::infraLow, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber share, crossover;
    numberOf(share, r, "infraLowShare");
    numberOf(crossover, r, "crossoverHz");
    if (!share.present)
        return unmeasured(out, share.reason);
    // The crossover takes no part in the decision, yet the observation is refused without it
    // because it is one of the reported values.
    if (!crossover.present)
        return unmeasured(out, crossover.reason);
    out.values[0] = share.value;
    out.values[1] = crossover.value;
    const double low = observationNumber(in, "infraLow", "low");
    // A share exactly at the low threshold is already observed, and the same number is the start
    // of the severity ramp, so the two stay in step.
    if (share.value < low)
        return absent(out);
    markObserved(in, out, 1.0, risingRamp(share.value, low, observationNumber(in, "infraLow", "high")));
    raiseLevel(out, false, share.value >= observationNumber(in, "infraLow", "warningFrom"));
}

void observeWideBass(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "wideBass", HandledBy::monoBass);
    // The slot must exist before it is indexed below. This check also precedes the mono shortcut,
    // so a mono source whose slot has not appeared yet is pending.
    if (in.results.size() <= slotOf(Analyzer::lowEnd))
        return unmeasured(out, MeasurementReason::pending);
    if (in.channels == 1 && endedResult(in, Analyzer::lowEnd))
        return absent(out);
    ResultNumber side, crossover;
    const MeasurementResult& r = in.results[slotOf(Analyzer::lowEnd)];
    if (r.status == MeasurementStatus::ready) {
        numberOf(side, &r, "lowSideFraction");
        numberOf(crossover, &r, "crossoverHz");
    } else {
        // Copying the result's reason into both numbers lets an unready result and a missing
        // number share the exit below.
        side.reason = r.reason;
        crossover.reason = r.reason;
    }
    if (!side.present || !crossover.present) {
        const MeasurementReason reason = side.present ? crossover.reason : side.reason;
        // A silent source has no wide bass: it is measured, not unmeasured.
        return reason == MeasurementReason::noSignal ? absent(out) : unmeasured(out, reason);
    }
    out.values[0] = side.value;
    out.values[1] = crossover.value;
    const double atLeast = observationNumber(in, "wideBass", "sideFractionAtLeast");
    if (side.value < atLeast)
        return absent(out);
    markObserved(in, out, 1.0, risingRamp(side.value, atLeast, observationNumber(in, "wideBass", "fullAt")));
}

void observePolarity(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "polarity", HandledBy::person);
    if (in.channels == 1 && endedResult(in, Analyzer::stereo))
        return absent(out);
    ResultNumber correlation, rawSide;
    // The two readings come from different analyzers that can finish at different times, so each
    // gets its own value or its own reason before either is judged.
    if (in.results.size() <= slotOf(Analyzer::stereo))
        correlation.reason = MeasurementReason::pending;
    else if (in.results[slotOf(Analyzer::stereo)].status != MeasurementStatus::ready)
        correlation.reason = in.results[slotOf(Analyzer::stereo)].reason;
    else
        numberOf(correlation, &in.results[slotOf(Analyzer::stereo)], "correlation");
    if (in.results.size() <= slotOf(Analyzer::lowEnd))
        rawSide.reason = MeasurementReason::pending;
    else if (in.results[slotOf(Analyzer::lowEnd)].status != MeasurementStatus::ready)
        rawSide.reason = in.results[slotOf(Analyzer::lowEnd)].reason;
    else
        numberOf(rawSide, &in.results[slotOf(Analyzer::lowEnd)], "rawSideFraction");

    if (correlation.present && rawSide.present) {
        out.values[0] = correlation.value;
        out.values[1] = rawSide.value;
        // Either sign is enough: a correlation under its bound or a raw side fraction over its
        // bound. The comparisons are strict, so values exactly on both bounds are absent.
        if (!(correlation.value < observationNumber(in, "polarity", "correlationBelow")
              || rawSide.value > observationNumber(in, "polarity", "rawSideFractionAbove")))
            return absent(out);
        ResultNumber lowSide;
        if (in.results.size() > slotOf(Analyzer::lowEnd))
            numberOf(lowSide, &in.results[slotOf(Analyzer::lowEnd)], "lowSideFraction");
        double severity = 0.0;
        if (lowSide.present) {
            // Maps the side fraction to a correlation-like scale: 0 gives 1, 0.5 gives 0 and 1
            // gives -1. If the low side fraction is missing, the polarity is still observed, with
            // severity 0.
            const double lowCorrelation = 1.0 - 2.0 * lowSide.value;
            out.values[2] = lowCorrelation;
            const double fullAt = observationNumber(in, "polarity", "fullAtLowCorrelation");
            if (fullAt < 0.0) {
                // With fullAt at -0.5, a low correlation of -0.25 gives severity 0.5, and a
                // positive correlation gives a negative quotient that is held at 0.
                const double s = lowCorrelation / fullAt;
                severity = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
            } else {
                // A bound of zero or more cannot serve as the divisor of this ramp, so severity
                // becomes a step: full at or below the bound, otherwise none.
                severity = fullAt >= lowCorrelation ? 1.0 : 0.0;
            }
        }
        return markObserved(in, out, 1.0, severity);
    }
    if (correlation.present)
        return unmeasured(out, rawSide.reason);
    if (rawSide.present)
        return unmeasured(out, correlation.reason);
    // Both readings are missing here. Only a stereo analysis that did finish and found no signal
    // counts as measured; everything else passes on the correlation's reason.
    if (in.results.size() > slotOf(Analyzer::stereo) && in.results[slotOf(Analyzer::stereo)].status == MeasurementStatus::ready && correlation.reason == MeasurementReason::noSignal)
        return absent(out);
    unmeasured(out, correlation.reason);
}

} // namespace korvane::session::detail
