#pragma once

#include "core/mastering/dither/DitherParams.h"

#include <array>
#include <cstdint>

namespace korvane::mastering {

/** Quantises planar float audio to the delivery word length with TPDF dither and optional
    error-feedback noise shaping. Each channel draws from its own PCG32 generator, all seeded
    from one 64-bit seed, so the same input, settings and seed always give the same bits. After
    a run of digital silence the output is exact zeros (auto-blank). Never allocates. */
struct Dither
{
    /** One channel's generator and shaping state. */
    struct Stream
    {
        /** PCG32 state. */
        std::uint64_t state = 0;
        /** PCG32 increment (odd). */
        std::uint64_t increment = 1;
        /** Past total errors in steps, newest first. */
        std::array<double, 9> errors{};
        /** Zero samples in a row, up to the blank length. */
        std::int32_t silence = 0;
    };

    /** Channel count of the previous process call (0 after a reseed). */
    std::int32_t activeChannels = 0;
    /** Prepared rate (48000 when the given rate was not above 0). */
    double rate = 48000.0;
    /** Prepared channels, 1..16. */
    std::int32_t channels = 0;
    /** Set by a successful prepare. */
    bool prepared = false;
    /** The settings as last set. */
    DitherParams params;
    /** Word length in use. */
    std::int32_t bitsInUse = 24;
    /** Shaping taps: 0, 2 or 9. */
    std::int32_t taps = 0;
    /** 2^q with q = clamp(bits, 2, 31) - 1. */
    double scale = 0.0;
    /** 2^-q. */
    double step = 0.0;
    /** -2^q. */
    std::int64_t lowestCode = 0;
    /** 2^q - 1. */
    std::int64_t highestCode = 0;
    /** Shaping coefficients; the first `taps` are used. */
    std::array<double, 9> coefficients{};
    /** Auto-blank on. */
    bool autoBlank = true;
    /** max(1, autoBlankSamples). */
    std::int32_t blankLength = 4096;
    /** One stream per possible channel. */
    std::array<Stream, 16> streams;

    /** Sets up the quantiser from the stored settings and seeds every stream. False (and not
        prepared) unless channels is 1..16; maxBlock is not used. */
    static bool prepare(Dither& dither, std::int32_t maxBlock, std::int32_t channels, double rate);

    /** Stores new settings. A new seed reseeds every stream; the same seed with new bits or
        shaping only clears the error histories. */
    static void setParams(Dither& dither, const DitherParams& params);

    /** Seeds all 16 streams from the stored seed and sets the active channel count to 0. */
    static void reseed(Dither& dither);

    /** Quantises `frames` frames of the channels in place. False for negative counts, an
        unprepared stage or more channels than prepared; 32-bit output passes unchanged. */
    static bool process(Dither& dither, float* const* channelPointers, std::int32_t channelCount,
                        std::int32_t frames);
};

} // namespace korvane::mastering
