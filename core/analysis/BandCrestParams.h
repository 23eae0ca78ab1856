#pragma once

#include <array>
#include <cstdint>

namespace korvane::analysis {

/** The settings of a band crest analysis; the engine rules' `crest` section carries the same
    names. The defaults are the ones the band crest result reader assumes. */
struct BandCrestParams
{
    /** The edges between bands 1 and 2, 2 and 3, 3 and 4, in Hz: strictly increasing, the
        first above 0, none above 0.49 times the oversampled rate. */
    std::array<double, 3> bandEdgesHz{120.0, 2000.0, 6000.0};
    /** The hop length, 10..10000 ms, used in whole 10 ms units. */
    double hopMs = 100.0;
    /** Hops per block for the readers, 1..64. */
    std::int32_t blockHops = 4;
    /** The programme floor in dB. */
    double floorDb = -70.0;
    /** The band-share floor in dB. */
    double bandShareFloorDb = -40.0;
};

} // namespace korvane::analysis
