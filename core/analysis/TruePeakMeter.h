#pragma once

#include "core/dsp/PolyphaseOversampler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::analysis {

/** The largest magnitude of planar float audio of 1 to 16 channels, of the samples themselves
    and of the signal oversampled four times (32 taps per phase), as linear values where 1.0 is
    digital full scale. Owners read `truePeak` and `samplePeak` directly and convert to dB
    themselves.

    Only `prepare` allocates. Each channel's filter history persists between feeds, so a
    programme fed in blocks of any size gives the same maxima as one fed at once. */
class TruePeakMeter
{
public:
    /** One 4x interpolator per channel; only the first `channels` are prepared. */
    std::array<korvane::dsp::PolyphaseOversampler, 16> oversamplers;
    /** Output of one chunk of 1,024 frames at factor 4. */
    std::vector<float> scratch;
    /** Running maximum magnitude over plain samples and oversampled values. */
    double truePeak = 0.0;
    /** Running maximum magnitude of the plain samples. */
    double samplePeak = 0.0;
    /** Prepared channel count, 1..16. */
    std::int32_t channels = 0;
    /** Channel count of the most recent non-empty feed. */
    std::int32_t activeChannels = 0;
    /** Set by a successful `prepare`. */
    bool prepared = false;

    /** Designs the per-channel interpolators and clears the maxima. Returns false, leaving the
        meter unprepared, when rate is not a positive finite number, blockFrames <= 0 or
        channels is outside 1..16. Neither rate nor blockFrames is used beyond that check. */
    bool prepare(std::int32_t blockFrames, std::int32_t channels, double rate);

    /** Raises both maxima with `frames` samples of each of the first `channelCount` channel
        pointers. Channels dropped since the previous feed first have their filter tails drained.
        Returns false, changing nothing, for negative counts, an unprepared meter, more channels
        than prepared or (with frames > 0) a null pointer; frames = 0 returns true at once. */
    bool feed(const float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Drains every prepared channel's filter with 32 zero frames into the true-peak maximum.
        Called once after the last feed of a programme. */
    void flush();

    /** Returns a prepared meter to its state right after `prepare` without designing again:
        clears every prepared channel's rings, the active channel count and both maxima. */
    void reset();

private:
    double drain(std::int32_t channel);
};

} // namespace korvane::analysis
