#pragma once

#include "core/config/Engine.h"
#include "core/session/records/LoudnessMode.h"
#include "core/master/MaxStop.h"
#include "core/toml/embedded/View.h"

#include <cstdint>
#include <utility>


namespace korvane::session::detail {

/** What decides the stop reason of a max-mode landing. */
struct MaxStopInputs {
    bool truePeakFailed = false;
    bool overBudget = false;
    bool floorRaised = false;
    /** The solver's end, a SolveStatus: 0 converged, 1 constraint, others further stops. */
    std::uint32_t solveEnd = 0;
    /** The binding constraint, a LandingConstraint; 2 is the limiter budget. */
    std::uint32_t limit = 0;
};

/** The gain reduction the limiter may take for a target (NaN when unusable). */
double limiterBudgetDb(toml::embedded::View engine, double targetLufs);
/** A max mode's limiter budget through its twin; NaN for manual. */
double maxBudgetDb(toml::embedded::View engine, LoudnessMode mode);
/** Whether a max mode lands a cleaner variant first. */
bool maxCleaner(toml::embedded::View engine, LoudnessMode mode);
MaxStop maxStopOf(const MaxStopInputs& in);
MaxStop cleanStopOf(MaxStop stop, bool raised, const MaxStopInputs& in);
/** Landing passes the progress bar expects of a mode. */
std::uint32_t expectedPasses(toml::embedded::View engine, LoudnessMode mode);
/** The landing's share of its progress bar after `done` passes: 0.8 at the expected count,
    each further pass closing half of what remains, never 1. */
double landingBar(double done, unsigned expected);
config::Rule4BarWeights rule4BarWeights(toml::embedded::View engine);

/** A progress bar toward a goal that may move; it never goes backwards. */
struct ExpectedBar {
    bool started = false;
    double base = 0;
    double from = 0;
    double to = 0;
    double shown = 0;
    double last = 0;

    /** (shown fraction, value). */
    std::pair<double, double> at(double start, double value, double goal);
};

} // namespace korvane::session::detail
