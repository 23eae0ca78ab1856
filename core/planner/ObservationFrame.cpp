/*
 * Provides the shared steps of the observation functions and runs them all in observe. A record
 * passes through beginObservation, which wipes it and sets its level, and then through unmeasured,
 * absent or markObserved, which set its state; raiseLevel may follow the last of these. Results
 * are looked up by slot and their numbers by name, and each failed lookup leaves a reason that can
 * be handed on to unmeasured.
 */
#include "core/planner/ObservationFrame.h"

#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <cmath>

namespace korvane::session::detail {

namespace observation {

// The returned pointer refers into the storage behind inputs.results and is valid only as long as
// that is. When it is null, `why` is never none.
const MeasurementResult* slotResult(const ObservationInputs& inputs, Analyzer analyzer, MeasurementReason& why)
{
    const std::size_t slot = slotOf(analyzer);
    if (inputs.results.size() <= slot) {
        why = MeasurementReason::pending;
        return nullptr;
    }
    const MeasurementResult& r = inputs.results[slot];
    if (r.status != MeasurementStatus::ready) {
        why = r.reason == MeasurementReason::none ? MeasurementReason::unsupported : r.reason;
        return nullptr;
    }
    if (r.numbers == nullptr || r.numberCount == 0) {
        why = MeasurementReason::unsupported;
        return nullptr;
    }
    why = MeasurementReason::none;
    return &r;
}

// Changes only state and reason, so values that were written earlier stay in the record.
void unmeasured(Observation& record, MeasurementReason why)
{
    record.state = ObservationState::unmeasured;
    record.reason = why == MeasurementReason::none ? MeasurementReason::unsupported : why;
}

void absent(Observation& record)
{
    record.state = ObservationState::absent;
    record.reason = MeasurementReason::none;
}

namespace {

// NaN fails both comparisons and is returned unchanged.
double unit(double x)
{
    if (x < 0.0)
        return 0.0;
    if (x > 1.0)
        return 1.0;
    return x;
}

} // namespace

double risingRamp(double x, double a, double b)
{
    // Requiring b > a rules out a division by zero; equal or reversed ends turn the ramp into a
    // step. For x = 3 between 2 and 6 the result is 0.25.
    if (b > a)
        return unit((x - a) / (b - a));
    return x >= b ? 1.0 : 0.0;
}

double fallingRamp(double x, double a, double b)
{
    if (a - b > 0.0)
        return unit((a - x) / (a - b));
    // With a = b = 8, x = 7 compares 0 <= 1 and gives 1, while x = 9 compares 0 <= -1 and gives 0.
    return a - b <= a - x ? 1.0 : 0.0;
}

// Reads the state and the doubt that markObserved sets, so it must be called after it. It never
// lowers a level: a met warning leaves an error as it is.
void raiseLevel(Observation& record, bool errorMet, bool warningMet)
{
    if (record.state != ObservationState::observed || record.doubtful)
        return;
    if (errorMet)
        record.level = ObservationLevel::error;
    else if (warningMet && (record.level == ObservationLevel::note || record.level == ObservationLevel::reading))
        record.level = ObservationLevel::warning;
}

double observationNumber(const ObservationInputs& inputs, std::string_view table, std::string_view key)
{
    return numberAt(inputs.rules.engine.find("observations").find(table).find(key));
}

double seconds(const ObservationInputs& inputs)
{
    if (inputs.sampleRate == 0)
        return 0.0;
    return static_cast<double>(inputs.frames) / static_cast<double>(inputs.sampleRate);
}

std::uint32_t readChannels(const ObservationInputs& inputs)
{
    return inputs.channels < 2 ? inputs.channels : 2;
}

} // namespace observation

using namespace observation;

void numberOf(ResultNumber& out, const MeasurementResult* result, std::string_view name)
{
    // Cleared first, so a reused `out` cannot keep a value from an earlier lookup.
    out = ResultNumber{};
    if (result == nullptr) {
        out.reason = MeasurementReason::pending;
        return;
    }
    if (result->status != MeasurementStatus::ready) {
        // This may copy a reason of none; unmeasured later replaces that with unsupported.
        out.reason = result->reason;
        return;
    }
    for (std::size_t i = 0; result->numbers != nullptr && i < result->numberCount; ++i) {
        const MeasurementNumber& n = result->numbers[i];
        // Compares by stored length, so the name needs no terminator. The first match decides,
        // even when it has no finite value, and later numbers of the same name are not looked at.
        if (n.name == nullptr || std::string_view(n.name, n.nameLength) != name)
            continue;
        if (n.hasValue && std::isfinite(n.value)) {
            out.value = n.value;
            out.present = true;
            out.reason = MeasurementReason::none;
        } else {
            out.reason = n.reason == MeasurementReason::none ? MeasurementReason::nonFinite : n.reason;
        }
        return;
    }
    out.reason = MeasurementReason::unsupported;
}

const MeasurementArray* arrayNamed(const MeasurementResult* result, std::string_view name)
{
    if (result == nullptr || result->status != MeasurementStatus::ready)
        return nullptr;
    return arrayOf(*result, name);
}

std::optional<double> histogramQuantileDb(const std::uint16_t* counts, std::size_t n, double floorDb, double q)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i)
        total += counts[i];
    if (n == 0 || total == 0)
        return std::nullopt;
    const double goal = q * static_cast<double>(total);
    // The last bin is the fallback when the goal is never reached, as with q above 1. The
    // subtraction cannot wrap, since n = 0 has already returned.
    std::size_t bin = n - 1;
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        running += counts[i];
        // Counts of 1, 2, 1 with q = 0.5 give a goal of 2, which the running sum passes in bin 1;
        // a floor of -60 then yields -59.9. With q = 0 the first bin is taken even if it is empty.
        if (static_cast<double>(running) >= goal) {
            bin = i;
            break;
        }
    }
    return floorDb + 0.1 * static_cast<double>(bin);
}

void beginObservation(Observation& record, const ObservationInputs& inputs, std::string_view kind, HandledBy by)
{
    record = Observation{};
    // Any word other than the three tested here falls back to note.
    const std::string_view word = textAt(inputs.rules.engine.find("observations").find("kinds").find(kind));
    record.level = word == "error"     ? ObservationLevel::error
                   : word == "warning" ? ObservationLevel::warning
                   : word == "reading" ? ObservationLevel::reading
                                       : ObservationLevel::note;
    record.handledBy = by;
    record.handled = by == HandledBy::hpf ? inputs.hpfOn : by == HandledBy::monoBass ? inputs.monoBassOn : false;
}

void markObserved(const ObservationInputs& inputs, Observation& record, double confidence, double severity)
{
    auto hold = [](double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; };
    record.state = ObservationState::observed;
    record.reason = MeasurementReason::none;
    record.confidence = hold(confidence);
    record.severity = hold(severity);
    const double doubtfulBelow = numberAt(inputs.rules.engine.find("observations").find("doubtfulBelow"));
    // Compares the confidence after it was limited to 0..1, not the one passed in.
    record.doubtful = doubtfulBelow > record.confidence;
}

void observe(const ObservationInputs& inputs, Observations& out)
{
    out = Observations{};
    // With no results at all, every record keeps its default state, including the one for short
    // sources, which needs no analyser.
    if (inputs.results.empty())
        return;
    auto& r = out.records;
    // Each index must equal the numeric value of its ObservationKind, because the text code finds
    // a record by that value.
    observeClipping(r[0], inputs);
    observeDcOffset(r[1], inputs);
    observeBitsUnused(r[2], inputs);
    observeDualMono(r[3], inputs);
    observeEdgeSilence(r[4], inputs);
    observeTooQuiet(r[5], inputs);
    observeTooShort(r[6], inputs);
    observeAlreadyLimited(r[7], inputs);
    observeSpectralWall(r[8], inputs);
    observeLowNote(r[9], inputs, "loudestLowNote", "peakMidi", "peakNoteHz");
    observeLowNote(r[10], inputs, "lowestLowBand", "lowestOccupiedMidi", "lowestOccupiedHz");
    observeInfraLow(r[11], inputs);
    observeWideBass(r[12], inputs);
    observePolarity(r[13], inputs);
    observeSibilance(r[14], inputs);
    observeHum(r[15], inputs, false);
    observeHum(r[16], inputs, true);
}

} // namespace korvane::session::detail
