/*
 * Builds the readings table of a finished master, one Reading per row, from the session's report,
 * the sorted facts and the chosen target. rows() fixes the order: it makes the simple rows in
 * place, calls one method for each richer row and ends with the rows of curve(), which depend on
 * how the loudness was landed. Values and notes are composed as Said and pass through row(), which
 * stores both the text in the current language and the parts to say it again. A figure that is
 * missing generally brings a note with its reason, and a report without a cost record gets
 * fallback rows.
 */
#include "targets/MasterReadings.h"

#include "core/session/Session.h"
#include "core/text/Facts.h"
#include "targets/KnownValue.h"
#include "measure/SpokenLanguage.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel {

namespace text = korvane::session::text;
namespace facts = korvane::session::text::facts;
using korvane::session::CostFigure;
using korvane::session::Kept;
using korvane::session::LoudnessMode;
using korvane::session::MasterReport;
using korvane::session::MeasurementReason;
using text::Unit;

namespace {

/** The report of a row that has none: every reading unknown. */
const MasterReport& reportOf(const Kept& kept)
{
    // The object is static because the class keeps a reference to the result; a local one would
    // dangle as soon as this function returned. Both branches name existing objects, so no report
    // is copied.
    static const MasterReport none{};
    return kept.report ? *kept.report : none;
}

Said amount(std::optional<double> v, Unit unit, int digits, bool sign = false)
{
    return Said::amount(v, unit, digits, sign);
}

// Stands as the value of Shape, Limiter and Impact when there is no cost record to read a figure
// from.
const Said kDash = Said::literal("\u2014");

// A share of 0.25 becomes 25, and an unknown share stays unknown instead of turning into 0
// percent.
std::optional<double> percentOf(const std::optional<double>& share)
{
    return share ? std::optional<double>(*share * 100.0) : std::nullopt;
}

// The two arguments must be different vectors, since insert() may not take its range from the
// vector it is growing.
void append(std::vector<Said>& notes, const std::vector<Said>& more)
{
    notes.insert(notes.end(), more.begin(), more.end());
}

/** Adds why each missing figure is missing, each distinct reason once. */
void addReasons(std::vector<Said>& notes, std::initializer_list<const CostFigure*> figures)
{
    for (const CostFigure* f : figures) {
        if (knownValue(f->value))
            continue;
        // The line is compared by its spoken text with all notes already present, not just with
        // earlier reasons. Five figures missing for one shared reason therefore add a single note,
        // and two different reasons add two.
        Said line = saying::reason(f->reason);
        const std::string text = line.text();
        if (std::none_of(notes.begin(), notes.end(), [&](const Said& n) { return n.text() == text; }))
            notes.push_back(std::move(line));
    }
}

std::string versionText()
{
    const auto v = korvane::session::Session::version();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

} // namespace

std::string formatText(MasterFormat format) { return formatSaid(format).text(); }

Said formatSaid(MasterFormat format)
{
    // A rate of 44100 leaves a remainder of 100 and gets one decimal, 44.1; a rate of 48000 leaves
    // none and is shown as 48.
    const int digits = std::fmod(format.sampleRate, 1000.0) != 0.0 ? 1 : 0;
    std::string rest;
    // With no bit depth stated the part is left out together with its separator, so 44100 Hz, 0
    // bits and 2 channels gives "44.1 kHz · 2 ch".
    if (format.bits > 0)
        rest += " \u00b7 " + std::to_string(format.bits) + "-bit";
    rest += " \u00b7 " + std::to_string(format.channels) + " ch";
    return Said::amount(format.sampleRate / 1000.0, Unit::khz, digits, false) + rest;
}

// The report reference is bound once, here. If kept has no report at this moment, the rows go on
// reading the empty one even if a report is added to kept later.
MasterReadings::MasterReadings(const TargetChoice& choice, Said note, const Kept& kept,
                               const PublishedFacts& facts, const DeviceSummary& devices, MasterFormat format,
                               double seconds, std::optional<double> loudnessRange)
    : choice(choice),
      note(std::move(note)),
      kept(kept),
      report(reportOf(kept)),
      facts(facts),
      devices(devices),
      format(format),
      seconds(seconds),
      loudnessRange(loudnessRange)
{
}

Reading MasterReadings::row(ReadingId id, Said value, std::vector<Said> notes)
{
    // The two texts are taken before value and notes are moved into the row; moving first would
    // leave nothing to read them from. The label is the English name whatever the language, and id
    // identifies the row without it.
    Reading r;
    r.label = englishReadingName(id);
    r.value = value.text();
    r.id = id;
    r.note = Said::linesIn(notes, spoken::language());
    r.valueSaid = std::move(value);
    r.noteSaid = std::move(notes);
    return r;
}

std::vector<Said> MasterReadings::quietLines() const
{
    std::vector<Said> lines;
    // The sentences follow the order of this list, not their order in the landing group. An id
    // without a fact adds nothing, so the result may be empty.
    for (const auto id : {facts::rule4Quiet, facts::rule4QuietGain, facts::rule4QuietHeld, facts::rule4AsIs})
        append(lines, saidOf(facts.landing, id));
    return lines;
}

std::vector<Reading> MasterReadings::rows() const
{
    std::vector<Reading> out;
    // The note is dropped both when it has no parts and when its parts give no text, so the row
    // never carries a blank note.
    out.push_back(row(ReadingId::target, Said::literal(choice.name),
                      note.empty() || note.text().empty() ? std::vector<Said>{} : std::vector<Said>{note}));
    // This is the ceiling of the chosen target. The one the report records is quoted in the note
    // of the True peak row.
    out.push_back(row(ReadingId::ceiling, amount(choice.dbtp, Unit::dbtp, 1), {}));
    out.push_back(row(ReadingId::devices, Said::literal(devices.count()), devices.said));
    out.push_back(row(ReadingId::format, formatSaid(format), {}));
    out.push_back(integrated());
    out.push_back(row(ReadingId::truePeak, amount(report.truePeakDbTp, Unit::dbtp, 1),
                      {Said::words("helpCeiling", {amount(report.ceilingDbTp, Unit::dbtp, 2)})}));

    // The report's own range wins, and the one given to the constructor only fills in when the
    // report has none. The reason below is noted only if the figure finally chosen is unknown, so
    // a range that was filled in does not come with an explanation of why the report lacks it.
    const std::optional<double> range = report.lraLu ? report.lraLu : loudnessRange;
    std::vector<Said> lraNotes;
    if (!knownValue(range))
        lraNotes.push_back(saying::reason(report.lraReason));
    append(lraNotes, saidOf(facts.loudnessRange));
    out.push_back(row(ReadingId::lra, amount(range, Unit::lu, 1), lraNotes));

    out.push_back(row(ReadingId::plr, amount(report.plrDb, Unit::db, 1),
                      report.plrDb ? std::vector<Said>{} : std::vector<Said>{saying::reason(report.plrReason)}));
    out.push_back(gainApplied());
    out.push_back(shape());
    out.push_back(limiter());
    out.push_back(impact());
    // The vector returned by curve() lives until the loop ends, so its rows can be moved out
    // instead of copied.
    for (auto& r : curve())
        out.push_back(std::move(r));
    return out;
}

Reading MasterReadings::integrated() const
{
    std::vector<Said> notes = saidOf(facts.landing);
    append(notes, saidOf(facts.hints));
    // A target mastered through a mode's rule is still that target: its loudness, not the mode.
    const bool mode = report.loudnessMode != LoudnessMode::manual &&
                      (rule4ModeCeiling(choice.key) || !korvane::session::LoudnessModes::isCurve4Mode(report.loudnessMode));
    // There are three outcomes. A manual master notes the loudness stored in the report. A curve-4
    // mode used for a target without a rule-4 mode ceiling notes the loudness that target aims at.
    // Any other mode is noted by its name.
    if (mode)
        notes.push_back(Said::words("helpLoudnessMode", {saying::modeName(report.loudnessMode)}));
    else
        notes.push_back(Said::words(
            "helpTarget", {amount(report.loudnessMode == LoudnessMode::manual ? report.targetLufs : aimedLufs(choice),
                                  Unit::lufs, 1)}));
    return row(ReadingId::integrated, amount(report.integratedLufs, Unit::lufs, 1), notes);
}

Reading MasterReadings::gainApplied() const
{
    // Three landing passes and one check pass read "3 + 1". Without a landing record a dash takes
    // the place of the first number, and check passes are still added after it.
    std::string passes = kept.landing ? std::to_string(kept.landing->passes) : std::string("\u2014");
    if (report.checkPasses != 0)
        passes += " + " + std::to_string(report.checkPasses);
    return row(ReadingId::gainApplied, amount(report.gainDb, Unit::db, 2, true),
               {Said::words("helpPasses", {Said::literal(passes)}),
                Said::literal("korvane-mastering-core " + versionText() + " \u00b7 ") + amount(seconds, Unit::s, 1)});
}

Reading MasterReadings::shape() const
{
    if (!report.cost)
        return row(ReadingId::shape, kDash, {Said::fact(facts::masterCostUnavailable)});
    const auto& cost = *report.cost;
    std::vector<Said> notes;
    // A known shift is explained by the published sentence, an unknown one by its reason, so the
    // two never appear together.
    if (knownValue(cost.shapeLu.value))
        notes = saidOf(facts.cost, facts::masterCostShape);
    else
        notes.push_back(saying::reason(cost.shapeLu.reason));
    // The rate is tested because it divides the frames below, and the index because it is stored
    // apart from the sections it points into.
    if (cost.largestSection && cost.renderRate != 0 && *cost.largestSection < cost.sections.size()) {
        const auto& s = cost.sections[*cost.largestSection];
        if (std::isfinite(s.shiftLu)) {
            // Frames divided by the render rate give seconds: frame 480000 at 48000 Hz is 10
            // seconds. The division is done in double so that fractions of a second are not cut
            // off before the clock text is made.
            const double rate = cost.renderRate;
            notes.push_back(Said::words("helpLargestShift",
                                        {amount(s.shiftLu, Unit::lu, 1),
                                         Said::literal(spoken::clock(static_cast<double>(s.startFrame) / rate)),
                                         Said::literal(spoken::clock(static_cast<double>(s.endFrame) / rate))}));
        }
    }
    const auto compared = std::count_if(cost.sections.begin(), cost.sections.end(),
                                        [](const auto& s) { return s.compared; });
    // The count is noted even when it is 0, which tells the reader that no section was compared.
    notes.push_back(Said::words("helpSectionsCompared", {Said::literal(std::to_string(compared))}));
    return row(ReadingId::shape, amount(cost.shapeLu.value, Unit::lu, 1), notes);
}

Reading MasterReadings::limiter() const
{
    if (report.cost) {
        const auto& cost = *report.cost;
        // The row's value is the 95th-percentile reduction, repeated here beside the median. The
        // shares are fractions in the record and become whole percentages.
        std::vector<Said> notes{
            Said::words("helpLimiterReduction",
                        {amount(cost.limiterMedianDb.value, Unit::db, 1), amount(cost.limiterP95Db.value, Unit::db, 1)}),
            Said::words("helpLimiterActive",
                        {amount(percentOf(cost.limiterActiveShare.value), Unit::percent, 0),
                         amount(percentOf(cost.activeWindowShare.value), Unit::percent, 0)}),
        };
        append(notes, saidOf(facts.cost, facts::masterCostPumping));
        // The pumping figure is checked as well, although no amount above shows it: when it is
        // unknown, its reason belongs in this row.
        addReasons(notes, {&cost.limiterMedianDb, &cost.limiterP95Db, &cost.limiterActiveShare,
                           &cost.activeWindowShare, &cost.pumpingDb});
        return row(ReadingId::limiter, amount(cost.limiterP95Db.value, Unit::db, 1), notes);
    }
    // Reached only without a cost record. A negative take is raised to 0, so -0.3 is shown as 0.0
    // dB of limiting.
    if (report.quietTake)
        return row(ReadingId::limiter, amount(std::max(*report.quietTake, 0.0), Unit::db, 1), quietLines());
    return row(ReadingId::limiter, kDash, {Said::fact(facts::masterCostUnavailable)});
}

Reading MasterReadings::impact() const
{
    // The crest sentence opens the notes before the cost record is looked at, so it is present
    // even when the row has no figure.
    std::vector<Said> notes{Said::fact(crestFact(report))};
    if (!report.cost) {
        notes.push_back(Said::fact(facts::masterCostUnavailable));
        return row(ReadingId::impact, kDash, notes);
    }
    const auto& cost = *report.cost;
    append(notes, saidOf(facts.cost, facts::masterCostCrest));
    notes.push_back(Said::words("helpImpactByBand", {amount(cost.bandImpactDb[0].value, Unit::db, 1),
                                                     amount(cost.bandImpactDb[1].value, Unit::db, 1),
                                                     amount(cost.bandImpactDb[2].value, Unit::db, 1),
                                                     amount(cost.bandImpactDb[3].value, Unit::db, 1)}));
    // Runs after the other notes are in place, so the overall figure and the four bands share one
    // line when they are missing for the same reason.
    addReasons(notes, {&cost.impactDb, &cost.bandImpactDb[0], &cost.bandImpactDb[1], &cost.bandImpactDb[2],
                       &cost.bandImpactDb[3]});
    append(notes, saidOf(facts.cost, facts::masterCostK2Deferred));
    return row(ReadingId::impact, amount(cost.impactDb.value, Unit::db, 1), notes);
}

} // namespace orvello::vantrel
