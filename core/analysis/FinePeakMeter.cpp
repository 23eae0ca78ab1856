#include "core/analysis/FinePeakMeter.h"

#include "core/dsp/KaiserWindow.h"
#include "core/dsp/PlanarInput.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::analysis {

namespace {

constexpr std::int32_t kTapsPerPhase = 32;
constexpr std::int32_t kChunkFrames = 256;
constexpr double kBeta = 9.0;

std::size_t sz(std::int32_t v) { return static_cast<std::size_t>(v); }

float largestMagnitude(const float* x, std::int32_t n)
{
    float lane[8] = {};
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) {
            const float a = std::fabs(x[i + j]);
            lane[j] = a > lane[j] ? a : lane[j];
        }
    float m = 0.0f;
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    for (float v : lane)
        m = v > m ? v : m;
    return m;
}

/** A one-channel interpolator of the given factor whose prototype cuts at half the base rate:
    unlike the chain's oversamplers, which cut lower to keep their images out of the band, a
    meter must not read the top of the band low. */
void design(korvane::dsp::PolyphaseOversampler& r)
{
    const std::int32_t L = FinePeakMeter::kFactor;
    const std::int32_t N = L * kTapsPerPhase;
    r.factor = L;
    r.tapsPerPhase = kTapsPerPhase;
    r.totalTaps = N;
    r.channels = 1;
    r.paddedTapsPerPhase = kTapsPerPhase;
    r.paddedTotalTaps = N;
    const double fc = 0.5 / static_cast<double>(L);
    const double m = static_cast<double>(N - 1) * 0.5;
    const double span = static_cast<double>(N - 1);
    const korvane::dsp::KaiserWindow window(kBeta);
    const auto tap = [&](std::int32_t j) {
        const double x = static_cast<double>(j) - m;
        const double sinc = std::fabs(x) < 1e-9 ? 2.0 * fc
                                                : korvane::math::sin(6.283185307179586 * fc * x) / (x * 3.141592653589793);
        return sinc * window.at((2.0 * static_cast<double>(j) - span) / span);
    };
    double sum = 0.0;
    for (std::int32_t j = 0; j < N; ++j)
        sum += tap(j);
    r.prototype.assign(sz(N), 0.0f);
    for (std::int32_t j = 0; j < N; ++j)
        r.prototype[sz(j)] = static_cast<float>(tap(j) / sum);
    r.phaseTables.assign(sz(N), 0.0f);
    for (std::int32_t p = 0; p < L; ++p)
        for (std::int32_t k = 0; k < kTapsPerPhase; ++k)
            r.phaseTables[sz(p) * sz(kTapsPerPhase) + sz(k)] = r.prototype[sz(k) * sz(L) + sz(p)];
    r.upHistory.assign(2 * sz(kTapsPerPhase), 0.0f);
    r.downHistory.clear();
    r.upPosition.assign(1, 0);
    r.downPosition.assign(1, 0);
}

/** factor x the largest sum of |tap| over the phases, with room for float rounding: no
    interpolated magnitude exceeds it times the largest input magnitude in its window. */
double interpolationBound(const korvane::dsp::PolyphaseOversampler& r)
{
    double largest = 0.0;
    for (std::int32_t p = 0; p < r.factor; ++p) {
        double s = 0.0;
        for (std::int32_t k = 0; k < kTapsPerPhase; ++k)
            s += std::fabs(static_cast<double>(r.phaseTables[sz(p) * sz(kTapsPerPhase) + sz(k)]));
        largest = std::max(largest, s);
    }
    return largest * r.factor * (1.0 + 1e-5);
}

/** Moves `n` samples into the ring exactly as interpolating them would, without the outputs. */
void advanceRing(korvane::dsp::PolyphaseOversampler& r, const float* src, std::int32_t n)
{
    float* ring = r.upHistory.data();
    std::int32_t a = r.upPosition[0];
    for (std::int32_t j = 0; j < n; ++j) {
        if (a == 0)
            a = kTapsPerPhase;
        ring[a - 1] = src[j];
        ring[kTapsPerPhase + a - 1] = src[j];
        --a;
    }
    r.upPosition[0] = a;
}

} // namespace

bool FinePeakMeter::prepare(std::int32_t channelCount)
{
    prepared = false;
    if (channelCount < 1 || channelCount > 16)
        return false;
    // Interpolators designed by an earlier prepare stay: preparing again allocates nothing.
    for (std::int32_t c = designed; c < channelCount; ++c)
        design(oversamplers[sz(c)]);
    designed = std::max(designed, channelCount);
    bound_ = interpolationBound(oversamplers[0]);
    if (scratch.empty())
        scratch.assign(sz(kFactor * kChunkFrames), 0.0f);
    channels = channelCount;
    prepared = true;
    reset();
    return true;
}

void FinePeakMeter::reset()
{
    for (std::int32_t c = 0; c < channels; ++c)
        korvane::dsp::PolyphaseOversampler::clear(oversamplers[sz(c)]);
    peak = 0.0;
}

bool FinePeakMeter::feed(const float* const* in, std::int32_t channelCount, std::int32_t frames)
{
    if (!prepared || channelCount != channels || frames < 0)
        return false;
    if (frames == 0)
        return true;
    if (!korvane::dsp::channelsPresent(in, channelCount))
        return false;
    float* out = scratch.data();
    for (std::int32_t c = 0; c < channelCount; ++c) {
        auto& record = oversamplers[sz(c)];
        for (std::int32_t start = 0; start < frames; start += kChunkFrames) {
            const std::int32_t n = std::min(frames - start, kChunkFrames);
            const float* src = in[c] + start;
            const float plain = largestMagnitude(src, n);
            if (static_cast<double>(plain) > peak)
                peak = static_cast<double>(plain);
            // A chunk whose every window is too quiet to reach the maximum so far cannot change
            // it: only its ring moves on.
            const float* window = record.upHistory.data() + record.upPosition[0];
            const float loudest = std::max(plain, largestMagnitude(window, kTapsPerPhase));
            if (static_cast<double>(loudest) * bound_ < peak) {
                advanceRing(record, src, n);
                continue;
            }
            korvane::dsp::PolyphaseOversampler::up(record, &src, 1, n, &out);
            const double m = static_cast<double>(largestMagnitude(out, kFactor * n));
            if (m > peak)
                peak = m;
        }
    }
    return true;
}

void FinePeakMeter::flush()
{
    if (!prepared)
        return;
    static const float zeros[kTapsPerPhase] = {};
    float* out = scratch.data();
    for (std::int32_t c = 0; c < channels; ++c) {
        const float* in = zeros;
        korvane::dsp::PolyphaseOversampler::up(oversamplers[sz(c)], &in, 1, kTapsPerPhase, &out);
        const double m = static_cast<double>(largestMagnitude(out, kFactor * kTapsPerPhase));
        if (m > peak)
            peak = m;
    }
}

double FinePeakMeter::peakDb() const { return 20.0 * korvane::math::log10(std::max(peak, 1e-12)); }

} // namespace korvane::analysis
