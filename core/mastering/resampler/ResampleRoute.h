#pragma once

#include "core/mastering/resampler/ResampleStage.h"

#include <cstdint>

namespace korvane::mastering {

/** How to get from one rate to another: one to three stages in signal order,
    or nothing at all when the rates are equal. */
struct ResampleRoute
{
    /** The most stages a route has. */
    static constexpr int maxStages = 3;

    /** False when the request was refused or no route is admissible. */
    bool valid = false;
    /** The rates are equal and no stage is needed. */
    bool passThrough = false;
    /** Stages in use, 0..3. */
    std::int32_t stageCount = 0;
    /** The stages; the first stageCount are in use. */
    ResampleStage stages[maxStages];
    /** Sum over the stages of outputRate x phaseLength: multiply-adds per second and channel. */
    double cost = 0.0;
    /** Sum over the stages of up x phaseLength. */
    std::int64_t coefficientCount = 0;
};

} // namespace korvane::mastering
