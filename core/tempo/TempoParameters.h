#pragma once

namespace korvane::tempo {

/** The settings of the tempo detector. */
struct TempoParameters
{
    /** The slowest tempo looked for, at least 1 BPM. */
    double minBpm = 60.0;
    /** The fastest tempo looked for, at most 1000 BPM. */
    double maxBpm = 180.0;
    /** The length of one tempo window, seconds. */
    double windowSeconds = 6.0;
    /** The step between tempo windows, seconds. */
    double hopSeconds = 1.5;
};

} // namespace korvane::tempo
