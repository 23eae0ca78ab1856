#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The compressor's static curve: the gain change in dB for a level, with a soft knee and a
    limit on the change either way. The planner evaluates it too (with downward compression and
    a 400 dB range). */
struct CompressorCurve
{
    /** Threshold, dBFS. */
    double thresholdDb = -18.0;
    /** Ratio, 1 or more. */
    double ratio = 2.0;
    /** Knee width, dB; 0 is a hard knee. */
    double kneeDb = 6.0;
    /** Largest gain change either way, dB. */
    double rangeDb = 60.0;
    /** 0 downward compression, 1 upward compression, 2 downward expansion; any other value
        changes nothing. */
    std::int32_t mode = 0;

    /** The gain change in dB at `levelDb` (dBFS); 0 for a NaN result. */
    double gainDb(double levelDb) const;
};

} // namespace korvane::mastering
