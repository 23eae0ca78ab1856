#pragma once

#include <cstdint>

namespace korvane::mastering {

/** Where each stage's readings of a chain fall behind its input, in frames, with the few stage
    settings that the readings of a master are judged by. All zero (the mono-bass split on at
    120 Hz) for a chain that is not prepared. */
struct ChainDelays {
    std::int64_t peakClip = 0;
    /** The compressor's look-ahead delay (0 without the stage). */
    std::int64_t compressor = 0;
    /** The clipper's oversampling delay (0 without the stage). */
    std::int64_t clipper = 0;
    /** Where the limiter's readings fall: the delays up to the limiter's output, as the probe
        counts frames (the internal block's own delay left out). */
    std::int64_t latency = 0;
    /** A further offset of the limiter's own reduction trace. */
    std::int64_t offset = 0;
    std::int32_t block = 0;
    std::int32_t oversampling = 1;
    bool prepared = false;

    /** The chain's whole latency. */
    std::int64_t chainLatency = 0;
    /** The limiter's oversampling delay plus its look-ahead, and the look-ahead alone. */
    std::int64_t limiterDelay = 0;
    std::int64_t limiterLookahead = 0;
    /** Compressor + clipper + peak clipper delays and half the chain oversampler's filter. */
    std::int64_t totalDelay = 0;
    /** Oversampled frames the limiter's peak clip cut, of those it saw while on. */
    std::int64_t limiterClipped = 0;
    std::int64_t limiterClipperFrames = 0;
    bool monoBassSplit = true;
    float monoBassHz = 120;
    float monoBassWidth = 0;
    /** The compressor's wet share 0..1 (0 without the compressor). */
    double compressorWetMix = 0;
};

} // namespace korvane::mastering
