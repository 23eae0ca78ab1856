#pragma once

#include "core/config/Engine.h"
#include "core/experiment/Rule4Rules.h"

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** The saturation walk over probe renders; all zero at the start of a landing. */
struct Rule4SatWalk {
    /** The drive the walk settled on, and the drive used (less the back-off). */
    double foundDb = 0;
    double usedDb = 0;
    bool halfStepping = false;
    /** Stopped at the drive cap, or a fixed drive was capped. */
    bool capped = false;
    bool done = false;
    /** A probe went over the loudness ceiling, and by how much. */
    bool overSeen = false;
    double overLu = 0;
    bool bracketing = false;
    /** The last two bracket probes fell on the same side of the ceiling. */
    bool sameSide = false;
    std::int32_t bracketProbes = 0;
    /** Side of the last bracket probe: -1 at or under the ceiling, +1 over, 0 none yet. */
    std::int32_t side = 0;
    double lowDriveDb = 0;
    double lowLevel = 0;
    double highDriveDb = 0;
    double highLevel = 0;
    /** The loudest probe at or under the ceiling. */
    double bestDriveDb = 0;
    double bestLevel = 0;
    double aimLevel = 0;
    /** The first probe was over the loudness ceiling: the walk steps the drive down. */
    bool descending = false;
    double descentStepDb = 0;
};

/** The limiter walk inside the loudness solver. */
struct Rule4LimiterWalk {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    /** The push the next pass renders at: pre-limiter gain less limiter ceiling, dB. */
    double pushDb = kNaN;
    /** The push and margin (loudness less limiter ceiling) of the accepted pass. */
    double chosenPushDb = kNaN;
    double chosenMarginLu = kNaN;
    /** The largest push the pump prediction allows under the cap. */
    double pumpPushDb = kNaN;
    /** Push given up to stay under the loudness ceiling. */
    double lostToCeilingDb = 0;
    /** The pump-allowed push of the fill approach, and what it added. */
    double fillPushDb = kNaN;
    double filledDb = 0;
    bool halfStepped = false;
    /** A pass's limiter reading went above the most allowed. */
    bool over = false;
    /** The last pass is rendered again. */
    bool retry = false;
    bool pumpPredicted = false;
    /** Retries at a push that could not grow. */
    std::int32_t retries = 0;
};

/** Whether the rules' approach spends probe renders on the loudness ceiling. */
bool rule4Probes(const Rule4Rules& rules);

/** The next drive of the saturation walk after `count` probes (their drives, integrated
    loudness and peak levels after the needle cut), or NaN when the walk is over; `peak` may be
    null. */
double rule4SaturationNext(const Rule4Rules& rules, const double* drive, const double* loud, const double* peak,
                           std::int32_t count, Rule4SatWalk& walk);

/** The next push of the limiter walk after a pass at `pushDb` with loudness margin `marginLu`,
    limiter `readingDb` and loudness `lufs`, or NaN when the walk is over; `accept` tells
    whether the pass is kept. */
double rule4LimiterNext(const Rule4Rules& rules, Rule4LimiterWalk& walk, double pushDb, double marginLu,
                        double readingDb, bool withinCeiling, bool& accept, double lufs);

/** The cheap (saturation probe) passes a rule-4 landing expects: 1 for a fixed drive, else the
    weights' count held to the drive steps there is room for, plus the approach's probes. */
double rule4CheapPassesExpected(const config::Rule4BarWeights& weights, const Rule4Rules& rules);

} // namespace korvane::session::detail
