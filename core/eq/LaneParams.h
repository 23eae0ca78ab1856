#pragma once

#include <cstdint>

namespace korvane::eq {

/** One lane of an EQ band (lane 0 acts on all channels, lanes 1 to 4 on left, right, mid and
    side). */
struct LaneParams
{
    /** Lane in use. */
    bool on = false;
    /** Frequency, Hz. */
    double freq = 1000.0;
    /** Quality factor. */
    double Q = 1.0;
    /** Gain, dB. */
    double gainDb = 0.0;
    /** Slope, dB per octave. */
    std::int32_t slope = 12;
    /** Lane bypassed. */
    bool bypass = false;
};

} // namespace korvane::eq
