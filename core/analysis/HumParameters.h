#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The settings of the mains hum detector. */
struct HumParameters
{
    /** The window is 2^fftOrder frames, 4..22; 0 picks the order from the rate. */
    std::int32_t fftOrder = 0;
    /** Frames between spectra; 0 means half the window. */
    std::int32_t hop = 0;
    /** The programme power below which a frame is quiet, dB. */
    double quietDb = -50.0;
    /** How far a peak may lie from its nominal frequency, Hz. */
    double toleranceHz = 0.5;
    /** Half the width of the peak search and of the mains bins, Hz. */
    double wanderHz = 3.0;
    /** The outer distance of the noise estimate around a peak, Hz. */
    double neighbourhoodHz = 10.0;
    /** The inner distance (guard) of the noise estimate, Hz. */
    double guardHz = 1.5;
    /** How far a peak must rise above the noise median, dB. */
    double minProminenceDb = 10.0;
    /** The summed power a peak must reach per frame, dB. */
    double floorDb = -100.0;
    /** The harmonic search tolerance once the fundamental is known, bins. */
    double harmonicToleranceBins = 2.0;
    /** Frames a quiet stretch needs to count. */
    std::int32_t minStretchFrames = 2;
    /** Harmonics examined per candidate, 1..64. */
    std::int32_t harmonicCount = 8;
    /** Quiet stretches recorded per channel. */
    std::int32_t stretchCapacity = 256;
    /** Per-frame trace records kept; 0 traces nothing. */
    std::int32_t traceCapacity = 0;
};

} // namespace korvane::analysis
