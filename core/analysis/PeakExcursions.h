#pragma once

#include "core/dsp/PolyphaseOversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** One stored excursion run: the oversampled instant of its first excursion, the instants from
    there to its last (both included), how many were above the threshold, its highest magnitude,
    the sum of its excess over the threshold, and whether it was still open when the source ended. */
struct ExcursionRun
{
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t aboveCount = 0;
    double peak = 0.0;
    double dose = 0.0;
    std::int32_t openAtEnd = 0;
};

/**
    The brief excursions ("needles") of a source's four-times oversampled waveform above a
    threshold in dBTP: runs of excursions merged across short gaps, their durations, classes,
    apparent frequencies and dose, and how densely the local peaks sit below the highest one.

    The owner sets the five settings, then `prepare`, `push` and `finish`. Only `prepare`
    allocates. Non-finite samples are counted and measured as silence; they never stop the
    analysis.
*/
class PeakExcursions
{
public:
    static constexpr std::int32_t kMostChannels = 16;
    static constexpr std::int32_t kChunkFrames = 1024;
    static constexpr std::int32_t kFactor = 4;
    static constexpr std::int32_t kDurationBins = 2048;
    static constexpr std::int32_t kCeilingBins = 2240;
    static constexpr std::int32_t kBands = 30;
    static constexpr std::int32_t kClasses = 5;
    /** The oversampler's delay: the first instants are not measured. */
    static constexpr std::int32_t kWarmUp = 63;

    /** Checks the settings, `channels` (1..16) and `rate` (8,000..768,000 Hz), derives the
        threshold, merge gap and class bounds, sizes the run list and the oversamplers, and
        zeroes every counter. False, not prepared, on a setting out of range. */
    bool prepare(std::int32_t channels, double rate);

    /** Analyses the next `frames` frames (the first call fixes the channel count). False,
        changing nothing, when not prepared or finished, for a null pointer list or channel, a
        channel count out of 1..prepared or unlike the first, or negative frames. */
    bool push(const float* const* channels, std::int32_t channelCount, std::int64_t frames);

    /** Drains the oversamplers so that every fed instant is measured, closes an open run and
        ends the analysis; once. Answers whether it was prepared. */
    bool finish();

    // Settings, set before prepare.
    double thresholdDbTp = 0.0;
    double mergeMs = 1.0;
    std::array<double, 4> classBoundsMs{0.5, 1.0, 2.0, 5.0};
    std::int32_t runCapacity = 65536;

    bool prepared = false;
    bool finished = false;
    double sampleRate = 0.0;
    double thresholdLinear = 0.0;
    std::int32_t maxChannels = 0;
    /** Fixed by the first block; 0 before. */
    std::int32_t channels = 0;
    /** The merge gap and the class bounds in oversampled instants. */
    std::int64_t mergeSamples = 0;
    std::array<std::int64_t, 4> classBounds{};
    std::vector<ExcursionRun> runs;
    /** 4,096 oversampled values per channel. */
    std::vector<float> oversampled;
    std::vector<dsp::PolyphaseOversampler> oversamplers;
    std::int64_t samplesProcessed = 0;
    std::int64_t measuredOs = 0;
    std::int64_t warmup = 0;
    /** Runs closed, stored or not. */
    std::int64_t runCount = 0;
    std::int64_t aboveOs = 0;
    std::array<std::uint64_t, kMostChannels> aboveByChannel{};
    double totalDose = 0.0;
    double maxExcess = 0.0;
    double reconstructedPeak = 0.0;
    double samplePeak = 0.0;
    std::uint64_t nonFiniteSamples = 0;
    /** The frame of the first non-finite sample; -1 while none. */
    std::int64_t firstNonFiniteAt = -1;
    bool inRun = false;
    std::int64_t runStart = 0;
    std::int64_t runLast = 0;
    std::int64_t runAbove = 0;
    double runPeak = 0.0;
    double runDose = 0.0;
    double previous = 0.0;
    double beforePrevious = 0.0;
    bool hasPrevious = false;
    std::array<std::uint64_t, kClasses> classCount{};
    std::array<double, kClasses> classDose{};
    /** Bins of 1/32 ms. */
    std::array<std::uint64_t, kDurationBins> durationHistogram{};
    /** Bins of 0.05 dB counted down from +12 dBFS. */
    std::array<std::uint64_t, kCeilingBins> ceilingHistogram{};
    std::uint64_t localPeaks = 0;
    /** Third-octave bands whose lower edges are 20 x 2^(k/3) Hz. */
    std::array<std::uint64_t, kBands> bandCount{};
    std::array<double, kBands> bandDose{};
    // The identity of the job the analysis runs for.
    std::uint64_t sourceKey = 0;
    std::uint64_t needlesKey = 0;
    std::uint64_t framesFed = 0;
    std::uint64_t bytes = 0;
    std::uint32_t jobId = 0;

private:
    /** Measures `count` oversampled instants of the current chunk from `offset`. */
    void measure(std::int32_t offset, std::int32_t count);
    void closeRun(std::int32_t openAtEnd);
};

} // namespace korvane::analysis
