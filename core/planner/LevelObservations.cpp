/*
 * Turns analyser numbers into eight observations about a source, from clipping to earlier
 * limiting. Each function first resets its record through beginObservation, gathers its input and
 * ends the record in one of three ways: unmeasured with a reason, absent, or observed with a
 * severity. All but observeTooShort read an analyser result through slotResult and numberOf. They
 * share no state and do not depend on each other's records. The positions in out.values differ by
 * kind and are read by number in the text code, so both sides must change together.
 */
#include "core/planner/Findings.h"
#include "core/session/records/Analyzer.h"
#include "core/planner/ObservationFrame.h"
#include "core/planner/Readings.h"

#include <cmath>
#include <limits>

namespace korvane::session::detail {

using namespace observation;

namespace {

bool usable(const ResultNumber& n)
{
    return n.present;
}

// The earliest of `times` at or after `from`; NaN when none is.
double earliestFrom(const MeasurementArray& clips, std::uint64_t rows, double rate, double from)
{
    double best = std::numeric_limits<double>::quiet_NaN();
    // The first of the six values in a row, divided by the sample rate, is the time in seconds.
    // The scan visits all rows, so they need not be sorted.
    for (std::uint64_t i = 0; i < rows; ++i) {
        const double t = clips.values[i * 6] / rate;
        if (std::isnan(t) || !(t >= from))
            continue;
        if (std::isnan(best) || t < best)
            best = t;
    }
    return best;
}

} // namespace

// Needs only a positive run count to report clipping; the per-channel share and the places are
// extras that may stay empty. The values are the run count, the runs per minute and the largest
// clipped share of any channel read.
void observeClipping(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "clipping", HandledBy::person);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::clipRuns, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber runs;
    numberOf(runs, r, "runCount");
    if (!usable(runs))
        return unmeasured(out, runs.reason);
    if (!(runs.value > 0.0))
        return absent(out);

    const double s = seconds(in);
    out.values[0] = runs.value;
    // Scales the count to a rate that does not depend on length: 12 runs in 180 seconds give 4 per
    // minute. A source without a length gets 0 instead of a division by zero.
    out.values[1] = s > 0.0 ? runs.value * 60.0 / s : 0.0;
    double share = 0.0;
    // Keeps the worst channel rather than a sum, so clipping on one side is not diluted by a clean
    // other side. A channel without a number is skipped and does not end the observation.
    for (std::uint32_t c = 0; c < readChannels(in); ++c) {
        ResultNumber clipped;
        numberOf(clipped, r, IndexedName("clippedSamples", c));
        if (clipped.present && in.frames != 0) {
            const double v = clipped.value / static_cast<double>(in.frames);
            if (v > share)
                share = v;
        }
    }
    out.values[2] = share;

    const MeasurementArray* clips = arrayOf(*r, "clips");
    // A missing array, or one whose rows are not six wide, leaves the record without places but
    // still observed.
    if (in.sampleRate != 0 && clips != nullptr && clips->columns == 6 && clips->values != nullptr) {
        // Limited by the real element count as well as the stated rows, so that reading index i *
        // 6 stays inside the array.
        const std::uint64_t rows = std::min<std::uint64_t>(clips->rows, clips->count / 6);
        const double rate = static_cast<double>(in.sampleRate);
        double from = -std::numeric_limits<double>::infinity();
        for (std::size_t p = 0; p < out.places.size(); ++p) {
            const double t = earliestFrom(*clips, rows, rate, from);
            if (std::isnan(t))
                break;
            out.places[p] = t;
            out.placeCount = static_cast<std::uint32_t>(p + 1);
            // The next search starts a full second later, which spreads the places out. Clips at
            // 2.0, 2.4 and 3.5 seconds give the places 2.0 and 3.5, as 2.4 lies before 3.0.
            from = t + 1.0;
        }
    }
    const double fullAt = observationNumber(in, "clipping", "fullAtShareOfProgramme");
    markObserved(in, out, 1.0, risingRamp(share, 0.0, fullAt));
}

void observeDcOffset(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "dcOffset", HandledBy::hpf);
    // Tested before the channel count, so a source that has not been analysed yet reports pending
    // and not unsupported.
    if (in.results.size() <= slotOf(Analyzer::clipRuns))
        return unmeasured(out, MeasurementReason::pending);
    if (in.channels == 0)
        return unmeasured(out, MeasurementReason::unsupported);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::clipRuns, why);
    if (r == nullptr)
        return unmeasured(out, why);
    // Two entries are enough because readChannels never returns more than 2.
    double offsets[2] = {0.0, 0.0};
    const std::uint32_t channels = readChannels(in);
    for (std::uint32_t c = 0; c < channels; ++c) {
        ResultNumber n;
        numberOf(n, r, IndexedName("dcOffset", c));
        if (!usable(n))
            return unmeasured(out, n.reason);
        offsets[c] = n.value;
    }
    const double largest = std::max(std::fabs(offsets[0]), channels > 1 ? std::fabs(offsets[1]) : 0.0);
    // Set before the threshold test, so an absent record still carries the measured offsets. The
    // first value is a magnitude, the other two keep their sign.
    out.values = {largest, offsets[0], channels > 1 ? offsets[1] : 0.0};
    // Here placeCount carries the number of channels read, not a number of times; the text code
    // picks the mono or stereo wording by it.
    out.placeCount = channels;
    const double from = observationNumber(in, "dcOffset", "from");
    if (largest < from)
        return absent(out);
    markObserved(in, out, 1.0, risingRamp(largest, from, observationNumber(in, "dcOffset", "fullAt")));
    // Has to follow markObserved, since raiseLevel ignores a record that is not yet observed.
    raiseLevel(out, largest >= observationNumber(in, "dcOffset", "errorFrom"),
               largest >= observationNumber(in, "dcOffset", "warningFrom"));
}

void observeBitsUnused(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "bitsUnused", HandledBy::person);
    if (in.results.size() <= slotOf(Analyzer::forensics))
        return unmeasured(out, MeasurementReason::pending);
    if (in.channels == 0)
        return unmeasured(out, MeasurementReason::unsupported);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::forensics, why);
    if (r == nullptr)
        return unmeasured(out, why);
    // Infinity is only a start value for the minimum. The channel check above guarantees at least
    // one pass through the loop, which replaces it.
    double zero = std::numeric_limits<double>::infinity();
    for (std::uint32_t c = 0; c < readChannels(in); ++c) {
        ResultNumber n;
        numberOf(n, r, IndexedName("grid.alwaysZeroLowBits", c));
        if (!usable(n))
            return unmeasured(out, n.reason);
        // The channel with the fewest idle low bits decides, because a bit counts as unused only
        // if both channels leave it at zero.
        zero = std::min(zero, n.value);
    }
    if (in.sourceBits == 0)
        return unmeasured(out, MeasurementReason::unsupported);
    const double depth = observationNumber(in, "bitsUnused", "depthBits");
    // With 24 source bits and 8 and 10 zero low bits in the two channels, 16 bits are in use.
    // Against a depthBits of 24 that is 8 bits short.
    const double inUse = static_cast<double>(in.sourceBits) - zero;
    out.values = {inUse, static_cast<double>(in.sourceBits), depth};
    const double shortBits = depth - inUse;
    const double from = observationNumber(in, "bitsUnused", "fromBitsShort");
    if (shortBits < from)
        return absent(out);
    markObserved(in, out, 1.0, risingRamp(shortBits, from, observationNumber(in, "bitsUnused", "fullAtBitsShort")));
    // Passing false for the warning means this kind can only be raised to error.
    raiseLevel(out, shortBits >= observationNumber(in, "bitsUnused", "errorFromBitsShort"), false);
}

void observeDualMono(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "dualMono", HandledBy::nothing);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::stereo, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber n;
    numberOf(n, r, "dualMono");
    if (!usable(n))
        return unmeasured(out, n.reason);
    // The flag arrives as a number, so 0.5 separates no from yes. There is no degree to report,
    // hence severity 0.
    if (n.value > 0.5)
        return markObserved(in, out, 1.0, 0.0);
    absent(out);
}

void observeEdgeSilence(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "edgeSilence", HandledBy::person);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::loudnessMeasurement, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber rate, leading, trailing, leadingValid, trailingValid;
    numberOf(rate, r, "sampleRate");
    numberOf(leading, r, "leadingSilenceSamples");
    numberOf(trailing, r, "trailingSilenceSamples");
    numberOf(leadingValid, r, "leadingSilenceValid");
    numberOf(trailingValid, r, "trailingSilenceValid");
    const bool decided = rate.present && leading.present && trailing.present && leadingValid.present
                         && trailingValid.present && leadingValid.value > 0.5 && trailingValid.value > 0.5
                         && rate.value > 0.0;
    // Finds the reason to report: first a missing or non-positive rate, then the first missing
    // number in the order of the list. What remains is the case where all numbers exist but a
    // validity flag is not set, which is reported as nonFinite.
    if (!decided) {
        if (!rate.present)
            return unmeasured(out, rate.reason);
        if (!(rate.value > 0.0))
            return unmeasured(out, MeasurementReason::unsupported);
        for (const ResultNumber* n : {&leading, &leadingValid, &trailing, &trailingValid})
            if (!n->present)
                return unmeasured(out, n->reason);
        return unmeasured(out, MeasurementReason::nonFinite);
    }
    out.values[0] = leading.value / rate.value;
    out.values[1] = trailing.value / rate.value;
    // One long edge is enough; 88200 silent samples at 44100 Hz count as 2 seconds, whatever the
    // other end holds.
    const double longest = std::max(out.values[0], out.values[1]);
    const double from = observationNumber(in, "edgeSilence", "fromSeconds");
    if (longest < from)
        return absent(out);
    markObserved(in, out, 1.0, risingRamp(longest, from, observationNumber(in, "edgeSilence", "fullAtSeconds")));
}

void observeTooQuiet(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "tooQuiet", HandledBy::person);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::loudness, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber lufs;
    numberOf(lufs, r, "integratedLufs");
    if (!usable(lufs))
        return unmeasured(out, lufs.reason);
    out.values[0] = lufs.value;
    // These limits sit under "input" / "quiet" in the engine document, not under "observations",
    // so observationNumber cannot fetch them.
    const toml::embedded::View quiet = in.rules.engine.find("input").find("quiet");
    const double warning = numberAt(quiet.find("warningLufs"));
    if (!(lufs.value < warning))
        return absent(out);
    const double gainOnly = numberAt(quiet.find("gainOnlyLufs"));
    const bool belowGainOnly = lufs.value < gainOnly;
    out.values[1] = belowGainOnly ? 1.0 : 0.0;
    // Severity grows from 0 at the warning limit to 1 at the lower one. With limits of -20 and
    // -30, a loudness of -25 gives 0.5.
    markObserved(in, out, 1.0, belowGainOnly ? 1.0 : fallingRamp(lufs.value, warning, gainOnly));
}

void observeTooShort(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "tooShort", HandledBy::nothing);
    // Works from the source format alone, so a missing format is the only thing that can leave it
    // unmeasured. A source exactly as long as the limit is not short.
    if (in.channels == 0 || in.sampleRate == 0)
        return unmeasured(out, MeasurementReason::pending);
    const double s = seconds(in);
    const double limit = numberAt(in.rules.engine.find("input").find("shortSeconds"));
    out.values[0] = s;
    out.values[1] = limit;
    if (s < limit)
        return markObserved(in, out, 1.0, 0.0);
    absent(out);
}

// Two signs lead to an observed record: a small distance between true peak and integrated
// loudness, or regular clipping. The third value tells the text code which one applied, 0 for the
// distance and 1 for clipping alone.
void observeAlreadyLimited(Observation& out, const ObservationInputs& in)
{
    beginObservation(out, in, "alreadyLimited", HandledBy::nothing);
    MeasurementReason why{};
    const MeasurementResult* r = slotResult(in, Analyzer::loudness, why);
    if (r == nullptr)
        return unmeasured(out, why);
    ResultNumber lufs, peak;
    numberOf(lufs, r, "integratedLufs");
    numberOf(peak, r, "truePeakDb");
    if (!lufs.present)
        return unmeasured(out, lufs.reason);
    if (!peak.present)
        return unmeasured(out, peak.reason);
    // A true peak of -1 and a loudness of -8 give 7. With a bound of 8 and full severity at 4,
    // fallingRamp turns that into 0.25.
    const double plr = peak.value - lufs.value;
    const double bound = observationNumber(in, "alreadyLimited", "plrBelowDb");
    out.values[0] = plr;
    out.values[1] = bound;

    ResultNumber runs;
    if (in.results.size() <= slotOf(Analyzer::clipRuns)) {
        runs.reason = MeasurementReason::pending;
    } else {
        MeasurementReason runsWhy{};
        const MeasurementResult* checks = slotResult(in, Analyzer::clipRuns, runsWhy);
        if (checks == nullptr)
            runs.reason = runsWhy;
        else
            numberOf(runs, checks, "runCount");
    }
    const double s = seconds(in);
    const double fullAt = observationNumber(in, "alreadyLimited", "fullAtPlrDb");
    if (runs.present && s > 0.0) {
        const bool clipped = regularlyClipped(in.rules, runs.value * 60.0 / s).clipped;
        out.values[2] = plr < bound ? 0.0 : 1.0;
        if (plr < bound || clipped)
            return markObserved(in, out, 1.0, fallingRamp(plr, bound, fullAt));
        return absent(out);
    }
    // Without a clipping rate the small distance still settles the matter. A large one does not,
    // because clipping could yet have made the record observed, so the function ends unmeasured
    // and not absent.
    if (plr < bound) {
        out.values[2] = 0.0;
        return markObserved(in, out, 1.0, fallingRamp(plr, bound, fullAt));
    }
    if (runs.present)
        return unmeasured(out, MeasurementReason::pending);
    unmeasured(out, runs.reason);
}

} // namespace korvane::session::detail
