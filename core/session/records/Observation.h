#pragma once

#include "core/session/records/measurement/MeasurementReason.h"

#include <array>
#include <cstdint>

namespace korvane::session {

/** The seventeen things the planner observes about a source, in this order. */
enum class ObservationKind : std::uint8_t {
    clipping = 0,
    dcOffset = 1,
    bitsUnused = 2,
    dualMono = 3,
    edgeSilence = 4,
    tooQuiet = 5,
    tooShort = 6,
    alreadyLimited = 7,
    spectralWall = 8,
    loudestLowNote = 9,
    lowestLowBand = 10,
    infraLow = 11,
    wideBass = 12,
    polarity = 13,
    sibilance = 14,
    hum = 15,
    humWandered = 16,
};

/** The number of observation kinds. */
inline constexpr std::size_t kObservationKindCount = 17;

/** Whether a kind was measured and found. */
enum class ObservationState : std::uint8_t {
    unmeasured = 0,
    /** Measured, nothing to report. */
    absent = 1,
    observed = 2,
};

/** How loudly an observation is shown. */
enum class ObservationLevel : std::uint8_t {
    error = 0,
    warning = 1,
    note = 2,
    reading = 3,
};

/** What deals with an observation. */
enum class HandledBy : std::uint8_t {
    /** Nothing: it describes the file. */
    nothing = 0,
    hpf = 1,
    monoBass = 2,
    /** A new mix or export. */
    person = 3,
};

/** One observation of the source. A fresh record is unmeasured, pending, at note level. */
struct Observation {
    ObservationState state = ObservationState::unmeasured;
    /** Why the kind is unmeasured; none when absent or observed. */
    MeasurementReason reason = MeasurementReason::pending;
    ObservationLevel level = ObservationLevel::note;
    /** 0..1: how firmly it is measured. */
    double confidence = 0.0;
    /** 0..1: how much it matters for the master. */
    double severity = 0.0;
    /** The confidence lies below the rules' doubtful bound. */
    bool doubtful = false;
    HandledBy handledBy = HandledBy::nothing;
    /** The device named by handledBy is on. */
    bool handled = false;
    /** The kind's three values. */
    std::array<double, 3> values{};
    /** Places filled, 0..3; the DC offset keeps its measured channel count here. */
    std::uint32_t placeCount = 0;
    /** Seconds from the start of the source. */
    std::array<double, 3> places{};
};

/** One observation per kind, in kind order. */
struct Observations {
    std::array<Observation, kObservationKindCount> records{};
};

} // namespace korvane::session
