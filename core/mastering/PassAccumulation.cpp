/*
 * Folds the probe traces of one processed slice into running pass statistics. A compressor,
 * clipper or limiter reading at pass frame h is moved to programme time by taking off the delay of
 * its stage, and is dropped when it falls outside the programme. Sums and traces build up from
 * slice to slice, so position has to be the total of framesWritten over the earlier slices. Traces
 * with a null pointer are left out, except that a missing clip or peak trace counts as 0 in the
 * limiter figures.
 */
#include "core/mastering/PassAccumulation.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

// Floats per internal block in the EQ record. Band 2, lane 3 of block 1 sits at 120 + 2 * 5 + 3 =
// 133.
constexpr std::int64_t kLaneValues = 24 * 5;

// True for h in from..from + length - 1: from 100 and length 50 accept 100 to 149. A length of 0
// accepts nothing.
bool within(std::int64_t h, std::int64_t from, std::int64_t length) { return h >= from && h - from < length; }

// A negative h would wrap to a huge index, so callers test the range or clamp to 0 first.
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
            // EQ readings are stamped with the start frame of their block, no delay taken off:
            // position 1024 and block 512 put block 1 at 1536.
            const std::int64_t where = std::max<std::int64_t>(0, position + std::int64_t{b} * std::max(d.block, 1));
            const float* values = probe.eqDynamicsRecord + std::int64_t{b} * kLaneValues;
            for (LaneStatistics& lane : s.lanes) {
                const double v = std::fabs(static_cast<double>(values[lane.band * 5 + lane.lane]));
                lane.stats.add(v);
                // The magnitude serves both as the value and as its own gate level.
                lane.gated.add(v, v);
                lane.trace.add(v, at(where));
            }
        }
    }

    // Delays add up along the chain: 10, 240 and 30 frames make the clipper's first programme
    // reading fall at 280.
    const std::int64_t clipperFrom = d.peakClip + d.compressor + d.clipper;
    const std::int32_t factor = std::max(d.oversampling, 1);
    for (std::int32_t f = 0; f < probe.framesWritten; ++f) {
        const std::int64_t h = position + f;
        if (probe.compressorGainTrace != nullptr && within(h, d.peakClip, n)) {
            const double v = std::fabs(static_cast<double>(probe.compressorGainTrace[f]));
            s.compressor.add(v);
            s.compressorTrace.add(v, at(h - d.peakClip));
        }
        if (probe.clipperSaturationTrace != nullptr && within(h, clipperFrom, n))
            s.clipperTrace.add(static_cast<double>(probe.clipperSaturationTrace[f]), at(h - clipperFrom));
        if (!d.prepared || probe.limiterGainTrace == nullptr)
            continue;
        // The two windows differ by the offset, so near either end of the programme a frame can
        // count for one and not for the other.
        const bool inA = within(h, d.latency, n);
        const bool inB = within(h, d.latency + d.offset, n);
        if (!inA && !inB)
            continue;
        for (std::int32_t k = 0; k < factor; ++k) {
            // With factor 4, frame 3 owns the oversampled readings 12 to 15, and all four go into
            // the traces under one frame index.
            const std::int64_t i = std::int64_t{f} * factor + k;
            if (i >= probe.oversampledFramesWritten)
                break;
            const double r = std::fabs(static_cast<double>(probe.limiterGainTrace[i]));
            if (inA) {
                s.limiter.add(r);
                double cut = probe.limiterClipTrace != nullptr ? static_cast<double>(probe.limiterClipTrace[i]) : 0.0;
                // Written as a negated test so that NaN becomes 0 as well as negative cuts.
                if (!(cut >= 0))
                    cut = 0;
                const float input = probe.limiterPeakTrace != nullptr ? probe.limiterPeakTrace[i] : 0.0f;
                s.limiterGated.add(s.cutWithLimiter ? r + cut : r, std::fabs(static_cast<double>(input)));
                // NaN compares false and so leaves the maximum as it was.
                if (input > s.limiterInputMax)
                    s.limiterInputMax = input;
                s.cutTrace.add(probe.limiterClipTrace != nullptr ? static_cast<double>(probe.limiterClipTrace[i]) : 0.0,
                               at(h - d.latency));
            }
            if (inB)
                s.limiterTrace.add(r, at(h - d.latency - d.offset));
        }
    }
}

} // namespace korvane::mastering
