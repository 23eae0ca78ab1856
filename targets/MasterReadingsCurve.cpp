#include "targets/MasterReadings.h"

#include "core/text/Facts.h"
#include "targets/KnownValue.h"
#include "measure/SpokenLanguage.h"

#include <array>
#include <cmath>
#include <string_view>

namespace orvello::vantrel {

namespace text = korvane::session::text;
namespace facts = korvane::session::text::facts;
using korvane::session::LoudnessModes;
using korvane::session::MasterCurve;
using korvane::session::MasterCurve4;
using korvane::session::MasterCurveLever;
using korvane::session::MasterReport;
using korvane::session::OwnedFact;
using text::Unit;

namespace {

constexpr std::array<std::string_view, 8> kCurveStops = {
    "curveStopReached", "curveStopMissed",   "curveStopDriveCeiling", "curveStopAtZero",
    "curveStopNoLever", "curveStopRenders", "curveStopNoPush",       "curveStopFallback",
};

constexpr std::array<std::string_view, 8> kSaturationNames = {
    "Tanh", "Atan", "Neutral", "Asym", "Tube", "Transistor", "Transformer", "Warm",
};

std::string amount(std::optional<double> v, Unit unit, int digits) { return spoken::amount(v, unit, digits, false); }

std::string curveStop(std::uint8_t stop)
{
    return stop < kCurveStops.size() ? ShellWords::say(kCurveStops[stop]) : std::string();
}

std::string saturationName(std::uint8_t type)
{
    return type < kSaturationNames.size() ? std::string(kSaturationNames[type]) : std::string();
}

std::string planText(const MasterCurveLever& lever)
{
    return amount(lever.planned, Unit::none, 2) + " \u2192 " + amount(lever.taken, Unit::db, 2);
}

std::string ended(const MasterCurveLever& lever) { return ShellWords::say("helpCurveEnded", {curveStop(lever.stop)}); }

} // namespace

std::vector<Reading> MasterReadings::curve() const
{
    if (!report.curve) {
        if (report.quietTake)
            return {quietPumping()};
        return {};
    }
    if (report.curve->curve4)
        return {pumping(*report.curve->curve4)};
    return curvePlan(*report.curve);
}

std::vector<Reading> MasterReadings::curvePlan(const MasterCurve& c) const
{
    const std::string mode = spoken::modeName(LoudnessModes::twinOf(report.loudnessMode));
    std::vector<Reading> out;

    std::vector<std::string> limiterNotes{
        ShellWords::say("helpCurveLimiter", {amount(c.limiterBudgetDb, Unit::db, 2), mode})};
    if (c.clipperAloneDb)
        limiterNotes.push_back(ShellWords::say("helpCurveClipper", {amount(c.clipperAloneDb, Unit::db, 2)}));
    limiterNotes.push_back(ended(c.limiter));
    out.push_back(row(ReadingId::limiterPlan, planText(c.limiter), limiterNotes));

    out.push_back(row(ReadingId::peakCutPlan, planText(c.cut),
                      {ShellWords::say("helpCurveCut", {amount(c.cutBudgetDb, Unit::db, 2)}), ended(c.cut)}));

    out.push_back(row(ReadingId::gluePlan, planText(c.glue), {ShellWords::say("helpCurveGlue", {mode}), ended(c.glue)}));

    std::vector<std::string> saturationNotes{ShellWords::say("helpCurveSaturation")};
    if (c.knobDriveDb)
        saturationNotes.push_back(ShellWords::say("helpCurveDrive", {amount(c.knobDriveDb, Unit::db, 1)}));
    saturationNotes.push_back(ended(c.saturation));
    out.push_back(row(ReadingId::saturationPlan, planText(c.saturation), saturationNotes));

    out.push_back(row(ReadingId::steering, curveStop(c.steeringStop),
                      {ShellWords::say("helpCurveRenders",
                                       {std::to_string(c.wholeRenders), std::to_string(c.replayedRenders)})}));
    return out;
}

Reading MasterReadings::pumping(const MasterCurve4& c) const
{
    std::vector<std::string> notes{ShellWords::say("helpPumpingMeasured")};
    std::optional<double> level;
    if (report.cost) {
        const auto& pumping = report.cost->pumpingDb;
        if (knownValue(pumping.value))
            level = pumping.value;
        else
            notes.push_back(spoken::reason(pumping.reason));
    } else {
        notes.push_back(spoken::fact(facts::masterCostUnavailable));
    }
    notes.push_back(ShellWords::say("helpPumpingMode",
                                    {spoken::modeName(report.loudnessMode), amount(c.pushDb, Unit::db, 2),
                                     amount(c.pumpingAtPushDb, Unit::db, 2), amount(c.pumpCapDb, Unit::db, 2)}));
    if (c.lowered)
        notes.push_back(ShellWords::say("helpPumpingCapped", {amount(c.loweredPushDb, Unit::db, 1),
                                                               amount(c.pumpingAtLoweredDb, Unit::db, 2)}));
    notes.push_back(ShellWords::say("helpPumpingSaturation",
                                    {amount(c.lambda, Unit::none, 2), saturationName(c.saturationType)}));

    std::string value = amount(level, Unit::db, 2);
    if (c.lowered)
        value += " \u00b7 " + ShellWords::say("pumpingCapNote", {amount(c.loweredPushDb, Unit::db, 1)});
    return row(ReadingId::pumping, value, notes);
}

Reading MasterReadings::quietPumping() const
{
    std::vector<std::string> notes{ShellWords::say("helpPumpingMeasured"), spoken::fact(facts::masterCostUnavailable)};
    for (auto& line : quietLines())
        notes.push_back(std::move(line));
    return row(ReadingId::pumping, "\u2014", notes);
}

Reading MasterReadings::damage(const MasterReport& report, const std::vector<OwnedFact>& all)
{
    std::vector<std::string> notes = linesOf(all);
    const std::string words =
        damageSettled(report) && report.damage.grade > 0
            ? spoken::damageGrade(static_cast<std::uint32_t>(report.damage.grade))
            : std::string();
    if (words.empty())
        return row(ReadingId::damage, "\u2014", notes);
    if (report.damage.odg)
        notes.push_back("PEAQ ODG " + amount(report.damage.odg, Unit::none, 2));
    return row(ReadingId::damage, words, notes);
}

} // namespace orvello::vantrel
