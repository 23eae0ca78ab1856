#pragma once

#include "core/mastering/chain/MasteringChain.h"

#include <cstdint>

namespace korvane::mastering {

/** The loudest part of the clipper's input, from the chain's clipper level histogram: how many
    blocks were counted, how many fall in the loud part, the clipper's small-signal gain, and
    the lowest and the median level the loud part's bins recorded. */
struct ClipperLoudLevels {
    std::uint64_t total = 0;
    std::uint64_t loud = 0;
    double gain = 1;
    double lowest = 0;
    double median = 0;
};

/** Takes the loud part as the top bins that hold at least `share` (0 < share <= 1) of the
    blocks, at least one. False, `out` untouched, without a prepared clipper stage, for a share
    outside (0, 1] or an empty histogram. */
bool clipperLoudLevels(const MasteringChain& chain, double share, ClipperLoudLevels& out);

} // namespace korvane::mastering
