#pragma once

#include "core/dsp/Oversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** The chain's start peak clipper: an oversampled hard clipper linked over all channels. Each
    oversampled frame whose largest sample exceeds the threshold is scaled so that the peak
    lands on it. It measures as it goes (largest peak, frames examined and clipped, overshoots
    in 0.1 dB bins). In delay-only mode it passes the audio through delayed by its latency, so
    the chain's timing is the same either way.

    A plain record: `prepare` allocates; `reset`, `setParams` and `process` never do. */
struct PeakClipper
{
    /** Overshoot bins of 0.1 dB; the last also holds everything from 12.7 dB up. */
    static constexpr std::size_t overshootBins = 128;

    /** Always the polyphase kind. */
    korvane::dsp::Oversampler oversampler;
    /** internalBlock x channels x factor. */
    std::vector<float> oversampled;
    /** channels x (tapsPerPhase + 1): the dry path's delay rings. */
    std::vector<float> ring;
    /** channels x internalBlock: the dry path's output. */
    std::vector<float> delayed;
    std::int32_t ringChannels = 0;
    /** tapsPerPhase + 1. */
    std::int32_t ringLength = 0;
    /** internalBlock. */
    std::int32_t stride = 0;
    std::int32_t writePosition = 0;
    std::int32_t factor = 0;
    std::int32_t internalBlock = 0;
    std::int32_t channels = 0;
    /** tapsPerPhase - 1 frames. */
    std::int32_t latency = 0;
    bool delayOnly = false;
    /** The threshold is finite. */
    bool thresholdSet = false;
    /** dB, as passed in. */
    double threshold = 0.0;
    /** Linear. */
    float thresholdLevel = 0.0f;
    /** Largest oversampled peak seen (linear). */
    float largestPeak = 0.0f;
    std::uint64_t clippedFrames = 0;
    std::uint64_t examinedFrames = 0;
    /** Largest overshoot, dB. */
    double largestOvershoot = 0.0;
    std::array<std::uint64_t, overshootBins> overshootHistogram{};

    /** Allocates and designs. False unless channels >= 1, internalBlock >= 1, factor 2..64 and
        tapsPerPhase 4..1024. */
    static bool prepare(PeakClipper& clipper, std::int32_t internalBlock, std::int32_t channels,
                        std::int32_t factor, std::int32_t tapsPerPhase);

    /** Clears the running state and the statistics; threshold and mode stay. */
    static void reset(PeakClipper& clipper);

    /** Sets the mode and the threshold in dB (not finite: measure but never clip). */
    static void setParams(PeakClipper& clipper, bool delayOnly, double thresholdDb);

    /** Processes `frames` frames of planar channels in place. */
    static void process(PeakClipper& clipper, float* const* channels, std::int32_t channelCount,
                        std::int32_t frames);

    /** Clips and measures p oversampled frames of c channels in place (a step of `process`). */
    static void clipFrames(PeakClipper& clipper, float* const* oversampled, std::int32_t c, std::int32_t p);
};

} // namespace korvane::mastering
