#pragma once

#include <string>

namespace orvello::vantrel {

/** What one reducing device of the chain took from a master. */
struct DeviceTake {
    /** "glue", "saturation", "limiter" or "cutPeaks". */
    std::string device;
    /** The amount in dB, finite. */
    double db = 0;
};

} // namespace orvello::vantrel
