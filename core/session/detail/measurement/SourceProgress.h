#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/Phase.h"
#include "core/session/detail/measurement/SourceMeasurementState.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** The second stage's progress record at stage `state.stage` (0..8) of a source of `frames`
    frames: the fraction weighted by the engine's analysis weights over the analysers done and the
    current one's fed share, the stage steps done and in all, and the running analysers. */
Phase sourceStageProgress(const std::array<MeasurementResult, kAnalyzerCount>& results,
                          const SourceMeasurementState& state, std::uint64_t frames);

} // namespace korvane::session::detail
