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

/** Visits every field of MasteringChainConfig `a` beside the same field of `b`, in declaration order, as
    `m(a.field, b.field)`: the one list of the record's fields that its keys, fingerprints and
    comparisons read (`Params` is the record, const or not). */
template <class Params, class Visit>
void chainConfigFields(Params& a, Params& b, Visit& m)
{
    m(a.internalBlock, b.internalBlock);
    m(a.eq, b.eq);
    m(a.monoBass, b.monoBass);
    m(a.stereoAir, b.stereoAir);
    m(a.compressor, b.compressor);
    m(a.clipper, b.clipper);
    m(a.limiter, b.limiter);
    m(a.dither, b.dither);
    m(a.compressorLookaheadMs, b.compressorLookaheadMs);
    m(a.limiterLookaheadMs, b.limiterLookaheadMs);
    m(a.oversampleFactor, b.oversampleFactor);
    m(a.tapsPerPhase, b.tapsPerPhase);
    m(a.sidechainHpfHz, b.sidechainHpfHz);
    m(a.startPeakClip, b.startPeakClip);
}

} // namespace korvane::mastering
