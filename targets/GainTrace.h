#pragma once

#include <string>
#include <vector>

namespace orvello::vantrel {

/** One reducing device's gain-reduction trace of a master. */
struct GainTrace {
    /** "glue", "saturation", "limiter" or "cutPeaks". */
    std::string device;
    /** Seconds of master audio per point, averaged over the trace; 0 when no rate is known. */
    double secondsPerPoint = 0;
    /** The deepest reduction within each point, in dB as a negative number (or 0), in time order. */
    std::vector<float> reductionDb;
};

} // namespace orvello::vantrel
