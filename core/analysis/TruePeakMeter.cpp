#include "core/analysis/TruePeakMeter.h"

#include "core/dsp/PlanarInput.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::analysis {

namespace {

constexpr std::int32_t kFactor = 4;
constexpr std::int32_t kTapsPerPhase = 32;
constexpr std::int32_t kChunkFrames = 1024;
constexpr std::int32_t kDrainFrames = 32;

/** Largest magnitude of n floats. A value replaces the maximum only when strictly greater, so
    NaN never enters; eight independent lanes keep the scan vectorisable, and since the result is
    a plain maximum of the non-NaN values the lane split does not change it. */
float largestMagnitude(const float* x, std::int32_t n)
{
    float lane[8] = {};
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
        {
            const float a = std::fabs(x[i + j]);
            lane[j] = a > lane[j] ? a : lane[j];
        }
    float m = 0.0f;
    for (; i < n; ++i)
    {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    for (float v : lane)
        m = v > m ? v : m;
    return m;
}

/** A bound on every interpolated magnitude relative to the largest input magnitude in its
    window: factor x the largest sum of |tap| over the phases, with room for float rounding (the
    computed sums differ from the exact ones by far less than 1e-5 of the bound). */
double interpolationBound()
{
    static const double bound = [] {
        korvane::dsp::PolyphaseOversampler r;
        korvane::dsp::PolyphaseOversampler::prepare(r, kFactor, 1, kTapsPerPhase);
        double largest = 0.0;
        for (std::int32_t p = 0; p < kFactor; ++p)
        {
            double sum = 0.0;
            for (std::int32_t k = 0; k < kTapsPerPhase; ++k)
                sum += std::fabs(static_cast<double>(r.phaseTables[static_cast<std::size_t>(p * kTapsPerPhase + k)]));
            largest = std::max(largest, sum);
        }
        return largest * kFactor * (1.0 + 1e-5);
    }();
    return bound;
}

/** Moves `n` samples into the record's ring exactly as interpolating them would, without
    computing the outputs. */
void advanceRing(korvane::dsp::PolyphaseOversampler& r, const float* src, std::int32_t n)
{
    const std::int32_t Tp = r.paddedTapsPerPhase;
    float* ring = r.upHistory.data();
    std::int32_t a = r.upPosition[0];
    for (std::int32_t j = 0; j < n; ++j)
    {
        if (a == 0)
            a = Tp;
        ring[a - 1] = src[j];
        ring[Tp + a - 1] = src[j];
        --a;
    }
    r.upPosition[0] = a;
}

void raise(double& maximum, float value)
{
    const double v = static_cast<double>(value);
    if (v > maximum)
        maximum = v;
}

} // namespace

bool TruePeakMeter::prepare(std::int32_t blockFrames, std::int32_t channelCount, double rate)
{
    prepared = false;
    if (!(rate > 0.0) || !std::isfinite(rate) || blockFrames <= 0 || channelCount < 1 ||
        channelCount > 16)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
    {
        auto& r = oversamplers[static_cast<std::size_t>(c)];
        r.factor = kFactor;
        r.tapsPerPhase = kTapsPerPhase;
        r.totalTaps = kFactor * kTapsPerPhase;
        r.channels = 1;
        r.paddedTapsPerPhase = kTapsPerPhase;
        r.paddedTotalTaps = kFactor * kTapsPerPhase;
        korvane::dsp::PolyphaseOversampler::design(r);
        r.upHistory.assign(2 * kTapsPerPhase, 0.0f);
        r.downHistory.assign(2 * kFactor * kTapsPerPhase, 0.0f);
        r.upPosition.assign(1, 0);
        r.downPosition.assign(1, 0);
    }
    scratch.assign(static_cast<std::size_t>(kFactor * kChunkFrames), 0.0f);
    channels = channelCount;
    reset();
    prepared = true;
    return true;
}

void TruePeakMeter::reset()
{
    for (std::int32_t c = 0; c < channels; ++c)
        korvane::dsp::PolyphaseOversampler::clear(oversamplers[static_cast<std::size_t>(c)]);
    activeChannels = 0;
    truePeak = 0.0;
    samplePeak = 0.0;
}

double TruePeakMeter::drain(std::int32_t channel)
{
    static const float zeros[kDrainFrames] = {};
    const float* in = zeros;
    float* out = scratch.data();
    korvane::dsp::PolyphaseOversampler::up(oversamplers[static_cast<std::size_t>(channel)], &in, 1,
                                           kDrainFrames, &out);
    return static_cast<double>(largestMagnitude(out, kFactor * kDrainFrames));
}

bool TruePeakMeter::feed(const float* const* in, std::int32_t channelCount, std::int32_t frames)
{
    if (channelCount < 0 || frames < 0 || !prepared || channelCount > channels)
        return false;
    if (frames == 0)
        return true;
    if (!korvane::dsp::channelsPresent(in, channelCount))
        return false;

    double peak = 0.0;
    for (std::int32_t c = channelCount; c < activeChannels; ++c)
    {
        const double d = drain(c);
        if (d > peak)
            peak = d;
    }
    activeChannels = channelCount;

    float* out = scratch.data();
    for (std::int32_t c = 0; c < channelCount; ++c)
    {
        const float m = largestMagnitude(in[c], frames);
        raise(samplePeak, m);
        raise(peak, m);
        auto& record = oversamplers[static_cast<std::size_t>(c)];
        for (std::int32_t start = 0; start < frames; start += kChunkFrames)
        {
            const std::int32_t n = std::min(frames - start, kChunkFrames);
            const float* src = in[c] + start;
            // A chunk whose every window (the chunk and the ring's samples before it) is too
            // quiet to reach the maximum so far cannot change it: only its ring moves on.
            const float* window = record.upHistory.data() + record.upPosition[0];
            const float loudest = std::max(largestMagnitude(src, n), largestMagnitude(window, kTapsPerPhase));
            if (static_cast<double>(loudest) * interpolationBound() < std::max(peak, truePeak))
            {
                advanceRing(record, src, n);
                continue;
            }
            korvane::dsp::PolyphaseOversampler::up(record, &src, 1, n, &out);
            raise(peak, largestMagnitude(out, kFactor * n));
        }
    }
    if (peak > truePeak)
        truePeak = peak;
    return true;
}

void TruePeakMeter::flush()
{
    if (!prepared || channels <= 0)
        return;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        const double d = drain(c);
        if (d > truePeak)
            truePeak = d;
    }
}

} // namespace korvane::analysis
