#pragma once

#include "measure/Measured.h"

#include <optional>
#include <string>
#include <vector>

namespace orvello::cli {

/** One point of a loudness curve. */
struct CurvePoint
{
    double seconds = 0.0;                 ///< the end of the reading's window
    std::optional<double> shortTerm;      ///< LUFS; absent while the 3 s window is not full or silent
    std::optional<double> momentary;      ///< LUFS; absent while the 400 ms window is not full or silent
};

/** A file's short-term and momentary loudness, one point a step. */
struct Curve
{
    std::string file;                     ///< the path as the user typed it
    double stepSeconds = 0.1;             ///< the step count times 0.1 s
    std::vector<CurvePoint> points;       ///< in time order
};

/** The number of 0.1 s readings in a step of these seconds, or nothing when the step is not a
    positive whole number of tenths up to 100,000 s. */
std::optional<int> stepReadings(double seconds);

/** Every step-th reading of the measured file, starting with reading step − 1; step ≥ 1. */
Curve curveOf(Measured const& measured, int step);

} // namespace orvello::cli
