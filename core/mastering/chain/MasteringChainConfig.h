#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The mastering chain's topology: which stages exist and how large their buffers and delays
    are. Fixed when the chain is planned and prepared. */
struct MasteringChainConfig
{
    /** Frames per internal block, 8..8192. */
    std::int32_t internalBlock = 256;
    /** The 24-band EQ with its dynamic lanes. */
    bool eq = true;
    /** Mono bass (exactly 2 channels only). */
    bool monoBass = false;
    /** Stereo air (exactly 2 channels only). */
    bool stereoAir = false;
    /** The compressor. */
    bool compressor = true;
    /** The oversampled clipper. */
    bool clipper = false;
    /** The look-ahead true-peak limiter. */
    bool limiter = true;
    /** The dither. */
    bool dither = true;
    /** Compressor look-ahead, ms: finite, not negative, max(1, value) at most 250. */
    double compressorLookaheadMs = 1.0;
    /** Limiter look-ahead, ms: finite, not negative. */
    double limiterLookaheadMs = 1.0;
    /** Oversampling of the clipper, limiter and peak clipper; at least 2. */
    std::int32_t oversampleFactor = 4;
    /** Taps per phase of their polyphase oversamplers; at least 4. */
    std::int32_t tapsPerPhase = 64;
    /** Side-chain high-pass corner, Hz: 0 <= value < rate / 2; 0 means none. */
    double sidechainHpfHz = 0.0;
    /** The oversampled peak clipper at the start of the chain. */
    bool startPeakClip = false;
};

} // namespace korvane::mastering
