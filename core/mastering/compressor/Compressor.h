#pragma once

#include "core/dsp/DelayLine.h"
#include "core/mastering/compressor/CompressorDetector.h"
#include "core/mastering/compressor/CompressorParams.h"

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** The chain's feed-forward look-ahead compressor: one gain per frame from the side-chain level
    (peak or RMS, channels joined by maximum or mean power), shaped by the static curve, smoothed
    in dB with attack and release, plus a fixed or automatic make-up that ramps over 30 ms when it
    changes, applied to every channel of the audio delayed by the look-ahead.

    A plain record: `prepare` allocates the delay lines; `setParams`, `reset` and `process` never
    allocate. Its latency is `lookaheadSamples`. */
struct Compressor
{
    double sampleRate = 48000.0;
    /** The parameters as last applied by the owner. */
    CompressorParams params;
    /** Detector, curve and gain smoothing. */
    CompressorDetector detector;
    /** One look-ahead line per prepared channel. */
    std::vector<korvane::dsp::DelayLine> delayLines;
    /** The look-ahead in frames; -1 between preparation and the first parameter set. */
    std::int32_t lookaheadSamples = -1;
    /** Samples per look-ahead line. */
    std::int32_t capacitySamples = 0;
    /** The prepared channel count. */
    std::int32_t channels = 0;
    /** Channels of the last processed block, 0 after reset. */
    std::int32_t activeChannels = 0;
    double makeupTargetDb = 0.0;
    double makeupCurrentDb = 0.0;
    double makeupStepDb = 0.0;
    double lastTargetDb = 0.0;
    std::int32_t rampRemaining = 0;
    /** lround(rate x 0.03) frames, at least 1. */
    std::int32_t rampLength = 1;
    bool prepared = false;
    /** The next parameter set applies the make-up at once instead of ramping. */
    bool snap = true;

    /** Sizes the look-ahead lines for `lookaheadMs` (0..250) and applies the stored parameters;
        false (unprepared) for a block below 1, channels outside 1..16, a rate not above 0,
        infinite or above 3 MHz, or a look-ahead out of range. */
    static bool prepare(Compressor& c, std::int32_t maximumBlock, std::int32_t channels, double sampleRate,
                        double lookaheadMs);

    /** Stores `p` and applies it: detector and curve, make-up target (ramped unless snapping),
        and the look-ahead (which clears the lines when it changes). */
    static void setParams(Compressor& c, const CompressorParams& p);

    /** Returns to the start of a run: lines, detector and make-up ramp at rest, snap set. */
    static void reset(Compressor& c);

    /** Compresses `frames` frames of `channelCount` channels in place. The detector listens to
        `sidechain` (`sidechainChannels` pointers) when given, else to the undelayed audio.
        `probe`, when given, receives each frame's gain change in dB and must hold `frames`
        values (`probeCapacity`). False, audio untouched, for negative counts, an unprepared
        stage, too many channels or a probe too small. */
    static bool process(Compressor& c, float* const* audio, std::int32_t channelCount, std::int32_t frames,
                        const float* const* sidechain, std::int32_t sidechainChannels, float* probe,
                        std::int32_t probeCapacity);

private:
    static void advanceMakeup(Compressor& c);
    static void clearLines(Compressor& c, std::int32_t from, std::int32_t to);
};

} // namespace korvane::mastering
