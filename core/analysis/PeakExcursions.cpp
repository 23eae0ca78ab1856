/*
 * Oversamples each channel by kFactor, takes the largest finite magnitude across channels at each
 * instant, and gathers the instants above a threshold into runs with a length, peak and dose.
 * After prepare, audio enters in order through push; measure drops the warm-up, finds local peaks
 * and hands each value to excursion, which opens runs and has closeRun file them. The heavy part
 * can also be done apart: sizeStretch, beginStretch and measureStretch fill an ExcursionStretch
 * without changing the analyser, and takeStretch then joins it in time order. finish drains the
 * filters and closes an open run.
 */
#include "core/analysis/PeakExcursions.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr std::int32_t kTapsPerPhase = 32;
constexpr std::int32_t kDrainFrames = 32;
// Length of one channel's slice in the oversampled buffer, enough for a full chunk; channel c
// starts at c * kSlice.
constexpr std::size_t kSlice = PeakExcursions::kFactor * PeakExcursions::kChunkFrames;

/** floor(x) as an index clamped to 0..top; NaN gives 0. */
std::size_t clampedBin(double x, std::int64_t top)
{
    const double f = std::floor(x);
    // Written as a negation so that NaN lands here as well. Both limits are tested before the
    // cast, which would be undefined for infinite or huge values.
    if (!(f > 0.0))
        return 0;
    if (f >= static_cast<double>(top))
        return static_cast<std::size_t>(top);
    return static_cast<std::size_t>(f);
}

} // namespace

// Checks the settings, allocates the storage and clears the results; prepared goes up last, so
// push refuses after a failure. The negated range tests also reject NaN.
bool PeakExcursions::prepare(std::int32_t channelCount, double rate)
{
    prepared = false;
    if (channelCount < 1 || channelCount > kMostChannels || !(rate >= 8000.0 && rate <= 768000.0) ||
        !(std::fabs(thresholdDbTp) <= 200.0) || !(mergeMs >= 0.0 && mergeMs <= 1000.0) || runCapacity < 0)
        return false;
    const auto& b = classBoundsMs;
    if (!(0.0 < b[0] && b[0] < b[1] && b[1] < b[2] && b[2] < b[3] && b[3] <= 1000.0))
        return false;
    // A level in dB of amplitude, hence the 20: 0 dB gives 1.0, -20 dB gives 0.1.
    const double linear = math::exp10(thresholdDbTp / 20.0);
    if (!std::isfinite(linear))
        return false;
    sampleRate = rate;
    maxChannels = channelCount;
    thresholdLinear = linear;
    // Times become oversampled instants: 1 ms at 48000 Hz is 48 * kFactor of them.
    mergeSamples = std::max<std::int64_t>(0, std::llround(mergeMs * kFactor * rate / 1000.0));
    for (std::size_t k = 0; k < classBounds.size(); ++k)
        classBounds[k] = std::llround(b[k] * kFactor * rate / 1000.0);
    // Sized once here, so closeRun can store runs without allocating.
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

// The first call with frames fixes the channel count, and later calls must match it. An empty call
// succeeds without fixing it.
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
                    // Frames are the outer loop, so this holds the earliest bad frame over the
                    // channels, counted from the start of the signal. The counter stops at its
                    // maximum instead of wrapping to 0, which would make a later bad sample look
                    // like the first.
                    if (nonFiniteSamples == 0)
                        firstNonFiniteAt = samplesProcessed + i;
                    if (nonFiniteSamples != std::numeric_limits<std::uint64_t>::max())
                        ++nonFiniteSamples;
                }
                else if (std::fabs(static_cast<double>(x)) > samplePeak)
                    samplePeak = std::fabs(static_cast<double>(x));
            }
        // Comes after the loop above, which needs the chunk's start, and before measure, which
        // reads the new total.
        samplesProcessed += chunk;
        measure(0, kFactor * chunk);
        done += chunk;
    }
    return true;
}

// Bins of 0.05 dB counted down from +12 dB, so a higher bin is a quieter peak. A peak of 0.99 is
// about -0.087 dB, and 12.087 / 0.05 = 241.7 gives bin 241 before the upper clamp. Peaks above +12
// dB fall in bin 0.
std::size_t PeakExcursions::ceilingBin(double peak)
{
    const double bin = std::floor((12.0 - 20.0 * math::log10(peak)) / 0.05);
    return !(bin >= 1.0) ? 0 : bin > kCeilingBins - 1 ? kCeilingBins - 1 : static_cast<std::size_t>(bin);
}

// Takes instants from the oversampled buffer in time order; state carries over between calls, so
// peaks and runs may cross chunk borders.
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
        // Dropped instants do not advance measuredOs, so measured instant 0 is the first one after
        // the warm-up. finish makes up the number at the other end.
        if (warmup < kWarmUp)
        {
            ++warmup;
            continue;
        }
        if (measuredOs >= kFactor * samplesProcessed + 128)
            return;
        if (a > reconstructedPeak)
            reconstructedPeak = a;
        // A peak is confirmed one instant late, when the next value does not rise. Strict on the
        // left and loose on the right, the test counts a plateau once: 0.5, 0.8, 0.8, 0.7 gives
        // one peak, at the first 0.8.
        if (hasPrevious && previous > 0.0 && a <= previous && previous > beforePrevious)
        {
            ++ceilingHistogram[ceilingBin(previous)];
            ++localPeaks;
        }
        beforePrevious = previous;
        previous = a;
        hasPrevious = true;
        excursion(a);
    }
}

// Advances the run state by one instant. It must see the measured instants in order, because
// measuredOs serves as the clock for run starts and gaps.
void PeakExcursions::excursion(double a)
{
    const double t = thresholdLinear;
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
        // Marks the last instant above the threshold, so a gap that ends up closing the run does
        // not add to its length.
        runLast = measuredOs;
        runDose += e;
        if (a > runPeak)
            runPeak = a;
    }
    else if (inRun && measuredOs - runLast > mergeSamples)
        closeRun(0);
    ++measuredOs;
}

// Files the finished run in the list, the duration histogram, its class and its frequency band.
// openAtEnd is 1 when the signal ended inside the run.
void PeakExcursions::closeRun(std::int32_t openAtEnd)
{
    // Both ends count, and so do merged dips: a run from 100 to 104 has length 5, while runAbove
    // holds just the instants above the threshold.
    const std::int64_t length = runLast - runStart + 1;
    // Runs beyond the capacity are not stored but still enter the counts and histograms, so
    // runCount may exceed the size of runs.
    if (runCount < runCapacity)
        runs[static_cast<std::size_t>(runCount)] = {runStart, length, runAbove, runPeak, runDose, openAtEnd};
    ++runCount;
    const double instants = kFactor * sampleRate;
    // Bins of 1/32 ms; longer runs gather in the last one.
    ++durationHistogram[clampedBin(1000.0 * static_cast<double>(length) / instants * 32.0, kDurationBins - 1)];
    // Class 4 takes the runs that no bound catches.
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
        // Treats the run as the crest of a sine of amplitude runPeak that stays above the
        // threshold for d seconds. Near its top the sine falls by p * (w * d / 2)^2 / 2, which
        // solved for w and divided by 2 pi gives f. Peak 1.0, threshold 0.98 and 0.4 ms give about
        // 159 Hz.
        const double f = std::sqrt(8.0 * (runPeak - t) / (runPeak * d * d)) / 6.283185307179586;
        if (std::isfinite(f) && f > 0.0)
        {
            // Third-octave bands from 20 Hz: 159 Hz gives 3 * log2(7.96), about 8.98, so band 8.
            // Lower frequencies fall in band 0.
            const std::size_t band = clampedBin(3.0 * math::log2(f / 20.0), kBands - 1);
            ++bandCount[band];
            bandDose[band] += runDose;
        }
    }
    inRun = false;
}

// Returns true again when repeated, and false without a successful prepare.
bool PeakExcursions::finish()
{
    if (!prepared || finished)
        return prepared;
    if (channels > 0)
    {
        // Silence pushes the signal still held in the filters out to the measurement.
        static const float zeros[kDrainFrames] = {};
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const float* src = zeros;
            float* out = oversampled.data() + static_cast<std::size_t>(c) * kSlice;
            dsp::PolyphaseOversampler::up(oversamplers[static_cast<std::size_t>(c)], &src, 1, kDrainFrames, &out);
        }
        // Instants still missing to reach kFactor per input frame, at most what the drain yields.
        const std::int64_t left = std::min<std::int64_t>(kFactor * samplesProcessed - measuredOs, kFactor * kDrainFrames);
        if (left > 0)
            measure(0, static_cast<std::int32_t>(left));
    }
    // Follows the drain, whose instants can still extend the run or close it.
    if (inRun)
        closeRun(1);
    finished = true;
    return true;
}

// Allocates a stretch's buffers so that it can be reused through beginStretch. Capacity must be a
// whole number of chunks.
bool PeakExcursions::sizeStretch(ExcursionStretch& stretch, std::int32_t channelCount, std::int64_t capacity) const
{
    if (!prepared || channelCount < 1 || channelCount > maxChannels || capacity <= 0 || capacity % kChunkFrames != 0)
        return false;
    stretch.magnitudes.assign(static_cast<std::size_t>(kFactor * capacity), 0.0f);
    stretch.oversampled.assign(static_cast<std::size_t>(channelCount) * kSlice, 0.0f);
    stretch.oversamplers.clear();
    stretch.oversamplers.resize(static_cast<std::size_t>(channelCount));
    for (dsp::PolyphaseOversampler& o : stretch.oversamplers)
        dsp::PolyphaseOversampler::prepare(o, kFactor, 1, kTapsPerPhase);
    stretch.channels = channelCount;
    stretch.capacity = capacity;
    stretch.from = stretch.frames = 0;
    stretch.done = -1;
    return true;
}

// Readies a sized stretch for a range of frames. The start must lie on a chunk border, so a length
// that is no multiple of the chunk leaves no room for a further stretch behind it.
bool PeakExcursions::beginStretch(ExcursionStretch& stretch, std::int64_t from, std::int64_t frames) const
{
    if (stretch.capacity <= 0 || from < 0 || from % kChunkFrames != 0 || frames <= 0 || frames > stretch.capacity)
        return false;
    stretch.from = from;
    stretch.frames = frames;
    // -1 marks that the lead-in chunk has not been run yet; from 0 on, done counts measured
    // frames.
    stretch.done = -1;
    stretch.beforeFirst[0] = stretch.beforeFirst[1] = 0.0;
    for (dsp::PolyphaseOversampler& o : stretch.oversamplers)
        dsp::PolyphaseOversampler::clear(o);
    stretch.aboveByChannel.fill(0);
    stretch.samplePeak = stretch.reconstructedPeak = 0.0;
    stretch.nonFiniteSamples = 0;
    stretch.firstNonFiniteAt = -1;
    stretch.ceilingHistogram.fill(0);
    stretch.localPeaks = 0;
    return true;
}

// Does part of the work per call and returns true once nothing is left. The pointers in must
// address the start of the whole signal, not of the stretch, and stay readable from one chunk
// before it. Analyser settings are read but not written, so stretches can be measured ahead of
// their turn.
bool PeakExcursions::measureStretch(ExcursionStretch& stretch, const float* const* in, std::int64_t budget) const
{
    ExcursionStretch& s = stretch;
    if (s.capacity <= 0 || s.frames <= 0 || in == nullptr)
        return true;
    if (s.done >= s.frames)
        return true;
    const auto count = static_cast<std::size_t>(s.channels);
    // The largest finite magnitude of the channels at instant i of the chunk just oversampled.
    const auto magnitude = [&](std::size_t i, bool counted) {
        double a = 0.0;
        for (std::size_t c = 0; c < count; ++c)
        {
            const float x = s.oversampled[c * kSlice + i];
            const double m = std::isfinite(x) ? std::fabs(static_cast<double>(x)) : 0.0;
            if (counted && m > thresholdLinear)
                ++s.aboveByChannel[c];
            if (m > a)
                a = m;
        }
        return a;
    };
    const auto oversample = [&](std::int64_t at, std::int32_t frames) {
        for (std::size_t c = 0; c < count; ++c)
        {
            const float* src = in[c] + at;
            float* out = s.oversampled.data() + c * kSlice;
            dsp::PolyphaseOversampler::up(s.oversamplers[c], &src, 1, frames, &out);
        }
    };
    if (s.done < 0)
    {
        // The chunk before the stretch, as the analysis fed it, leaves the oversamplers' rings
        // and the two instants ahead of the stretch as they were.
        if (s.from > 0)
        {
            oversample(s.from - kChunkFrames, kChunkFrames);
            // Not counted, because these instants belong to the part before the stretch.
            s.beforeFirst[0] = magnitude(kSlice - 2, false);
            s.beforeFirst[1] = magnitude(kSlice - 1, false);
        }
        s.done = 0;
    }
    // The first chunk runs whatever the budget, so each call makes progress; the budget is checked
    // between chunks and may be overshot by part of one.
    for (std::int64_t taken = 0; s.done < s.frames && (taken == 0 || taken < budget);)
    {
        const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(kChunkFrames, s.frames - s.done));
        const std::int64_t at = s.from + s.done;
        oversample(at, chunk);
        for (std::int32_t i = 0; i < chunk; ++i)
            for (std::size_t c = 0; c < count; ++c)
            {
                const float x = in[c][at + i];
                if (!std::isfinite(x))
                {
                    if (s.nonFiniteSamples == 0)
                        s.firstNonFiniteAt = at + i;
                    if (s.nonFiniteSamples != std::numeric_limits<std::uint64_t>::max())
                        ++s.nonFiniteSamples;
                }
                else if (std::fabs(static_cast<double>(x)) > s.samplePeak)
                    s.samplePeak = std::fabs(static_cast<double>(x));
            }
        const std::int64_t first = kFactor * s.done;
        for (std::int32_t k = 0; k < kFactor * chunk; ++k)
        {
            const double a = magnitude(static_cast<std::size_t>(k), true);
            const std::int64_t index = first + k;
            // The narrowing loses nothing: the value came from a float, so takeStretch sees the
            // same magnitudes as measure would.
            s.magnitudes[static_cast<std::size_t>(index)] = static_cast<float>(a);
            // Position from the start of the signal, so the warm-up affects just the stretches
            // that reach into it.
            const std::int64_t instant = kFactor * s.from + index;
            if (instant < kWarmUp)
                continue;
            if (a > s.reconstructedPeak)
                s.reconstructedPeak = a;
            // The first measured instant has no predecessor to confirm as a peak, just as
            // hasPrevious is false in measure.
            if (instant - 1 < kWarmUp)
                continue;
            // The two measured instants before this one (none measured before the first is 0).
            const double previous = index >= 1 ? s.magnitudes[static_cast<std::size_t>(index - 1)] : s.beforeFirst[1];
            const double before = instant - 2 < kWarmUp ? 0.0
                                  : index >= 2          ? s.magnitudes[static_cast<std::size_t>(index - 2)]
                                                        : s.beforeFirst[index];
            if (previous > 0.0 && a <= previous && previous > before)
            {
                ++s.ceilingHistogram[ceilingBin(previous)];
                ++s.localPeaks;
            }
        }
        s.done += chunk;
        taken += chunk;
    }
    return s.done >= s.frames;
}

// Joins a fully measured stretch as if its frames had been pushed. It must begin exactly where the
// analysis stands, so stretches are taken in order and without gaps; a refused one changes
// nothing.
bool PeakExcursions::takeStretch(ExcursionStretch& stretch)
{
    ExcursionStretch& s = stretch;
    if (!prepared || finished || s.frames <= 0 || s.done != s.frames || s.from != samplesProcessed ||
        s.channels < 1 || s.channels > maxChannels || (channels != 0 && s.channels != channels))
        return false;
    channels = s.channels;
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c)
        aboveByChannel[c] += s.aboveByChannel[c];
    if (s.nonFiniteSamples != 0)
    {
        // Earlier frames are already in, so a position recorded before this stretch stays.
        if (nonFiniteSamples == 0)
            firstNonFiniteAt = s.firstNonFiniteAt;
        const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
        // Compares with the room left before adding, so the sum cannot wrap.
        nonFiniteSamples = most - nonFiniteSamples < s.nonFiniteSamples ? most : nonFiniteSamples + s.nonFiniteSamples;
    }
    samplePeak = std::max(samplePeak, s.samplePeak);
    reconstructedPeak = std::max(reconstructedPeak, s.reconstructedPeak);
    for (std::size_t b = 0; b < ceilingHistogram.size(); ++b)
        ceilingHistogram[b] += s.ceilingHistogram[b];
    localPeaks += s.localPeaks;
    // The runs, doses and excesses in instant order, as measure takes them; outside a run the
    // instants up to the next one above the threshold only count.
    const std::int64_t instants = kFactor * s.frames;
    const float* m = s.magnitudes.data();
    // Skips what remains of the warm-up, which is 0 once it has passed.
    std::int64_t i = std::min<std::int64_t>(instants, kWarmUp - warmup);
    warmup += i;
    const std::int64_t measured = instants - i;
    while (i < instants)
    {
        if (!inRun)
        {
            std::int64_t j = i;
            // The same test as in excursion, so the skipped instants are exactly those that would
            // change nothing but the clock.
            while (j < instants && !(static_cast<double>(m[j]) - thresholdLinear > 0.0))
                ++j;
            measuredOs += j - i;
            i = j;
            if (i == instants)
                break;
        }
        excursion(m[i]);
        ++i;
    }
    // The two instants a drain's first local peak looks back on.
    if (measured >= 1)
    {
        // Must come before previous is overwritten: with a single measured instant, the old
        // previous moves back one place.
        beforePrevious = measured >= 2 ? static_cast<double>(m[instants - 2]) : previous;
        previous = m[instants - 1];
        hasPrevious = true;
    }
    samplesProcessed += s.frames;
    // The analysis takes over the filter state at the end of the stretch, so push or finish can
    // carry on from there. The stretch gets the old filters, which beginStretch clears.
    oversamplers.swap(s.oversamplers);
    // Marks the stretch as used, so it cannot be taken twice.
    s.done = -1;
    s.frames = 0;
    return true;
}

} // namespace korvane::analysis
