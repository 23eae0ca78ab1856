#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace korvane::mastering {

/** How a landing ended. */
enum class SolveStatus : std::int32_t {
    converged = 0,
    /** A constraint stopped the solve; `LandingConstraint` says which. */
    constraint = 1,
    /** No level within the tolerance lies between the two nearest passes. */
    between = 3,
    passesOut = 4,
    passFailed = 6,
    runnerNotReady = 7,
    badSetup = 8,
    cancelled = 9,
    /** The verification did not reproduce the winning pass. */
    unconfirmed = 10,
};

/** The constraint that stopped a landing. */
enum class LandingConstraint : std::int32_t {
    unnamed = 0,
    truePeak = 1,
    limiterBudget = 2,
    plr = 3,
    lra = 4,
    gain = 5,
};

/** A stored landing end read by name: `solution.status == SolveStatus::converged`. */
constexpr bool storedCode(SolveStatus) { return true; }
/** A stored constraint read by name: `solution.constraint == LandingConstraint::limiterBudget`. */
constexpr bool storedCode(LandingConstraint) { return true; }

/** One pass of a landing. */
struct SolvePassRecord {
    double gainDb = 0;
    double ceilingAimDb = 0;
    double integratedLufs = 0;
    double truePeakDb = 0;
    double reading2 = 0;
    double limiterMaxDb = 0;
    double reading3 = 0;
    /** Bit 0: true peak above the ceiling; bit 1: over the limiter budget. */
    std::uint8_t flags = 0;
    double limiterP95Db = std::numeric_limits<double>::quiet_NaN();
    /** The pass kind 0..5; 5 is the winning pass rendered again. */
    std::uint8_t kind = 0;
};

/** One bucket of a gain-reduction trace. */
struct TraceBucket {
    double max = 0;
    /** The sum of the finite values, their mean once the trace is ready. */
    double sum = 0;
    std::uint64_t frames = 0;
    /** Values that were not finite. */
    std::uint64_t excluded = 0;
    double min = 0;
};

/** A gain-reduction trace of a pass, bucketed over the pass's output frames. */
struct GainReductionTrace {
    std::uint32_t buckets = 0;
    /** Every value was finite and at least one came. */
    bool active = false;
    std::uint64_t countedFrames = 0;
    std::uint64_t excludedFrames = 0;
    std::vector<TraceBucket> records;
    /** The output frames the trace spans. */
    std::uint64_t endFrame = 0;
    bool ready = false;
};

} // namespace korvane::mastering
