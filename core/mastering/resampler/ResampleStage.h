#pragma once

#include <cstdint>

namespace korvane::mastering {

/** One rational polyphase stage: up by L, down by M, through a Kaiser-windowed
    low-pass of 2 x L x u + 1 taps. An unused stage holds zeros with up = down = 1. */
struct ResampleStage
{
    /** Rate into the stage, Hz. */
    std::int64_t inputRate = 0;
    /** Rate out of the stage, Hz. */
    std::int64_t outputRate = 0;
    /** L = outputRate / gcd. */
    std::int32_t up = 1;
    /** M = inputRate / gcd. */
    std::int32_t down = 1;
    /** u: the prototype has 2 x L x u + 1 taps and a group delay of u input samples. */
    std::int32_t halfLength = 0;
    /** v: coefficients stored per polyphase row, the smallest multiple of 4 above 2u. */
    std::int32_t phaseLength = 0;
    /** Pass-band edge, Hz. */
    double passHz = 0.0;
    /** Stop-band edge, Hz. */
    double stopHz = 0.0;
    /** Half the lower of the stage's two rates, Hz. */
    double nyquistHz = 0.0;
};

} // namespace korvane::mastering
