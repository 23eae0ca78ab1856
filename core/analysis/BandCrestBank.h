#pragma once

#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>

namespace korvane::analysis {

/** The band crest's four-band filter bank over its three crossover edges, for one channel: band
    1 is the low output of edge 1; band 2 the low output of edge 2 fed with edge 1's high output;
    band 3 the low output of edge 3 fed with edge 2's high output; band 4 the high output of edge
    3.

    Runs `positions` samples of `input` through the twelve sections of `edges`, channel 0 of each,
    whose states advance (no state hygiene). `bands` receives four floats per position:
    bands[p * 4 + b]. The sections run four at a time in vector lanes where the processor has
    them, each lane repeating the single section step's operations, so the bits are those of
    `CrossoverSection::process`. Each channel of a programme has edges of its own, so that
    different channels may run on different threads at once. */
void runBandBank(std::array<korvane::mastering::Crossover, 3>& edges, const float* input, std::int32_t positions,
                 float* bands);

} // namespace korvane::analysis
