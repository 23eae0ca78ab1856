/*
 * Compares source readings with thresholds looked up in the engine rules on each call.
 */
#include "core/session/detail/measurement/SourceWarnings.h"

#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/text/Facts.h"

namespace korvane::session::detail {

SourceWarnings::Quiet SourceWarnings::quiet(double integratedLufs)
{
    const auto thresholds = rules().engine.find("input").find("quiet");
    const double gainOnly = numberAt(thresholds.find("gainOnlyLufs"));
    // Tested first, so a reading below both thresholds gets the gain-only sentence. NaN fails both
    // comparisons.
    if (integratedLufs < gainOnly)
        return {text::facts::sourceGainOnly, gainOnly};
    const double warning = numberAt(thresholds.find("warningLufs"));
    return {integratedLufs < warning ? text::facts::sourceQuiet : kNoSentence, warning};
}

SourceWarnings::WideBass SourceWarnings::wideBass(double sideFraction)
{
    const double threshold = numberAt(rules().engine.find("observations").find("wideBass").find("sideFractionAtLeast"));
    // A share equal to the threshold counts as wide; NaN does not.
    return {sideFraction >= threshold, threshold};
}

} // namespace korvane::session::detail
