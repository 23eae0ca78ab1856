#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The most a confirmation takes off a delivery whose 16x peak is over the ceiling while its 4x
    reading is within: what the 4x values of band-limited audio can miss between them. A render
    further over is not a meter's miss, and is delivered as it is, said to be over. */
constexpr double kLargestLastGainDb = 1.0;

/** Where the last gain puts the 16x peak under the ceiling: room for the rounding to the word
    length and for other meters' filters. */
constexpr double kLastGainRoomDb = 0.01;

/** The gain (dB, negative) that brings a delivery of 16x peak `finePeakDb` to
    `kLastGainRoomDb` under `ceilingDb`; 0 when its peak is not over, or over by more than
    `kLargestLastGainDb` (or either is not finite). */
double lastGainFor(double finePeakDb, double ceilingDb);

/** Multiplies `frames` samples by the linear gain of `gainDb`, then rounds them to `bits` when
    it is 16, 20 or 24 (other word lengths stay float). */
void applyLastGain(float* x, std::int64_t frames, double gainDb, std::uint32_t bits);

} // namespace korvane::mastering
