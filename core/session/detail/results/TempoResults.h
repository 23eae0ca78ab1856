#pragma once

#include "core/session/detail/measurement/MeasurementStore.h"
#include "core/tempo/TempoDetector.h"

#include <cstdint>

namespace korvane::session::detail {

/** The tempo slot's result: the finished detector's findings as named numbers and its two
    arrays, "candidates" (bpm, score) and "curve" (time, smoothed bpm, confidence, found, raw bpm,
    raw confidence). */
struct TempoResults
{
    /** Why the result is withheld: nonFinite, tooShort or noSignal; none when valid. */
    static MeasurementReason reasonOf(const tempo::TempoDetector& detector);

    /** Appends the numbers and declares the arrays (their rows filled with `row`). */
    static void write(MeasurementStore& store, const tempo::TempoDetector& detector, std::uint32_t sampleRate,
                      std::uint64_t frames);

    /** Row `row` of array 0 ("candidates", 2 values) or 1 ("curve", 6 values) into `out`. */
    static void row(const tempo::TempoDetector& detector, int array, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
