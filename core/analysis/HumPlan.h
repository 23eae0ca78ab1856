#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The window, bins and search ranges of a hum detection at one rate, as HumDetector::plan
    answers them. An invalid plan has valid false and every other field 0. */
struct HumPlan
{
    bool valid = false;
    std::int32_t order = 0;
    /** N/2 + 1. */
    std::int64_t bins = 0;
    /** N = 2^order. */
    std::int64_t fftSize = 0;
    /** Frames between spectra. */
    std::int64_t hop = 0;
    /** rate / N. */
    double binHz = 0.0;
    /** The first bin looked at: always 2. */
    std::int32_t firstBin = 0;
    /** The last bin looked at. */
    std::int32_t topBin = 0;
    /** topBin - 1: the bins 2..topBin. */
    std::int32_t usableBins = 0;
    std::int32_t lowSearchBin = 0;
    std::int32_t highSearchBin = 0;
    /** highSearchBin - lowSearchBin + 1. */
    std::int32_t searchBins = 0;
    /** Bins out to the outer edge of the noise estimate. */
    std::int32_t neighbourhoodBins = 0;
    /** Bins out to the guard of the noise estimate. */
    std::int32_t guardBins = 0;
    /** neighbourhoodBins - guardBins: the noise estimate's bins on one side. */
    std::int32_t noiseBins = 0;
    std::int32_t wanderBins = 0;
    /** Mains harmonics whose bins are left out of the programme power. */
    std::int32_t mainsHarmonics = 0;
    /** The most mains bin intervals: 2 x mainsHarmonics. */
    std::int32_t mainsIntervalCapacity = 0;
};

} // namespace korvane::analysis
