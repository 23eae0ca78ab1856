#include "core/mastering/landing/PassAccumulation.h"

#include "core/dsp/PeakFold.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr std::int64_t kLaneValues = 24 * 5;

std::uint64_t at(std::int64_t h) { return static_cast<std::uint64_t>(h); }

} // namespace

void accumulatePassStatistics(const ChainProbe& probe, PassStatistics& s, const ChainDelays& d, std::int64_t position)
{
    const std::int64_t n = s.programFrames;
    if (probe.preLimiterCapture != nullptr)
        for (std::int32_t c = 0; c < std::min(s.channels, 16); ++c)
            s.cacheWrite[static_cast<std::size_t>(c)] += probe.framesWritten;

    if (probe.eqDynamicsRecord != nullptr) {
        for (std::int32_t b = 0; b < probe.blocksWritten; ++b) {
            const std::int64_t where = std::max<std::int64_t>(0, position + std::int64_t{b} * std::max(d.block, 1));
            const float* values = probe.eqDynamicsRecord + std::int64_t{b} * kLaneValues;
            for (LaneStatistics& lane : s.lanes) {
                const double v = std::fabs(static_cast<double>(values[lane.band * 5 + lane.lane]));
                lane.stats.add(v);
                lane.gated.add(v, v);
                lane.trace.add(v, at(where));
            }
        }
    }

    // Each accumulator sees its values in frame order; the items run one after the other.
    const std::int64_t written = probe.framesWritten;
    const auto window = [&](std::int64_t from, std::int64_t& first, std::int64_t& last) {
        first = std::clamp<std::int64_t>(from - position, 0, written);
        last = std::clamp<std::int64_t>(from + n - position, 0, written);
        return last > first;
    };
    const auto magnitude = [](float x) { return std::fabs(static_cast<double>(x)); };
    const auto plain = [](float x) { return static_cast<double>(x); };
    std::int64_t first = 0, last = 0;

    if (probe.compressorGainTrace != nullptr && window(d.peakClip, first, last)) {
        const float* gain = probe.compressorGainTrace + first;
        s.compressor.addRun(last - first, [&](std::int64_t k) { return magnitude(gain[k]); });
        s.compressorTrace.addRun(probe.compressorGainTrace + first, last - first, 1, at(position + first - d.peakClip),
                                 magnitude);
    }
    const std::int64_t clipperFrom = d.peakClip + d.compressor + d.clipper;
    if (probe.clipperSaturationTrace != nullptr && window(clipperFrom, first, last))
        s.clipperTrace.addRun(probe.clipperSaturationTrace + first, last - first, 1,
                              at(position + first - clipperFrom), plain);
    if (!d.prepared || probe.limiterGainTrace == nullptr)
        return;

    const std::int64_t factor = std::max(d.oversampling, 1);
    const std::int64_t oversampled = probe.oversampledFramesWritten;
    if (window(d.latency, first, last)) {
        const std::int64_t i0 = first * factor;
        const std::int64_t i1 = std::min(last * factor, oversampled);
        const float* gain = probe.limiterGainTrace + i0;
        const float* clip = probe.limiterClipTrace != nullptr ? probe.limiterClipTrace + i0 : nullptr;
        const float* input = probe.limiterPeakTrace != nullptr ? probe.limiterPeakTrace + i0 : nullptr;
        const std::int64_t count = std::max<std::int64_t>(i1 - i0, 0);
        const auto reduction = [&](std::int64_t k) {
            const double r = magnitude(gain[k]);
            if (!s.cutWithLimiter)
                return r;
            double cut = clip != nullptr ? static_cast<double>(clip[k]) : 0.0;
            if (!(cut >= 0))
                cut = 0;
            return r + cut;
        };
        const auto level = [&](std::int64_t k) { return input != nullptr ? magnitude(input[k]) : 0.0; };
        addRunsTogether(s.limiter, s.limiterGated, count, [&](std::int64_t k) { return magnitude(gain[k]); },
                        reduction, level);
        // The input peaks are magnitudes (never below +0 nor NaN): the largest is the same in
        // any order.
        if (input != nullptr)
            s.limiterInputMax = korvane::dsp::largestPeak(s.limiterInputMax, input, count);
        if (i1 > i0) {
            const std::uint64_t where = at(position + first - d.latency);
            if (probe.limiterClipTrace != nullptr)
                s.cutTrace.addRun(probe.limiterClipTrace + i0, i1 - i0, static_cast<std::int32_t>(factor), where, plain);
            else
                s.cutTrace.addRun(probe.limiterGainTrace + i0, i1 - i0, static_cast<std::int32_t>(factor), where,
                                  [](float) { return 0.0; });
        }
    }
    if (window(d.latency + d.offset, first, last)) {
        const std::int64_t i0 = first * factor;
        const std::int64_t i1 = std::min(last * factor, oversampled);
        if (i1 > i0)
            s.limiterTrace.addRun(probe.limiterGainTrace + i0, i1 - i0, static_cast<std::int32_t>(factor),
                                  at(position + first - d.latency - d.offset), magnitude);
    }
}

} // namespace korvane::mastering
