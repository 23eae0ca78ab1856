#include "core/analysis/PeakExcursions.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr std::int32_t kTapsPerPhase = 32;
constexpr std::int32_t kDrainFrames = 32;
constexpr std::size_t kSlice = PeakExcursions::kFactor * PeakExcursions::kChunkFrames;

/** floor(x) as an index clamped to 0..top; NaN gives 0. */
std::size_t clampedBin(double x, std::int64_t top)
{
    const double f = std::floor(x);
    if (!(f > 0.0))
        return 0;
    if (f >= static_cast<double>(top))
        return static_cast<std::size_t>(top);
    return static_cast<std::size_t>(f);
}

} // namespace

bool PeakExcursions::prepare(std::int32_t channelCount, double rate)
{
    prepared = false;
    if (channelCount < 1 || channelCount > kMostChannels || !(rate >= 8000.0 && rate <= 768000.0) ||
        !(std::fabs(thresholdDbTp) <= 200.0) || !(mergeMs >= 0.0 && mergeMs <= 1000.0) || runCapacity < 0)
        return false;
    const auto& b = classBoundsMs;
    if (!(0.0 < b[0] && b[0] < b[1] && b[1] < b[2] && b[2] < b[3] && b[3] <= 1000.0))
        return false;
    const double linear = math::exp10(thresholdDbTp / 20.0);
    if (!std::isfinite(linear))
        return false;
    sampleRate = rate;
    maxChannels = channelCount;
    thresholdLinear = linear;
    mergeSamples = std::max<std::int64_t>(0, std::llround(mergeMs * kFactor * rate / 1000.0));
    for (std::size_t k = 0; k < classBounds.size(); ++k)
        classBounds[k] = std::llround(b[k] * kFactor * rate / 1000.0);
    runs.assign(static_cast<std::size_t>(runCapacity), ExcursionRun{});
    oversampled.assign(static_cast<std::size_t>(channelCount) * kSlice, 0.0f);
    oversamplers.clear();
    oversamplers.resize(static_cast<std::size_t>(channelCount));
    for (dsp::PolyphaseOversampler& o : oversamplers)
        dsp::PolyphaseOversampler::prepare(o, kFactor, 1, kTapsPerPhase);
    samplesProcessed = measuredOs = warmup = runCount = aboveOs = 0;
    aboveByChannel.fill(0);
    totalDose = maxExcess = reconstructedPeak = samplePeak = 0.0;
    nonFiniteSamples = 0;
    firstNonFiniteAt = -1;
    inRun = false;
    runStart = runLast = runAbove = 0;
    runPeak = runDose = 0.0;
    previous = beforePrevious = 0.0;
    hasPrevious = false;
    classCount.fill(0);
    classDose.fill(0.0);
    durationHistogram.fill(0);
    ceilingHistogram.fill(0);
    localPeaks = 0;
    bandCount.fill(0);
    bandDose.fill(0.0);
    channels = 0;
    finished = false;
    prepared = true;
    return true;
}

bool PeakExcursions::push(const float* const* in, std::int32_t channelCount, std::int64_t frames)
{
    if (!prepared || finished || in == nullptr || channelCount < 1 || channelCount > maxChannels ||
        (channels != 0 && channelCount != channels) || frames < 0)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (in[c] == nullptr)
            return false;
    if (frames == 0)
        return true;
    channels = channelCount;
    for (std::int64_t done = 0; done < frames;)
    {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkFrames, frames - done));
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float* src = in[c] + done;
            float* out = oversampled.data() + static_cast<std::size_t>(c) * kSlice;
            dsp::PolyphaseOversampler::up(oversamplers[static_cast<std::size_t>(c)], &src, 1, chunk, &out);
        }
        for (std::int32_t i = 0; i < chunk; ++i)
            for (std::int32_t c = 0; c < channels; ++c)
            {
                const float x = in[c][done + i];
                if (!std::isfinite(x))
                {
                    if (nonFiniteSamples == 0)
                        firstNonFiniteAt = samplesProcessed + i;
                    if (nonFiniteSamples != std::numeric_limits<std::uint64_t>::max())
                        ++nonFiniteSamples;
                }
                else if (std::fabs(static_cast<double>(x)) > samplePeak)
                    samplePeak = std::fabs(static_cast<double>(x));
            }
        samplesProcessed += chunk;
        measure(0, kFactor * chunk);
        done += chunk;
    }
    return true;
}

void PeakExcursions::measure(std::int32_t offset, std::int32_t count)
{
    const double t = thresholdLinear;
    for (std::int32_t i = offset; i < offset + count; ++i)
    {
        double a = 0.0;
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float x = oversampled[static_cast<std::size_t>(c) * kSlice + static_cast<std::size_t>(i)];
            const double m = std::isfinite(x) ? std::fabs(static_cast<double>(x)) : 0.0;
            if (m > t)
                ++aboveByChannel[static_cast<std::size_t>(c)];
            if (m > a)
                a = m;
        }
        if (warmup < kWarmUp)
        {
            ++warmup;
            continue;
        }
        if (measuredOs >= kFactor * samplesProcessed + 128)
            return;
        if (a > reconstructedPeak)
            reconstructedPeak = a;
        if (hasPrevious && previous > 0.0 && a <= previous && previous > beforePrevious)
        {
            const double bin = std::floor((12.0 - 20.0 * math::log10(previous)) / 0.05);
            const std::size_t at = !(bin >= 1.0) ? 0 : bin > kCeilingBins - 1 ? kCeilingBins - 1 : static_cast<std::size_t>(bin);
            ++ceilingHistogram[at];
            ++localPeaks;
        }
        beforePrevious = previous;
        previous = a;
        hasPrevious = true;
        const double e = a - t;
        if (e > 0.0)
        {
            ++aboveOs;
            totalDose += e;
            if (e > maxExcess)
                maxExcess = e;
            if (!inRun)
            {
                inRun = true;
                runStart = measuredOs;
                runAbove = 1;
                runPeak = 0.0;
                runDose = 0.0;
            }
            else
                ++runAbove;
            runLast = measuredOs;
            runDose += e;
            if (a > runPeak)
                runPeak = a;
        }
        else if (inRun && measuredOs - runLast > mergeSamples)
            closeRun(0);
        ++measuredOs;
    }
}

void PeakExcursions::closeRun(std::int32_t openAtEnd)
{
    const std::int64_t length = runLast - runStart + 1;
    if (runCount < runCapacity)
        runs[static_cast<std::size_t>(runCount)] = {runStart, length, runAbove, runPeak, runDose, openAtEnd};
    ++runCount;
    const double instants = kFactor * sampleRate;
    ++durationHistogram[clampedBin(1000.0 * static_cast<double>(length) / instants * 32.0, kDurationBins - 1)];
    std::size_t k = 4;
    for (std::size_t b = 0; b < classBounds.size(); ++b)
        if (length - 1 < classBounds[b])
        {
            k = b;
            break;
        }
    ++classCount[k];
    classDose[k] += runDose;
    const double d = static_cast<double>(length) / instants;
    const double t = thresholdLinear;
    if (d > 0.0 && runPeak > 0.0 && runPeak - t > 0.0)
    {
        const double f = std::sqrt(8.0 * (runPeak - t) / (runPeak * d * d)) / 6.283185307179586;
        if (std::isfinite(f) && f > 0.0)
        {
            const std::size_t band = clampedBin(3.0 * math::log2(f / 20.0), kBands - 1);
            ++bandCount[band];
            bandDose[band] += runDose;
        }
    }
    inRun = false;
}

bool PeakExcursions::finish()
{
    if (!prepared || finished)
        return prepared;
    if (channels > 0)
    {
        static const float zeros[kDrainFrames] = {};
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float* src = zeros;
            float* out = oversampled.data() + static_cast<std::size_t>(c) * kSlice;
            dsp::PolyphaseOversampler::up(oversamplers[static_cast<std::size_t>(c)], &src, 1, kDrainFrames, &out);
        }
        const std::int64_t left = std::min<std::int64_t>(kFactor * samplesProcessed - measuredOs, kFactor * kDrainFrames);
        if (left > 0)
            measure(0, static_cast<std::int32_t>(left));
    }
    if (inRun)
        closeRun(1);
    finished = true;
    return true;
}

} // namespace korvane::analysis
