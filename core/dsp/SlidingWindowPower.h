#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace korvane::dsp {

/**
    The power spectrum of the last N samples of each of up to 16 channels, taken every hop
    samples under a periodic Hann window.

    The owner sets `order` and `hopSetting`, calls `prepare`, then pushes frames one at a time;
    when `push` reports that a spectrum frame was taken, `power` holds a fresh spectrum per
    channel and the owner runs its per-frame work. A missing or non-finite sample is flagged at
    its ring position and replaced by 0: every window that holds one is marked invalid for that
    channel (power row 0) until N further clean samples have pushed it out. Nothing is allocated
    after `prepare`.
*/
class SlidingSpectrum
{
public:
    /** The most channels. */
    static constexpr std::int32_t kMostChannels = 16;

    /** N = 2^order, 4..22; set by the owner before `prepare`. */
    std::int32_t order = 0;
    /** Frames between spectra as configured; 0 means N/2. Set by the owner before `prepare`. */
    std::int32_t hopSetting = 0;
    /** Set by a successful `prepare`. */
    bool ready = false;
    /** Set by the owner when the stream has ended; no more frames are taken. */
    bool finished = false;
    /** Samples per second. */
    double sampleRate = 0.0;
    /** 1..16. */
    std::int32_t channels = 0;
    /** N/2 + 1. */
    std::int32_t bins = 0;
    /** N. */
    std::int64_t windowSamples = 0;
    /** hopSetting, or N/2 when it is 0. */
    std::int64_t hop = 0;
    /** Frames pushed so far. */
    std::int64_t pushed = 0;
    /** Index of the last spectrum taken; -1 before the first. */
    std::int64_t frameIndex = -1;
    /** First frame covered by the last spectrum. */
    std::int64_t frameStart = 0;
    /** One past the last frame covered by the last spectrum. */
    std::int64_t frameEnd = 0;
    /** Sum of the window values. */
    double windowSum = 0.0;
    /** Sum of the squared window values. */
    double windowPowerSum = 0.0;
    /** Per channel: flagged positions inside the current window. */
    std::array<std::int64_t, kMostChannels> invalidCount{};
    /** Per channel: whether the last spectrum of that channel is valid. */
    std::array<bool, kMostChannels> frameValid{};
    /** channels x N samples; channel c at c x N. */
    std::vector<float> ring;
    /** channels x N flags; 1 where the ring holds a missing or non-finite sample. */
    std::vector<std::uint8_t> invalidFlag;
    /** The analysis window, N values. */
    std::vector<double> window;
    /** The transform's scratch, N values. */
    std::vector<std::complex<double>> fftBuffer;
    /** channels x bins powers; channel c's row at c x bins. */
    std::vector<double> power;

    /** Checks the geometry (`order` 4..22, a hop of 1..N; a negative hopSetting counts as a
        hop of 0), a positive finite `rate` and 1..16 `channelCount`, then sizes and clears every
        array, builds the window and starts an empty stream. On a refusal only `ready` is
        cleared and false is returned. */
    bool prepare(std::int32_t channelCount, double rate);

    /** Starts the stream again without reallocating: every position flagged, ring and powers
        0, no frame pushed or taken, not finished. */
    void reset();

    /** Builds the periodic Hann window of N values and its two sums. */
    void makeWindow();

    /** Pushes one frame: `samples[c]` for the channels c below `present`; channels from
        `present` up count as missing. Returns true when the frame completed a window, after
        every channel's spectrum was taken. Nothing is taken, and false returned, when the
        record is not ready or finished. */
    bool push(const float* samples, std::int32_t present);

    /** Takes the power spectrum of channel `c`'s current window into its `power` row, or
        clears the row and marks the channel invalid when the window holds a flagged sample. */
    void transform(std::int32_t c);

    /** Channel `c`'s row of `power`, bins values. */
    const double* powerRow(std::int32_t c) const { return power.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(bins); }
};

} // namespace korvane::dsp
