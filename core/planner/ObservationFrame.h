#pragma once

#include "core/session/records/Analyzer.h"
#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/Observation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace korvane::session::detail {

/** What the source observations read. */
struct ObservationInputs {
    /** A copy of the bound rules; only its engine document is read. */
    Rules rules{};
    /** The source's results by analyser slot; a span no longer than a slot means that slot has
        no result yet. */
    std::span<const MeasurementResult> results{};
    std::uint32_t channels = 0;
    /** Hz. */
    std::uint32_t sampleRate = 0;
    std::uint64_t frames = 0;
    /** The source's bits per sample; 0 when it gives none. */
    std::uint32_t sourceBits = 0;
    /** The hpf device is on in the session's device plans. */
    bool hpfOn = false;
    /** The monoBass device is on in the session's device plans. */
    bool monoBassOn = false;
};

/** A named number of an optional result. */
struct ResultNumber {
    double value = 0.0;
    bool present = false;
    MeasurementReason reason = MeasurementReason::none;
};

/** Overwrites all 17 observations from the inputs. */
void observe(const ObservationInputs& inputs, Observations& out);

/** Resets `record` and starts the observation of the kind named `kind`: its level from the
    engine's observation kinds, who handles it and whether that device is on. */
void beginObservation(Observation& record, const ObservationInputs& inputs, std::string_view kind, HandledBy by);

/** Marks `record` observed with its confidence and severity held in 0..1, doubtful when the
    confidence lies below the engine's doubtful bound. */
void markObserved(const ObservationInputs& inputs, Observation& record, double confidence, double severity);

/** A named number of a result: not present with reason pending without a result, with the
    result's own reason when it is not ready, unsupported when the name is missing, and the
    number's own reason (or nonFinite) when it is not a finite value. */
void numberOf(ResultNumber& out, const MeasurementResult* result, std::string_view name);

/** The first array of that exact name of a ready result, or null. */
const MeasurementArray* arrayNamed(const MeasurementResult* result, std::string_view name);

/** The level in dB at quantile `q` of a histogram of 0.1 dB bins starting at `floorDb`; none
    for an empty histogram. */
std::optional<double> histogramQuantileDb(const std::uint16_t* counts, std::size_t n, double floorDb, double q);

/** The spectral wall of a former lossy encoding (kind 8). */
void observeSpectralWall(Observation& out, const ObservationInputs& inputs);

/** The loudest low note (kind 9) or the lowest occupied band (kind 10), by kind name, with
    the names of the MIDI and frequency numbers of the low-end result. */
void observeLowNote(Observation& out, const ObservationInputs& inputs, std::string_view kind,
                    std::string_view midiName, std::string_view hzName);

/** A held hum line (kind 15), or with `wandered` a hum line that may wander (kind 16). */
void observeHum(Observation& out, const ObservationInputs& inputs, bool wandered);

/** Clipping, DC offset, unused bits, dual mono, edge silence, quiet, short and already-limited
    sources (kinds 0 to 7). */
void observeClipping(Observation& out, const ObservationInputs& inputs);
void observeDcOffset(Observation& out, const ObservationInputs& inputs);
void observeBitsUnused(Observation& out, const ObservationInputs& inputs);
void observeDualMono(Observation& out, const ObservationInputs& inputs);
void observeEdgeSilence(Observation& out, const ObservationInputs& inputs);
void observeTooQuiet(Observation& out, const ObservationInputs& inputs);
void observeTooShort(Observation& out, const ObservationInputs& inputs);
void observeAlreadyLimited(Observation& out, const ObservationInputs& inputs);

/** Infra-low energy, wide bass and opposite polarity (kinds 11 to 13). */
void observeInfraLow(Observation& out, const ObservationInputs& inputs);
void observeWideBass(Observation& out, const ObservationInputs& inputs);
void observePolarity(Observation& out, const ObservationInputs& inputs);

/** Sibilance (kind 14). */
void observeSibilance(Observation& out, const ObservationInputs& inputs);

namespace observation {

/** The usable result of slot `slot`, or null with the reason it cannot be read: pending when
    the span is too short, the result's own reason (unsupported for none) when it is not ready,
    unsupported when it has no numbers. */
const MeasurementResult* slotResult(const ObservationInputs& inputs, Analyzer analyzer, MeasurementReason& why);

/** Ends a record unmeasured with `why`, or unsupported when that is none. */
void unmeasured(Observation& record, MeasurementReason why);

/** Ends a record measured with nothing to report. */
void absent(Observation& record);

/** (x - a) / (b - a) held in 0..1 when b > a; else 1 when x >= b, else 0. */
double risingRamp(double x, double a, double b);

/** (a - x) / (a - b) held in 0..1 when a > b; else 1 when a - b <= a - x, else 0. */
double fallingRamp(double x, double a, double b);

/** Raises an observed, not doubtful record to error, or to warning from note or reading. */
void raiseLevel(Observation& record, bool errorMet, bool warningMet);

/** The engine number `key` of the table "observations" / `table`. */
double observationNumber(const ObservationInputs& inputs, std::string_view table, std::string_view key);

/** The source's length in seconds; 0 without a sample rate. */
double seconds(const ObservationInputs& inputs);

/** How many channels a kind reads: the first two at most. */
std::uint32_t readChannels(const ObservationInputs& inputs);

} // namespace observation

} // namespace korvane::session::detail
