#pragma once

#include <cstdint>
#include <memory>

namespace korvane::session::detail {

/** Brings one or two channels to 48 kHz for the perceptual damage model: a rational polyphase
    resampler (up by L, Blackman-windowed sinc low-pass, down by M) in double precision. It drops
    the filter's leading delay itself, so its output lines up with its input. */
struct DamageResampler
{
    /** The sizes of a resampler for one rate and tap count, known before anything exists. */
    struct Shape
    {
        /** The rate and tap count can be served. */
        bool ok = false;
        /** L = 48000 / gcd(48000, rate). */
        std::uint32_t up = 1;
        /** M = rate / gcd(48000, rate). */
        std::uint32_t down = 1;
        /** Taps per phase, widened by ceil(M / L) when downsampling. */
        std::int32_t tapsPerPhase = 0;
        /** up x tapsPerPhase. */
        std::int64_t totalTaps = 0;
    };

    Shape shape{};
    std::int32_t channels = 0;
    /** Leading output frames dropped after prepare or reset. */
    std::int32_t skip = 0;
    std::int64_t inputFrames = 0;
    /** Output frames counted since reset, dropped ones included. */
    std::int64_t outputFrames = 0;
    /** totalTaps coefficients, phase-major. */
    std::unique_ptr<double[]> coefficients;
    /** 2 x tapsPerPhase frames of channels interleaved samples: the last tapsPerPhase - 1 input
        frames, then room for the next chunk of a push. */
    std::unique_ptr<double[]> history;

    /** Outputs computed at once, in vector lanes where the machine has them. */
    static constexpr std::int32_t kGroup = 8;

    /** The shape for a source `rate` in Hz and `taps` per phase (8..256); ok false when the
        rate cannot be served. */
    static Shape shapeFor(std::uint32_t rate, std::int32_t taps);
    /** ceil(frames x L / M): the output frames that `frames` input frames yield in all. */
    static std::int64_t outFrames(const Shape& shape, std::int64_t frames);
    /** floor(frames x L / M) + 2: the most output frames one push of `frames` can yield. */
    static std::int32_t maxOutputs(const Shape& shape, std::int64_t frames);

    /** Allocates and designs for an ok shape and 1 or 2 channels; false otherwise (and on an
        allocation failure). */
    bool prepare(const Shape& newShape, std::int32_t channelCount);
    /** Returns to silence without allocating. */
    void reset();
    /** Feeds `frames` frames of `input` (channel pointers, or null for zeros) and writes at most
        `capacity` output frames to `output`; answers the frames written. Output frames that do
        not fit are lost. */
    std::int32_t push(const float* const* input, std::int32_t frames, float* const* output,
                      std::int32_t capacity);
    /** Writes outputs from .. from + count - 1 to out[c][0 ..], each the sum over t ascending of
        its phase's coefficient t times the input t frames before its newest; `first` is the
        input frame held right after the history's tapsPerPhase - 1. */
    void dotProducts(std::int64_t from, std::int64_t count, std::int64_t first, float* const* out) const;
};

} // namespace korvane::session::detail
