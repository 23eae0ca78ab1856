#pragma once

#include "core/units/StoredCode.h"
#include "measure/Measured.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvello {

using korvane::units::code;
using korvane::units::operator==;

/** Why a track was not measured: the values of MeasureOutcome::failure. */
enum class MeasureFailure : std::uint8_t
{
    /** Measured. */
    none = 0,
    noSuchFile = 1,
    notAudio = 2,
    /** Rate or channel count not supported. */
    unsupported = 3,
    tooLong = 4,
    readFailed = 5,
    cancelled = 6,
};

/** Stored as `code(f)`; read by name: `outcome.failure == MeasureFailure::readFailed`. */
constexpr bool storedCode(MeasureFailure) { return true; }

/** The answer of TrackMeasurer::measure: the measured track, or a failure with what is known of the file. */
struct MeasureOutcome
{
    /** The measured track; present exactly when failure is none. */
    std::optional<Measured> measured;
    /** The failure text in English; empty when measured. */
    std::string error;
    /** A MeasureFailure: none when measured. */
    int failure = 0;
    /** The source's sample rate; 0 when the file did not open. */
    double sampleRate = 0.0;
    /** The source's channel count; 0 when the file did not open. */
    int channels = 0;
    /** The source's announced length in frames; -1 when the file did not open. */
    std::int64_t frames = -1;
    /** Frames measured before a read failure; 0 otherwise. */
    std::int64_t framesRead = 0;
};

} // namespace orvello
