#pragma once

#include "core/config/Engine.h"
#include "core/master/CurveLanding.h"
#include "core/master/LandingBudgets.h"
#include "core/master/MasterProgress.h"

#include <cstdint>

namespace korvane::session::detail {

/** What the solver tells a rule-4 bar besides the job's counters. */
struct Rule4BarSolver {
    /** The solver's pass counter. */
    std::int32_t passes = 0;
    /** It replays its passes from the pre-limiter cache. */
    bool replaying = false;
    /** The pre-limiter cache's hits and fills. */
    std::int32_t cacheHits = 0;
    std::int32_t cacheFills = 0;
    /** The passes expected of the mode's max twin, for a landing that fell back. */
    std::uint32_t twinPasses = 0;
};

/** The bar of a rule-4 landing: the saturation probes, each landing pass weighed as a whole or
    a replayed pass (its render share first), the statistics and the tail, against the work
    expected; on the job's shared `memory`, so it never moves back and the delivery bar goes on
    from it. */
double rule4Bar(const MasterProgressState& s, CurveLanding& landing, const config::Rule4BarWeights& w,
                const Rule4BarSolver& solver, ExpectedBar& memory, double floor);

} // namespace korvane::session::detail
