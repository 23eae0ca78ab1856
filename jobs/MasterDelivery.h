#pragma once

#include <optional>
#include <vector>

namespace orvello::vantrel {

/** The loudness range of delivered planar audio at `rate`, LU, as the loudness analyser
    measures it; none without channels or samples, when the analysis fails or finds no
    finite range. */
std::optional<double> loudnessRangeOf(const std::vector<std::vector<float>>& channels, double rate);

} // namespace orvello::vantrel
