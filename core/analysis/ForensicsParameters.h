#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The settings of the source forensics analyser. The ranges are those its plan accepts;
    frequencies are bounded by the source's rate. */
struct ForensicsParameters
{
    /** The transform size is 2^fftOrder, 8..22. */
    std::int32_t fftOrder = 14;
    /** Frames between transforms; 0 means half the transform size, else at most its size. */
    std::int32_t hopSamples = 0;
    /** The width of the cells that bins are gathered into, above 0 Hz. */
    double cellHz = 50.0;
    /** Where the search for a spectral wall starts, 0 Hz or more. */
    double searchFromHz = 1000.0;
    /** The span a plateau is judged over, above 0 Hz. */
    double plateauSpanHz = 2000.0;
    /** The span the floor is judged over, above 0 Hz. */
    double floorSpanHz = 2000.0;
    /** 0..400 dB. */
    double edgeDropDb = 3.0;
    /** 0..400 dB. */
    double floorToleranceDb = 3.0;
    /** The drop that makes a wall, 0..400 dB. */
    double wallDropDb = 24.0;
    /** Above 0 Hz. */
    double sharpTransitionHz = 1500.0;
    /** 0..16 cells. */
    std::int32_t exemptCells = 2;
    /** Above 0 and at most 1. */
    double nearNyquistFraction = 0.8;
    /** Above 0 and at most 400 dB. */
    double emptyBelowDb = 100.0;
    /** The least width of an empty stretch, above 0 Hz. */
    double emptyMinHz = 200.0;
    /** 0 up to below 0.5. */
    double robustShare = 0.05;
    /** The most distinct sample values counted, 1..4,194,304. */
    std::int32_t distinctLimit = 65536;
};

} // namespace korvane::analysis
