#pragma once

#include "core/dsp/DelayLine.h"
#include "core/dsp/Oversampler.h"
#include "core/mastering/limiter/LimiterConfig.h"
#include "core/mastering/limiter/LimiterParams.h"
#include "core/mastering/limiter/LimiterPlan.h"
#include "core/mastering/limiter/LimiterTraces.h"
#include "core/mastering/limiter/SlidingMaximum.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane::mastering {

/** The true-peak brick-wall limiter at the end of the mastering chain.

    It works at an oversampled rate (factor 2..16, polyphase FIR or half-band cascade) so that
    peaks between samples stay under the ceiling, looks ahead by up to 20 ms through per-channel
    delay lines, and optionally shaves single oversampled peaks with a soft-knee peak clipper,
    adds a slow second release path, and lowers the ceiling along a 2 ms glide. It keeps
    statistics of the peak clipper's cuts. All channels share one gain.

    A plain record: `prepare` allocates everything; `set`, `reset` and `process` never allocate.
    Latency (what owners compensate) is `latency`: the oversampler's round trip plus the
    look-ahead frames, in base frames. */
struct Limiter
{
    /** Base sample rate. */
    double rate = 0.0;
    /** Prepared channel count, 1..16. */
    std::int32_t channels = 0;
    /** Taps per phase from the config. */
    std::int32_t tapsPerPhase = 0;
    /** Oversampling factor, 2..16. */
    std::int32_t factor = 0;
    /** Largest chunk in base frames, at most 1048576. */
    std::int32_t maxBlock = 0;
    /** Set by a successful prepare. */
    bool prepared = false;
    /** The owner's settings; prepare applies them again. */
    LimiterParams params;
    /** The oversampler. */
    korvane::dsp::Oversampler oversampler;
    /** One oversampled buffer per channel. */
    std::vector<std::vector<float>> oversampledBuffers;
    /** The buffers' starts. */
    std::vector<float*> oversampledChannels;
    /** One look-ahead delay per channel. */
    std::vector<korvane::dsp::DelayLine> delayLines;
    /** Sliding maximum of the clipped peak over the look-ahead. */
    SlidingMaximum peakWindow;
    /** Sliding maximum over 70 ms (dual release). */
    SlidingMaximum slowWindow;
    /** Sliding maximum over 20 ms (dual release). */
    SlidingMaximum fastWindow;
    /** The ceiling asked for, clamped. */
    double targetCeilingDb = -1.0;
    /** Release time constant actually realised, ms. */
    double releaseTimeMs = 0.0;
    /** The same for the slow release. */
    double slowReleaseTimeMs = 0.0;
    /** Look-ahead in base frames. */
    std::int32_t lookaheadFrames = 0;
    /** Channel count of the previous call (0 after reset). */
    std::int32_t lastChannels = 0;
    /** Frames before the slow path speaks. */
    std::int32_t slowWarmup = 0;
    /** Frames counted toward slowWarmup. */
    std::int32_t warmupCount = 0;
    /** Dual release on. */
    bool dualRelease = false;
    /** One-pole release coefficient. */
    float releaseCoef = 0.0f;
    /** Fast smoothed gain, dB. */
    float fastGainDb = 0.0f;
    /** Slow release coefficient. */
    float slowReleaseCoef = 0.0f;
    /** Slow smoothed gain, dB. */
    float slowGainDb = 0.0f;
    /** Largest oversampled peak before the peak clipper since reset. */
    float maxPeak = 0.0f;
    /** Peak clipper on. */
    bool peakClip = false;
    /** Clip level T, linear. */
    float clipLevel = 0.0f;
    /** Knee width D = (1 - 10^(-kneeDb / 20)) x T, linear. */
    float kneeWidth = 0.0f;
    /** 0.25 / D, or 0 when D is 0. */
    float kneeScale = 0.0f;
    /** targetCeilingDb + overCeilingDb. */
    double targetClipDb = 0.0;
    /** ceilingDb + overCeilingDb (follows the glide). */
    double clipDb = 0.0;
    /** How far above the ceiling the peak clipper cuts, 0..12 dB. */
    double overCeilingDb = 1.0;
    /** The peak clipper's knee, 0..1 dB. */
    double kneeDb = 0.0;
    /** The ceiling in force, gliding toward targetCeilingDb. */
    double ceilingDb = -1.0;
    /** exp(-1 / (rate x 0.002 x factor)): the 2 ms glide per oversampled frame. */
    double glideCoef = 0.0;
    /** Set by prepare and reset: the next ceiling change applies at once. */
    bool snapCeiling = true;
    /** Oversampled frames the peak clipper cut. */
    std::int64_t clippedFrames = 0;
    /** Oversampled frames that passed the peak clipper while it was on. */
    std::int64_t clipperFrames = 0;
    /** Runs of consecutive cut frames. */
    std::int64_t clipRuns = 0;
    /** Updated and cleared exactly like clippedFrames. */
    std::int64_t clippedFramesTotal = 0;
    /** Longest run of cut frames. */
    std::int64_t longestRun = 0;
    /** Length of the run in progress. */
    std::int64_t currentRun = 0;
    /** Deepest cut, dB. */
    float maxClipDb = 0.0f;
    /** Cuts by depth: bin k for k x 0.1 dB up to (k + 1) x 0.1 dB, bin 127 for 12.7 dB and more. */
    std::array<std::int64_t, 128> clipHistogram{};

    /** The sizes for a block size, channel count, config and rate, or nothing: the rate must be
        positive, finite and at most 3000000, maxBlock positive, tapsPerPhase 4..1024, the
        look-ahead finite and not negative, channels 1..16, the factor at most 16, the
        oversampler's storage query must accept, and ceil(0.02 x rate) must be at least 2. */
    static std::optional<LimiterPlan> plan(std::int32_t maxBlock, std::int32_t channels,
                                           const LimiterConfig& config, double rate);

    /** Plans and allocates everything, applies `limiter.params` and resets. False (and
        `prepared` false) when the plan or the oversampler refuses. */
    static bool prepare(Limiter& limiter, std::int32_t maxBlock, std::int32_t channels,
                        const LimiterConfig& config, double rate);

    /** Returns a prepared limiter to silence and clears its statistics, without allocating. */
    static void reset(Limiter& limiter);

    /** Applies settings; callable at any time, also between chunks. */
    static void set(Limiter& limiter, const LimiterParams& params);

    /** Limits `frames` frames of the planar channels in place. False, audio untouched, unless
        the limiter is prepared, the counts are not negative, channels is at most the prepared
        count and every given trace array holds frames x factor values. A change of channel
        count since the previous call resets the limiter first. */
    static bool process(Limiter& limiter, float* const* channelPointers, std::int32_t channels,
                        std::int32_t frames, const LimiterTraces* traces);

    /** `process` up to the limited audio at the oversampled rate: writes frames x factor values
        per channel into `oversampled` instead of bringing them down, leaving the oversampler's
        decimator untouched; `downsample` brings them down, possibly calls later on another
        thread, and the two give every sample `process` gives. The channels are sanitised in
        place. False as `process`, and also for a half-band oversampler, no `oversampled`, or a
        channel count other than the previous call's (which `process` would reset for). */
    static bool processOversampled(Limiter& limiter, float* const* channelPointers, std::int32_t channels,
                                   std::int32_t frames, const LimiterTraces* traces, float* const* oversampled);

    /** The first part of `processOversampled`: sanitises the channels in place and writes
        their frames x factor values per channel, brought up, into `oversampled`, touching of
        the limiter only the oversampler's interpolator; `limitOversampled` then limits them in
        place, possibly calls later on another thread, and the two write what
        `processOversampled` writes. False as `processOversampled`, except that the channel
        count is left to `limitOversampled` to check. */
    static bool upsample(Limiter& limiter, float* const* channelPointers, std::int32_t channels,
                         std::int32_t frames, float* const* oversampled);

    /** The rest of `processOversampled` on the frames `upsample` brought up into `oversampled`,
        in place: the peaks, the peak clipper, the gain and the look-ahead delays, with the
        traces. Touches none of the oversampler. False, nothing touched, as
        `processOversampled`. */
    static bool limitOversampled(Limiter& limiter, std::int32_t channels, std::int32_t frames,
                                 const LimiterTraces* traces, float* const* oversampled);

    /** Brings `frames` frames that `processOversampled` wrote down into the channels through the
        oversampler's decimator, touching nothing else of the limiter. */
    static void downsample(Limiter& limiter, const float* const* oversampled, std::int32_t channels,
                           std::int32_t frames, float* const* channelPointers);

    /** `reset` of everything but the oversampler's decimator, which `clearDownsampling` clears:
        for an owner whose `downsample` runs apart from the rest. A half-band oversampler is
        cleared whole. */
    static void resetAhead(Limiter& limiter);

    /** `resetAhead` in its two parts, for owners whose `upsample` and `limitOversampled` run
        apart: the oversampler's interpolator (a half-band oversampler whole), and everything
        else but the decimator. */
    static void clearUpsampling(Limiter& limiter);
    static void resetGain(Limiter& limiter);

    /** Clears the oversampler's decimator alone (polyphase kind). */
    static void clearDownsampling(Limiter& limiter);

    /** The latency owners compensate, in base frames: the oversampler's round trip plus the
        look-ahead frames. */
    static std::int32_t latency(const Limiter& limiter);
};

} // namespace korvane::mastering
