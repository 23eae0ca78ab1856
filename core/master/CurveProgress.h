#pragma once

#include "core/master/CurveLanding.h"
#include "core/master/MasterProgress.h"

#include <cstdint>

namespace korvane::session::detail {

/** The progress of a curve landing. */
struct CurveBarValue {
    double bar = 0;
    /** Passes done and expected. */
    double done = 0;
    double expected = 0;
    /** The work outside the passes, in 1024-frame steps. */
    std::uint64_t extraSteps = 0;
};

/** The bar of a job with a curve landing: the needle scan and front pass weighed by
    `measureShare` of a pass, then the passes of the tries; four fifths of the bar for the
    expected work, and each pass beyond it takes half of what is left. `solverPasses` is the
    solver's pass counter, `twinPasses` the passes expected of the mode's max twin (for a
    fallback). `memory` restarts the easing from the bar shown whenever the expectation
    changes, so the bar never moves back. */
CurveBarValue curveBar(const MasterProgressState& s, const CurveLanding& landing, std::int32_t solverPasses,
                       std::uint32_t twinPasses, CurveBarMemory& memory, double floor, double measureShare);

} // namespace korvane::session::detail
