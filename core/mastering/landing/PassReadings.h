#pragma once

#include "core/mastering/landing/PassStatistics.h"

#include <cstdint>

namespace korvane::mastering {

/** The readings of one landing pass's output and its chain; every pass rewrites them. */
struct PassReadings {
    double integratedLufs = -120;
    double truePeakDbTp = -200;
    double samplePeakDbFs = -200;
    double loudnessRangeLu = 0;
    double plrDb = 0;
    WindowSummary compressorReduction{};
    WindowSummary limiterReduction{};
    double limiterInputPeakDb = 0;
    /** The limiter stage's readings (0, -1 or 0 without the stage): its largest peak, the 95th
        percentile of its peak-clip cuts (`MasteringChain::limiterReductionP95`), the share of
        frames its peak clip cut. */
    double limiterReading = 0;
    double limiterP95Db = -1;
    double limiterRatio = -1;
    double limiterExtra[3] = {0, 0, 0};
    /** The stereo-air stage's readings (0 or -1 without the stage): the air-band energies of the
        mid, the side before and the side after the stage, the side's shares before and after
        (`MasteringChain::stereoAirShareOne`, `stereoAirShareTwo`) and the frames metered. */
    double stereoAir[3] = {0, 0, 0};
    double stereoAirShareOne = -1;
    double stereoAirShareTwo = -1;
    double stereoAirLast = 0;
    std::uint32_t latencyFrames = 0;
    std::uint32_t blocks = 0;
    std::uint32_t droppedBlocks = 0;
    std::uint32_t nonFiniteSamples = 0;
    std::uint8_t valid = 0;
    std::uint8_t longEnough = 0;
};

/** A peak in dB: 20 log10 of the level raised to 1e-12, or -200 when the level is not above
    1e-10 (as a single-precision constant). */
double peakLevelDb(double level);

/** Sets the loudness, peaks, PLR and validity of `readings` from the meters' figures of a pass
    of `frames` frames at `rate`. */
void settleReadings(PassReadings& readings, double integratedLufs, double oversampledPeak, double plainPeak,
                    std::uint64_t frames, double rate);

} // namespace korvane::mastering
