/*
 * Limits peaks between samples by raising the rate, scaling down the frames that exceed the
 * threshold and lowering the rate again. Every block also runs through a delay ring, whose output
 * replaces the audio only in delay-only mode. The buffers and the ring's geometry come from
 * prepare, so it has to succeed before process does any work; setParams may change mode and
 * threshold between blocks without touching audio state or statistics.
 */
#include "core/mastering/clipper/PeakClipper.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

} // namespace

bool PeakClipper::prepare(PeakClipper& s, std::int32_t internalBlock, std::int32_t channels, std::int32_t factor,
                          std::int32_t tapsPerPhase)
{
    if (channels < 1 || internalBlock < 1 || factor < 2 || factor > 64 || tapsPerPhase < 4 || tapsPerPhase > 1024)
        return false;
    if (!korvane::dsp::PolyphaseOversampler::prepare(s.oversampler.polyphase, factor, channels, tapsPerPhase))
        return false;
    // The way up calls the polyphase filters directly but the way down goes through the general
    // oversampler, so its kind and cascade have to agree with what was just prepared.
    s.oversampler.cascade.clear();
    s.oversampler.kind = 0;
    s.oversampled.assign(sz(internalBlock) * sz(channels) * sz(factor), 0.0f);
    s.ring.assign(sz(channels) * sz(tapsPerPhase + 1), 0.0f);
    s.delayed.assign(sz(channels) * sz(internalBlock), 0.0f);
    s.ringChannels = channels;
    s.ringLength = tapsPerPhase + 1;
    s.stride = internalBlock;
    s.writePosition = 0;
    s.factor = factor;
    s.internalBlock = internalBlock;
    s.channels = channels;
    s.latency = tapsPerPhase - 1;
    // The buffers are already zero, but the oversampler's history and the statistics of an earlier
    // run are not.
    reset(s);
    return true;
}

void PeakClipper::reset(PeakClipper& s)
{
    korvane::dsp::Oversampler::clear(s.oversampler);
    std::fill(s.ring.begin(), s.ring.end(), 0.0f);
    std::fill(s.delayed.begin(), s.delayed.end(), 0.0f);
    s.writePosition = 0;
    std::fill(s.oversampled.begin(), s.oversampled.end(), 0.0f);
    s.largestPeak = 0.0f;
    s.clippedFrames = 0;
    s.examinedFrames = 0;
    s.largestOvershoot = 0.0;
    s.overshootHistogram.fill(0);
}

void PeakClipper::setParams(PeakClipper& s, bool delayOnly, double thresholdDb)
{
    s.delayOnly = delayOnly;
    s.thresholdSet = std::isfinite(thresholdDb);
    s.threshold = thresholdDb;
    // The linear level is what frames are compared with; the dB value is kept for measuring
    // overshoots. Without a finite threshold, thresholdSet makes clipFrames skip the clipping,
    // whatever this level is.
    s.thresholdLevel = s.thresholdSet ? static_cast<float>(korvane::math::exp10(thresholdDb / 20.0))
                                      : INFINITY;
}

void PeakClipper::process(PeakClipper& s, float* const* channels, std::int32_t count, std::int32_t frames)
{
    // The ring is fed in both modes, before the channels are overwritten in place, so a switch to
    // delay-only finds the recent input already there.
    if (s.ringLength > 0 && frames >= 0 && count >= 0)
    {
        const std::int32_t c = std::min(s.ringChannels, count);
        const std::int32_t f = std::min(frames, s.stride);
        const std::int32_t d = std::clamp(s.latency, 0, s.ringLength - 1);
        const std::int32_t length = s.ringLength;
        for (std::int32_t ch = 0; ch < c; ++ch)
        {
            float* ring = s.ring.data() + sz(ch) * sz(length);
            float* out = s.delayed.data() + sz(ch) * sz(s.stride);
            std::int32_t w = s.writePosition;
            for (std::int32_t k = 0; k < f; ++k)
            {
                ring[w] = channels[ch][k];
                // The delay is at most length - 1, so one wrap is enough: with 4 taps the length
                // is 5 and the delay 3, and writing slot 1 reads slot 3.
                std::int32_t r = w - d;
                if (r < 0)
                    r += length;
                out[k] = ring[r];
                if (++w == length)
                    w = 0;
            }
        }
        // Moved on only after the loop, because every channel's ring has to start from the same
        // position.
        s.writePosition = static_cast<std::int32_t>((static_cast<std::int64_t>(s.writePosition) + frames) % length);
    }

    if (s.delayOnly)
    {
        if (count > 0 && frames > 0)
            for (std::int32_t ch = 0; ch < std::min(count, s.ringChannels); ++ch)
                std::copy_n(s.delayed.data() + sz(ch) * sz(s.stride), std::min(frames, s.stride), channels[ch]);
        // Leaves before any measuring, so the peak and the frame counts stand still in delay-only
        // mode.
        return;
    }
    if (count <= 0 || frames <= 0 || s.factor < 2)
        return;

    // 16 is the size of the pointer array below.
    const std::int32_t c = std::min({count, s.channels, 16});
    const std::int32_t n = std::min(frames, s.internalBlock);
    const std::int32_t p = s.factor * n;
    float* over[16];
    // Channels are packed p samples apart, not at the full block's spacing; p is at most factor x
    // internalBlock, so they stay within the buffer for short blocks too.
    for (std::int32_t ch = 0; ch < c; ++ch)
        over[ch] = s.oversampled.data() + sz(ch) * sz(p);
    korvane::dsp::PolyphaseOversampler::up(s.oversampler.polyphase, channels, c, n, over);

    clipFrames(s, over, c, p);
    korvane::dsp::Oversampler::down(s.oversampler, over, c, n, channels);
}

void PeakClipper::clipFrames(PeakClipper& s, float* const* over, std::int32_t c, std::int32_t p)
{
    for (std::int32_t i = 0; i < p; ++i)
    {
        float peak = 0.0f;
        for (std::int32_t ch = 0; ch < c; ++ch)
        {
            const float a = std::fabs(over[ch][i]);
            if (a > peak)
                peak = a;
        }
        if (peak > s.largestPeak)
            s.largestPeak = peak;
        // The largest peak is tracked even without a threshold, while examinedFrames counts only
        // frames that were compared with one.
        if (!s.thresholdSet)
            continue;
        ++s.examinedFrames;
        if (!(peak > s.thresholdLevel))
            continue;
        // One gain for all channels keeps their balance. The peak is above a level that is not
        // negative, so it cannot be zero here. At 0 dB a peak of 2 gives 0.5.
        const float g = s.thresholdLevel / peak;
        for (std::int32_t ch = 0; ch < c; ++ch)
            over[ch][i] = over[ch][i] * g;
        ++s.clippedFrames;
        const double overshoot =
            20.0 * korvane::math::log10(std::max(static_cast<double>(peak), 1e-12)) - s.threshold;
        s.largestOvershoot = std::max(s.largestOvershoot, overshoot);
        // A peak of 2 over 0 dB overshoots by about 6.02 dB and goes to bin 60. Rounding can bring
        // a tiny overshoot to zero or below, which stays in bin 0.
        const double steps = std::trunc(overshoot / 0.1);
        std::size_t bin = 0;
        if (steps >= 127.0)
            bin = 127;
        else if (steps > 0.0)
            bin = static_cast<std::size_t>(steps);
        ++s.overshootHistogram[bin];
    }
}

} // namespace korvane::mastering
