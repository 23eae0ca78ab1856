/*
 * Copies the grading settings out of an engine document, one key per field, so that no field keeps
 * its header default. The overload without arguments does the same for the compiled-in document.
 * Apart from the whole-number setting, values pass through unchecked, and a NaN from a lacking key
 * reaches the caller.
 */
#include "core/master/CostRules.h"

#include "core/master/EngineValues.h"
#include "core/planner/Rules.h"

#include <cmath>
#include <limits>

namespace korvane::session::detail {

CostRules costRules(toml::embedded::View engine)
{
    CostRules r;
    r.activityBelowIntegratedLu = engineNumber(engine, "cost.activityBelowIntegratedLu");
    r.activityFloorLufs = engineNumber(engine, "cost.activityFloorLufs");
    r.tooQuietBelowLufs = engineNumber(engine, "cost.tooQuietBelowLufs");
    r.changeLu = engineNumber(engine, "cost.sections.changeLu");
    r.minSeconds = engineNumber(engine, "cost.sections.minSeconds");
    r.minComparedShare = engineNumber(engine, "cost.sections.minComparedShare");
    r.quantile = engineNumber(engine, "cost.sections.quantile");
    const double worst = engineNumber(engine, "cost.sections.worstNamedAbove");
    // Casting NaN or a double outside the 32-bit range is undefined, so the range is checked
    // first; 2.9 becomes 2, NaN becomes 0.
    r.worstNamedAbove = std::isfinite(worst) && std::fabs(worst) < 2147483648.0 ? static_cast<std::int32_t>(worst) : 0;
    r.masterShorterByAtMost = engineNumber(engine, "cost.sections.masterShorterByAtMost");
    r.highPassHz = engineNumber(engine, "cost.pumping.highPassHz");
    r.lowPassHz = engineNumber(engine, "cost.pumping.lowPassHz");
    r.settleSeconds = engineNumber(engine, "cost.pumping.settleSeconds");
    r.minTraceRateHz = engineNumber(engine, "cost.pumping.minTraceRateHz");
    return r;
}

CostRules costRules() { return costRules(rules().engine); }

} // namespace korvane::session::detail
