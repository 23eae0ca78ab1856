#pragma once

#include <cstdint>

namespace korvane::dsp {

/** The element counts an `Oversampler` will allocate, so that owners can budget memory before
    anything is allocated. The fields of the kind not chosen are 0. */
struct OversamplerStorage
{
    /** Polyphase prototype floats (paddedTotalTaps). */
    std::int64_t prototypeFloats = 0;
    /** Polyphase phase-table floats (paddedTapsPerPhase x factor). */
    std::int64_t phaseTableFloats = 0;
    /** Polyphase up-ring floats (channels x 2 x paddedTapsPerPhase). */
    std::int64_t upHistoryFloats = 0;
    /** Polyphase down-ring floats (channels x 2 x paddedTotalTaps). */
    std::int64_t downHistoryFloats = 0;
    /** Polyphase up-ring positions (channels). */
    std::int64_t upPositions = 0;
    /** Polyphase down-ring positions (channels). */
    std::int64_t downPositions = 0;
    /** Cascade coefficient floats. */
    std::int64_t cascadeCoefficientFloats = 0;
    /** Cascade state floats (channels x statePerChannel). */
    std::int64_t cascadeStateFloats = 0;
    /** Cascade scratch floats ((factor / 2) x 128). */
    std::int64_t cascadeScratchFloats = 0;
    /** Cascade ring positions (channels x stages x 3). */
    std::int64_t cascadePositions = 0;
    /** 1 for the half-band cascade, 0 for the polyphase FIR. */
    std::int64_t halfband = 0;
};

} // namespace korvane::dsp
