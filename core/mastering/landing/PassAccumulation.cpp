/*
 * Folds the traces of one processed slice into the running statistics of a pass. Each trace lags
 * the programme by the delay of the stages before it, so a window first trims the slice to
 * programme frames and shifts them to start at 0. The limiter's traces hold several values per
 * frame and are walked in oversampled indices. Slices must arrive in order, with `position`
 * advancing by the frames written, because the trace cursors carry on from one call to the next.
 */
#include "core/mastering/landing/PassAccumulation.h"

#include "core/dsp/PeakFold.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

// The length of one block in the record, 24 bands of five values: band 2, lane 3 is value 13 of
// block 0 and value 133 of block 1.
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
            // Blocks are spaced by the block length, taken as at least 1: at position 4096 with
            // blocks of 64, block 3 falls on 4288. No delay is taken off here.
            const std::int64_t where = std::max<std::int64_t>(0, position + std::int64_t{b} * std::max(d.block, 1));
            const float* values = probe.eqDynamicsRecord + std::int64_t{b} * kLaneValues;
            for (LaneStatistics& lane : s.lanes) {
                // The sign is dropped, so boosts and cuts count alike, and in the gated statistic
                // the value also serves as its own level.
                const double v = std::fabs(static_cast<double>(values[lane.band * 5 + lane.lane]));
                lane.stats.add(v);
                lane.gated.add(v, v);
                lane.trace.add(v, at(where));
            }
        }
    }

    // Each accumulator sees its values in frame order; the items run one after the other.
    const std::int64_t written = probe.framesWritten;
    // Programme frames appear in a trace from `from` to `from + n`. With from 100, n 1000 and 512
    // frames written, position 0 gives 100 to 512 and position 1024 gives 0 to 76. An empty window
    // returns false.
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
        // Taking the delay off puts the programme's first frame at 0. The window guarantees that
        // the difference is not negative before its unsigned cast.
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
    // The oversampled frames [i0, i1) of the chunk a trace takes, frame i0 at the trace's
    // position `where`.
    struct Span {
        std::int64_t i0 = 0, i1 = 0;
        std::uint64_t where = 0;
        std::uint64_t at(std::int64_t i, std::int64_t perPosition) const
        {
            // Maps an oversampled index back to a frame: with i0 400 at position 10 and 4 values
            // per frame, index 408 is at 12.
            return where + static_cast<std::uint64_t>((i - i0) / perPosition);
        }
    };
    Span cut, reduction;
    if (window(d.latency, first, last)) {
        const std::int64_t i0 = first * factor;
        // The chain may have written fewer oversampled values than the window asks for; the end is
        // cut to that number, and `count` is floored at 0 in case it falls before the start.
        const std::int64_t i1 = std::min(last * factor, oversampled);
        const float* gain = probe.limiterGainTrace + i0;
        const float* clip = probe.limiterClipTrace != nullptr ? probe.limiterClipTrace + i0 : nullptr;
        const float* input = probe.limiterPeakTrace != nullptr ? probe.limiterPeakTrace + i0 : nullptr;
        const std::int64_t count = std::max<std::int64_t>(i1 - i0, 0);
        const auto reduced = [&](std::int64_t k) {
            const double r = magnitude(gain[k]);
            if (!s.cutWithLimiter)
                return r;
            double cut = clip != nullptr ? static_cast<double>(clip[k]) : 0.0;
            // Written as a negated test so that a NaN cut becomes 0 as well as a negative one.
            if (!(cut >= 0))
                cut = 0;
            return r + cut;
        };
        const auto level = [&](std::int64_t k) { return input != nullptr ? magnitude(input[k]) : 0.0; };
        // The plain statistic takes the limiter's reduction alone, while the gated one takes the
        // reduction with the cut, when enabled, and the input level.
        addRunsTogether(s.limiter, s.limiterGated, count, [&](std::int64_t k) { return magnitude(gain[k]); },
                        reduced, level);
        // The input peaks are magnitudes (never below +0 nor NaN): the largest is the same in
        // any order.
        if (input != nullptr)
            s.limiterInputMax = korvane::dsp::largestPeak(s.limiterInputMax, input, count);
        cut = {i0, i1, at(position + first - d.latency)};
    }
    if (window(d.latency + d.offset, first, last))
        reduction = {first * factor, std::min(last * factor, oversampled), at(position + first - d.latency - d.offset)};

    // The peak-clip cut's trace and the limiter's trace take the same oversampled frames, a
    // delay apart: walked together over the frames both take, each alone over the rest.
    const auto per = static_cast<std::int32_t>(factor);
    // Without a clip trace the gain trace only lends its length: the map passed at the end turns
    // every value into 0, so the cut's cursor still covers its frames.
    const float* cutValues = probe.limiterClipTrace != nullptr ? probe.limiterClipTrace : probe.limiterGainTrace;
    const auto traces = [&](auto cutMap) {
        const auto cutAlone = [&](std::int64_t from, std::int64_t to) {
            if (to > from)
                s.cutTrace.addRun(cutValues + from, to - from, per, cut.at(from, factor), cutMap);
        };
        const auto reductionAlone = [&](std::int64_t from, std::int64_t to) {
            if (to > from)
                s.limiterTrace.addRun(probe.limiterGainTrace + from, to - from, per, reduction.at(from, factor),
                                      magnitude);
        };
        const std::int64_t c0 = std::max(cut.i0, reduction.i0);
        const std::int64_t c1 = std::min(cut.i1, reduction.i1);
        // The joint walk needs an overlap whose ends and starts fall on whole frames. Otherwise a
        // frame's values would be split between two runs, so each trace is walked alone.
        if (c1 <= c0 || c0 % factor != 0 || c1 % factor != 0 || cut.i0 % factor != 0 || reduction.i0 % factor != 0) {
            cutAlone(cut.i0, cut.i1);
            reductionAlone(reduction.i0, reduction.i1);
            return;
        }
        // Head, shared part and tail keep each cursor in frame order. With the cut at 400 to 2048
        // and the reduction at 480 to 2048, the cut goes alone up to 480 and both go together
        // after that.
        cutAlone(cut.i0, c0);
        reductionAlone(reduction.i0, c0);
        TraceCursor::addRunsTogether(s.cutTrace, cutValues + c0, cut.at(c0, factor), cutMap, s.limiterTrace,
                                     probe.limiterGainTrace + c0, reduction.at(c0, factor), magnitude, c1 - c0, per);
        cutAlone(c1, cut.i1);
        reductionAlone(c1, reduction.i1);
    };
    if (probe.limiterClipTrace != nullptr)
        traces(plain);
    else
        traces([](float) { return 0.0; });
}

} // namespace korvane::mastering
