#pragma once

#include "core/toml/embedded/View.h"

#include <cstdint>

namespace korvane::session::detail {

/** The settings of grading what a master cost the music, from the engine document's `cost`
    table; the defaults are the compiled-in document's values. */
struct CostRules {
    /** A moment is active at or above the source's integrated loudness minus this (LU)... */
    double activityBelowIntegratedLu = 42;
    /** ... and at or above this (LUFS). */
    double activityFloorLufs = -70;
    /** No shape cost when the source or the master is quieter than this (LUFS integrated). */
    double tooQuietBelowLufs = -55;
    /** Sections: the level move that starts a new section (LU). */
    double changeLu = 3;
    double minSeconds = 8;
    double minComparedShare = 0.5;
    double quantile = 0.95;
    /** Carried with the rules, not used by the scans. */
    std::int32_t worstNamedAbove = 2;
    double masterShorterByAtMost = 0.1;
    /** Pumping band (Hz), filter settling (s) and the slowest gradable trace rate (Hz). */
    double highPassHz = 1;
    double lowPassHz = 8;
    double settleSeconds = 2;
    double minTraceRateHz = 40;
};

/** The cost rules of an engine document; a key it lacks reads as NaN (`worstNamedAbove` as 0). */
CostRules costRules(toml::embedded::View engine);

/** The cost rules of the compiled-in engine document. */
CostRules costRules();

} // namespace korvane::session::detail
