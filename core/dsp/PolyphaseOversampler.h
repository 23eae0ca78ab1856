#pragma once

#include <cstdint>
#include <vector>

namespace korvane::dsp {

/** A Kaiser-windowed sinc FIR of factor x tapsPerPhase coefficients, run as a polyphase
    interpolator (up) and a direct decimator (down), for 1 to 16 planar channels.

    It is a plain record: `prepare` (or the owner setting the six sizes and calling `design`)
    allocates and designs once; `up` and `down` then run on blocks of any size without
    allocating, keeping each channel's rings between calls so that a stream gives the same
    output however it is split. Up and down hold separate rings. The record moves but is not
    copied. */
struct PolyphaseOversampler
{
    /** L, the oversampling factor, 2..64. */
    std::int32_t factor = 0;
    /** T, the taps of each phase, 4..1024. */
    std::int32_t tapsPerPhase = 0;
    /** N = L x T, the length of the prototype filter. */
    std::int32_t totalTaps = 0;
    /** Channels served, 1..16. */
    std::int32_t channels = 0;
    /** T rounded up to a multiple of 4. */
    std::int32_t paddedTapsPerPhase = 0;
    /** N rounded up to a multiple of 4. */
    std::int32_t paddedTotalTaps = 0;
    /** The designed filter h[0..N), zero beyond N; the decimator's taps. */
    std::vector<float> prototype;
    /** L rows of paddedTapsPerPhase: row p holds h[p], h[p + L], ..., then zeros. */
    std::vector<float> phaseTables;
    /** Per channel a doubled ring of paddedTapsPerPhase input samples. */
    std::vector<float> upHistory;
    /** Per channel a doubled ring of paddedTotalTaps oversampled samples. */
    std::vector<float> downHistory;
    /** Ring position of each channel's up ring. */
    std::vector<std::int32_t> upPosition;
    /** Ring position of each channel's down ring. */
    std::vector<std::int32_t> downPosition;

    PolyphaseOversampler() = default;
    PolyphaseOversampler(PolyphaseOversampler&&) noexcept = default;
    PolyphaseOversampler& operator=(PolyphaseOversampler&&) noexcept = default;
    PolyphaseOversampler(const PolyphaseOversampler&) = delete;
    PolyphaseOversampler& operator=(const PolyphaseOversampler&) = delete;

    /** Sizes, designs and clears the record. Returns false, leaving it untouched, unless factor
        is 2..64 and tapsPerPhase 4..1024; channels is clamped to 1..16. */
    static bool prepare(PolyphaseOversampler& record, std::int32_t factor, std::int32_t channels,
                        std::int32_t tapsPerPhase);

    /** Computes `prototype` and `phaseTables` from the five size fields, which the caller has
        set. Uses only the core's deterministic sine, so the coefficients are the same bits on
        every machine. */
    static void design(PolyphaseOversampler& record);

    /** Interpolates `frames` samples of each channel in[c] into frames x factor samples at
        out[c]. Only min(channels, record.channels) channels run; nothing happens for fewer than
        one channel or frame. Input and output must not overlap. */
    static void up(PolyphaseOversampler& record, const float* const* in, std::int32_t channels,
                   std::int32_t frames, float* const* out);

    /** Decimates frames x factor oversampled samples of each channel in[c] into `frames`
        samples at out[c], with the same channel and frame rules as `up`. */
    static void down(PolyphaseOversampler& record, const float* const* in, std::int32_t channels,
                     std::int32_t frames, float* const* out);

    /** Zeroes every ring and position; the coefficients stay. */
    static void clear(PolyphaseOversampler& record);

    /** `clear` of the interpolator's rings and positions alone, which `up` alone touches. */
    static void clearUp(PolyphaseOversampler& record);

    /** `clear` of the decimator's rings and positions alone, which `down` alone touches: so
        that `up` and `down` of one record may run on two threads at once, each cleared by its
        own. */
    static void clearDown(PolyphaseOversampler& record);

    /** Zeroes one channel's two rings and positions when the channel is within the record. */
    static void clearChannel(PolyphaseOversampler& record, std::int32_t channel);
};

} // namespace korvane::dsp
