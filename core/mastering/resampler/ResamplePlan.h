#pragma once

#include "core/mastering/resampler/ResampleRoute.h"

#include <cstdint>

namespace korvane::mastering {

/** A route sized for a channel count and a largest block, so that storage can
    be budgeted before a converter is prepared. */
struct ResamplePlan
{
    /** False when the route or the sizes were refused. */
    bool valid = false;
    /** The route. */
    ResampleRoute route;
    /** Group delay in input frames, rounded up, plus 1; 0 for a pass-through route. */
    std::int32_t latencyFrames = 0;
    /** The larger of the largest block and latencyFrames. */
    std::int32_t maxInputFrames = 0;
    /** The most frames each stage can produce from one block. */
    std::int32_t stageOutputFrames[ResampleRoute::maxStages] = {};
    /** Doubles the converter needs, each stage's temporary prototype included. */
    std::int64_t storageDoubles = 0;
    /** Stages of the route. */
    std::int64_t stageCount = 0;
    /** Separately allocated buffers: channels + stages + 2 x channels x stages. */
    std::int64_t bufferCount = 0;
};

} // namespace korvane::mastering
