#pragma once

#include "core/tempo/TempoParameters.h"

#include <cstdint>

namespace korvane::tempo {

/** The tempo windows that fit in `onsetFrames` onset frames at `onsetRate` onset frames a
    second: a window of max(8, round(windowSeconds x onsetRate)) frames stepped by
    max(1, round(hopSeconds x onsetRate)), rounding halves up; 0 when not one window fits. */
std::int64_t windowCount(std::int64_t onsetFrames, const TempoParameters& params, double onsetRate);

} // namespace korvane::tempo
