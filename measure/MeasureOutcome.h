#pragma once

#include "measure/Measured.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvello {

/** The answer of TrackMeasurer::measure: the measured track, or a failure with what is known of the file. */
struct MeasureOutcome
{
    /** The measured track; present exactly when failure is 0. */
    std::optional<Measured> measured;
    /** The failure text in English; empty when measured. */
    std::string error;
    /** 0 measured, 1 no such file, 2 not audio, 3 rate or channel count not supported,
        4 too long, 5 read failed, 6 cancelled. */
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
