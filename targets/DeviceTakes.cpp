/*
 * Picks from a master's report how much each device reduced the level and how much peak reduction
 * regrew. Each figure has a preferred record and a fallback, and the choice goes by which record
 * is present: a preferred record with an unknown figure gives no figure. Unknown figures are left
 * out instead of being reported as zero.
 */
#include "targets/DeviceTakes.h"

#include "targets/KnownValue.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel {

using korvane::session::CostFigure;
using korvane::session::MasterReport;
using korvane::session::MeasurementReason;

namespace {

void addMeasured(std::vector<DeviceTake>& takes, const char* device, const CostFigure& figure)
{
    // A measured figure below zero, such as -0.2, is kept as 0.0.
    if (figure.reason == MeasurementReason::none && knownValue(figure.value))
        takes.push_back({device, std::max(*figure.value, 0.0)});
}

/** The curve landing's peak cut counts only when its start clipper measured a peak. */
bool curveCutMeasured(const MasterReport& report)
{
    return report.curve && knownValue(report.curve->cut.measured) && *report.curve->cut.measured > 0.0;
}

} // namespace

std::vector<DeviceTake> DeviceTakes::of(const MasterReport& report)
{
    std::vector<DeviceTake> takes;
    if (report.cost) {
        addMeasured(takes, "glue", report.cost->glueUsualDb);
        addMeasured(takes, "saturation", report.cost->saturationUsualDb);
        addMeasured(takes, "limiter", report.cost->limiterP95Db);
    } else if (knownValue(report.quietTake)) {
        // Used only when there is no cost record at all; a cost record without a limiter figure
        // leaves the limiter out.
        takes.push_back({"limiter", std::max(*report.quietTake, 0.0)});
    }

    // A cut setting that is present, even a non-finite one, rules out the curve's figure.
    if (report.waterfall && report.waterfall->cut.setting.has_value()) {
        // The waterfall's cut is kept as it is: a small negative figure is what it measured.
        if (knownValue(report.waterfall->cut.db))
            takes.push_back({"cutPeaks", *report.waterfall->cut.db});
    } else if (curveCutMeasured(report) && knownValue(report.curve->cut.taken)) {
        takes.push_back({"cutPeaks", std::max(*report.curve->cut.taken, 0.0)});
    }
    return takes;
}

std::optional<double> DeviceTakes::regrownOf(const MasterReport& report)
{
    if (report.waterfall) {
        if (knownValue(report.waterfall->regrownDb))
            return report.waterfall->regrownDb;
        return std::nullopt;
    }
    if (curveCutMeasured(report) && report.curve->clipperAloneDb.has_value() &&
        std::isfinite(*report.curve->clipperAloneDb))
        return report.curve->clipperAloneDb;
    return std::nullopt;
}

} // namespace orvello::vantrel
