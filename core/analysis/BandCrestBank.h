#pragma once

#include "core/mastering/stereo/Crossover.h"

#include <array>
#include <cstdint>

namespace korvane::analysis {

/** The band crest's four-band filter bank over its three crossover edges: band 1 is the low
    output of edge 1; band 2 the low output of edge 2 fed with edge 1's high output; band 3 the low
    output of edge 3 fed with edge 2's high output; band 4 the high output of edge 3.

    Runs `positions` samples of each of `channelCount` (0..16) channels through the twelve
    sections of `edges`, whose states advance (no state hygiene). `inputs[c]` holds channel c's
    samples. `bands` receives four floats per channel and position, position after position and
    channel after channel within one: bands[(p * channelCount + c) * 4 + b]. Pairs of channels run
    in vector lanes where the processor has them, each lane repeating the single section step's
    operations, so the bits are those of `CrossoverSection::process`. */
void runBandBank(std::array<korvane::mastering::Crossover, 3>& edges, const float* const* inputs,
                 std::int32_t channelCount, std::int32_t positions, float* bands);

} // namespace korvane::analysis
