#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The stereo band-bursts analyser's parameters; the engine rules' `stereoBursts` section carries
    the same names and defaults. */
struct StereoBandBurstsParams
{
    /** Lower edge of the watched band, Hz. */
    double bandLowHz = 5000.0;
    /** Upper edge of the watched band, Hz. */
    double bandHighHz = 9000.0;
    /** Analysis hop, ms. */
    double hopMs = 10.0;
    /** Length of the running baseline, ms. */
    double baselineMs = 2000.0;
    /** A burst opens this far above the baseline, dB. */
    double enterDb = 6.0;
    /** A burst closes when the level falls back to this far above the baseline, dB. */
    double exitDb = 3.0;
    /** Most burst events kept per band. */
    std::int32_t eventCapacity = 16384;
};

} // namespace korvane::analysis
