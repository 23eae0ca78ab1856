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

struct ExcursionStretch;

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

    /** Sizes `stretch` for stretches of up to `capacity` frames (a multiple of the chunk) of
        `channelCount` channels of this prepared analysis; the only call of the stretches that
        allocates. False when not prepared, for a channel count out of 1..prepared or a capacity
        that is not a positive multiple of the chunk. */
    bool sizeStretch(ExcursionStretch& stretch, std::int32_t channelCount, std::int64_t capacity) const;

    /** Sets a sized stretch to frames `from` to `from + frames` of the source: `from` a multiple
        of the chunk, `frames` at most its capacity. False, changing nothing, otherwise. */
    bool beginStretch(ExcursionStretch& stretch, std::int64_t from, std::int64_t frames) const;

    /** Measures at least one chunk more of a begun stretch of the source `channels` (the whole
        source's channels, read from the chunk before the stretch to its end), and more up to
        `budget` frames; true once the stretch is measured. Reads only the analysis' settings, so
        different stretches may be measured at once on different threads. */
    bool measureStretch(ExcursionStretch& stretch, const float* const* channels, std::int64_t budget) const;

    /** Folds a measured stretch that begins where the frames analysed so far end into the
        analysis, as pushing its frames would; the stretch takes the analysis' former
        oversamplers in exchange. False, changing nothing, for a stretch not measured or out of
        place, or when the analysis is not prepared or finished. */
    bool takeStretch(ExcursionStretch& stretch);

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
    /** The ceiling bin of a local peak of magnitude `peak`. */
    static std::size_t ceilingBin(double peak);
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
    /** The run, dose and excess of the next measured instant of magnitude `a`. */
    void excursion(double a);
    void closeRun(std::int32_t openAtEnd);
};

/**
    A stretch of a source measured apart from the rest of its excursion analysis, so that the
    stretches of a source can be measured at once on several threads: the magnitudes of the
    stretch's oversampled instants and what of them needs no order (the counts above the
    threshold, the peaks, the ceiling histogram of the local peaks). PeakExcursions::takeStretch
    then folds the stretches in source order into the analysis, with the same results as
    pushing the same frames. Its storage is sized once, for stretches of up to `capacity` frames.
*/
struct ExcursionStretch
{
    /** The source frames of the stretch: a multiple of the chunk from `from`. */
    std::int64_t from = 0;
    std::int64_t frames = 0;
    /** Frames measured so far; -1 before the frames ahead of the stretch primed the oversamplers. */
    std::int64_t done = -1;
    std::int32_t channels = 0;
    std::int64_t capacity = 0;
    /** The magnitude (the largest finite |value| of the channels) of each oversampled instant. */
    std::vector<float> magnitudes;
    /** The two instants before the stretch's first, for its first local peak. */
    double beforeFirst[2] = {0.0, 0.0};
    std::vector<float> oversampled;
    std::vector<dsp::PolyphaseOversampler> oversamplers;
    std::array<std::uint64_t, PeakExcursions::kMostChannels> aboveByChannel{};
    double samplePeak = 0.0;
    double reconstructedPeak = 0.0;
    std::uint64_t nonFiniteSamples = 0;
    std::int64_t firstNonFiniteAt = -1;
    std::array<std::uint64_t, PeakExcursions::kCeilingBins> ceilingHistogram{};
    std::uint64_t localPeaks = 0;
};

} // namespace korvane::analysis
