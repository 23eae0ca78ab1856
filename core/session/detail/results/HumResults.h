#pragma once

#include "core/analysis/HumDetector.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/** The hum slot's result: the window, each channel's verdict, counts and chosen tone, the
    "candidates" and "harmonics" arrays (written at once) and the "stretches" array (rows filled
    later with `stretchRow`). */
struct HumResults
{
    /** Appends the numbers and arrays for a source of `channels` channels at `sampleRate` Hz;
        a detector that was never prepared reports reason 1 for each of them. */
    static void write(MeasurementStore& store, const analysis::HumDetector& detector, std::int32_t channels,
                      double sampleRate);

    /** Row `row` of "stretches" (5 values: channel, index, start, end, frames) into `out`: the
        stored stretches of channel 0, then those of channel 1. */
    static void stretchRow(const analysis::HumDetector& detector, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
