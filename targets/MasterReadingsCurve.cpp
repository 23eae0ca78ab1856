/*
 * Makes the table rows that depend on the way the loudness was reached, and the separate Damage
 * row. curve() chooses among no rows, one Pumping row and the five plan rows by looking at the
 * report's curve record, its curve-4 part and the quiet take. The plan rows set what was planned
 * for each stage against what it took and note why the stage ended. Stop and saturation codes are
 * turned into words through tables indexed by the code itself.
 */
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

// The position is the stop code, so entries may not be reordered, and a new one has to go where
// its code points. The entries are keys for Said::words(), not text to show.
constexpr std::array<std::string_view, 8> kCurveStops = {
    "curveStopReached", "curveStopMissed",   "curveStopDriveCeiling", "curveStopAtZero",
    "curveStopNoLever", "curveStopRenders", "curveStopNoPush",       "curveStopFallback",
};

// Also indexed by code. These names are shown as they stand, in every language.
constexpr std::array<std::string_view, 8> kSaturationNames = {
    "Tanh", "Atan", "Neutral", "Asym", "Tube", "Transistor", "Transformer", "Warm",
};

Said amount(std::optional<double> v, Unit unit, int digits) { return Said::amount(v, unit, digits, false); }

Said curveStop(std::uint8_t stop)
{
    // A code of 8 or more lies past the table and gives an empty text instead of reading outside
    // the array.
    return stop < kCurveStops.size() ? Said::words(kCurveStops[stop]) : Said::literal({});
}

Said saturationName(std::uint8_t type)
{
    return Said::literal(type < kSaturationNames.size() ? std::string(kSaturationNames[type]) : std::string());
}

Said planText(const MasterCurveLever& lever)
{
    // The planned figure has no unit and the taken one is in decibels: 0.5 planned and 1.25 taken
    // read as 0.50, the arrow, then 1.25 dB.
    return amount(lever.planned, Unit::none, 2) + " \u2192 " + amount(lever.taken, Unit::db, 2);
}

Said ended(const MasterCurveLever& lever) { return Said::words("helpCurveEnded", {curveStop(lever.stop)}); }

} // namespace

std::vector<Reading> MasterReadings::curve() const
{
    // The curve record is tested first because both later branches read from it. A quiet take
    // matters only when there is no such record.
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
    // The limiter and glue notes name the twin of the report's mode, not the mode itself.
    const Said mode = saying::modeName(LoudnessModes::twinOf(report.loudnessMode));
    std::vector<Reading> out;

    std::vector<Said> limiterNotes{Said::words("helpCurveLimiter", {amount(c.limiterBudgetDb, Unit::db, 2), mode})};
    // The clipper note appears only when its figure exists, and it goes before the reason for the
    // stop, which closes the notes of each stage.
    if (c.clipperAloneDb)
        limiterNotes.push_back(Said::words("helpCurveClipper", {amount(c.clipperAloneDb, Unit::db, 2)}));
    limiterNotes.push_back(ended(c.limiter));
    out.push_back(row(ReadingId::limiterPlan, planText(c.limiter), limiterNotes));

    out.push_back(row(ReadingId::peakCutPlan, planText(c.cut),
                      {Said::words("helpCurveCut", {amount(c.cutBudgetDb, Unit::db, 2)}), ended(c.cut)}));

    out.push_back(row(ReadingId::gluePlan, planText(c.glue), {Said::words("helpCurveGlue", {mode}), ended(c.glue)}));

    std::vector<Said> saturationNotes{Said::words("helpCurveSaturation")};
    if (c.knobDriveDb)
        saturationNotes.push_back(Said::words("helpCurveDrive", {amount(c.knobDriveDb, Unit::db, 1)}));
    saturationNotes.push_back(ended(c.saturation));
    out.push_back(row(ReadingId::saturationPlan, planText(c.saturation), saturationNotes));

    // Steering has no planned and taken pair, so its value is the stop's words, and the notes
    // count the whole and the replayed renders.
    out.push_back(row(ReadingId::steering, curveStop(c.steeringStop),
                      {Said::words("helpCurveRenders", {Said::literal(std::to_string(c.wholeRenders)),
                                                        Said::literal(std::to_string(c.replayedRenders))})}));
    return out;
}

Reading MasterReadings::pumping(const MasterCurve4& c) const
{
    std::vector<Said> notes{Said::words("helpPumpingMeasured")};
    // Stays empty unless the cost record holds a known figure. The level shown is that measured
    // one; the curve's own pumping figures go only into the notes.
    std::optional<double> level;
    if (report.cost) {
        const auto& pumping = report.cost->pumpingDb;
        if (knownValue(pumping.value))
            level = pumping.value;
        else
            notes.push_back(saying::reason(pumping.reason));
    } else {
        notes.push_back(Said::fact(facts::masterCostUnavailable));
    }
    notes.push_back(Said::words("helpPumpingMode",
                                {saying::modeName(report.loudnessMode), amount(c.pushDb, Unit::db, 2),
                                 amount(c.pumpingAtPushDb, Unit::db, 2), amount(c.pumpCapDb, Unit::db, 2)}));
    // The lowered push shows up twice: here with the pumping it gave, and after the value below,
    // so that the cap can be seen without opening the notes.
    if (c.lowered)
        notes.push_back(Said::words("helpPumpingCapped",
                                    {amount(c.loweredPushDb, Unit::db, 1), amount(c.pumpingAtLoweredDb, Unit::db, 2)}));
    notes.push_back(
        Said::words("helpPumpingSaturation", {amount(c.lambda, Unit::none, 2), saturationName(c.saturationType)}));

    Said value = amount(level, Unit::db, 2);
    if (c.lowered)
        value = value + " \u00b7 " + Said::words("pumpingCapNote", {amount(c.loweredPushDb, Unit::db, 1)});
    return row(ReadingId::pumping, value, notes);
}

Reading MasterReadings::quietPumping() const
{
    // No level is measured on this path, so the value is a dash, and the quiet-landing sentences
    // say what happened instead.
    std::vector<Said> notes{Said::words("helpPumpingMeasured"), Said::fact(facts::masterCostUnavailable)};
    for (auto& line : quietLines())
        notes.push_back(std::move(line));
    return row(ReadingId::pumping, Said::literal("\u2014"), notes);
}

Reading MasterReadings::damage(const MasterReport& report, const std::vector<OwnedFact>& all)
{
    std::vector<Said> notes = saidOf(all);
    // A grade of 0 or less counts as no grade even after the grading has settled. The test also
    // keeps a negative grade from turning into a huge number in the unsigned cast.
    const std::string words =
        damageSettled(report) && report.damage.grade > 0
            ? spoken::damageGrade(static_cast<std::uint32_t>(report.damage.grade))
            : std::string();
    // Returning here leaves out the ODG note, so that figure is never shown without a grade. The
    // sentences of the given facts stay in both cases.
    if (words.empty())
        return row(ReadingId::damage, Said::literal("\u2014"), notes);
    if (report.damage.odg)
        notes.push_back(Said::literal("PEAQ ODG ") + amount(report.damage.odg, Unit::none, 2));
    return row(ReadingId::damage, Said::literal(words), notes);
}

} // namespace orvello::vantrel
