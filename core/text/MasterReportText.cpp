/*
 * Turns the stored records of a finished master into report sentences, each a fact id with figures
 * that already carry their unit, sign rule and number of decimals. The usual pattern is to test
 * state and figures first, give nothing or an "unavailable" fact when they do not suffice, and
 * only then dereference. miss(), landing() and shortfall() share out the loudness outcome by mode
 * and end code, while readings() gathers the plain numbers. No public builder calls another or
 * keeps state, so they can run in any order.
 */
#include "core/text/MasterReportText.h"

#include "core/planner/SourceJudgement.h"
#include "core/session/records/LoudnessMode.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <algorithm>
#include <cmath>

namespace korvane::session {

namespace detail {

text::Arg trimmedValueArg(double value)
{
    // Judged on hundredths so that 1.50 shows as 1.5 and 2.00 as 2.
    double hundredths = 0;
    // NaN fails this comparison and leaves 0, and infinity is cut to the cap, so the cast below
    // stays within the integer's range.
    if (value > 0)
        hundredths = std::floor(std::fmin(value, 1'000'000.0) * 100 + 0.5);
    const auto v = static_cast<std::uint64_t>(hundredths);
    // 2.004 gives 200 and no decimals, 1.5 gives 150 and one, 1.25 gives 125 and two. Only the
    // digit count comes from the hundredths; the value itself is passed on unrounded.
    const std::uint8_t digits = v % 100 == 0 ? 0 : v % 10 == 0 ? 1 : 2;
    return text::Arg::value(value, text::Unit::db, digits, text::Sign::plain, text::Bound::exact);
}

} // namespace detail

namespace {

namespace facts = text::facts;
namespace terms = text::terms;
using text::Arg;
using text::Fact;
using text::Unit;
using Said = MasterReportText::Said;
using text::FactId;

/** How far under its ceiling a master's true peak may read and still be held by it, dB: the
    limiter's margin under the ceiling and the spread of a true-peak reading. */
constexpr double kAtCeilingDb = 0.5;

bool finite(double v) { return std::isfinite(v); }
// An empty optional counts as not finite, so a caller that passed this test may dereference the
// figure.
bool finite(const std::optional<double>& v) { return v.has_value() && std::isfinite(*v); }
bool finite(const CostFigure& f) { return finite(f.value); }

Arg plain(double v, Unit unit, std::uint8_t digits)
{
    return Arg::value(v, unit, digits, text::Sign::plain, text::Bound::exact);
}

Arg signedArg(double v, Unit unit, std::uint8_t digits)
{
    return Arg::value(v, unit, digits, text::Sign::plus, text::Bound::exact);
}

Arg lufs(double v) { return plain(v, Unit::lufs, 1); }

/** A dB amount with no more decimals than it needs. */
Arg amount(double v) { return detail::trimmedValueArg(v); }

/** One decimal for a figure of whole tenths (0.8), two otherwise (0.85). */
std::uint8_t lambdaDigits(double v)
{
    // Rounded before the remainder is taken because binary products are inexact: 1.1 * 100 comes
    // out slightly above 110, and fmod would then see a remainder and ask for a second decimal.
    const double hundredths = std::round(std::fabs(v) * 100.0);
    return std::fmod(hundredths, 10.0) == 0.0 ? 1 : 2;
}

/** The taken amount rounded up to a tenth, and at least a tenth above the budget's own tenths,
    so that it never reads as equal to the budget. */
double overBudgetFigure(double budgetDb, double takenDb)
{
    // Budget 3.0 and taken 3.02: the floor side gives 31, the ceiling side 31, so 3.1 is shown.
    // With 4.23 taken the ceiling side wins with 43, so 4.3. At exactly 3.0 taken the floor side
    // still lifts the figure to 3.1.
    return std::max(std::floor(10.0 * budgetDb) + 1.0, std::ceil(10.0 * takenDb)) / 10.0;
}

Arg overBudgetArg(double budgetDb, double takenDb) { return plain(overBudgetFigure(budgetDb, takenDb), Unit::db, 1); }

bool measured(const MasterReport& r) { return r.state == MeasurementStatus::ready; }
bool delivered(const MasterReport& r) { return r.deliverable != 0; }

// Any mode not listed gets the last word, so the function does not tell a max mode from another;
// max() tests the mode before it calls.
text::Term modeWord(LoudnessMode mode)
{
    switch (mode) {
    case LoudnessMode::maxClean: return terms::loudnessModeMaxClean;
    case LoudnessMode::maxDense: return terms::loudnessModeMaxDense;
    case LoudnessMode::maxExtreme: return terms::loudnessModeMaxExtreme;
    default: return terms::loudnessModeMaxNuke;
    }
}

// These codes are the values of LandingSummary::constraint. landing() and shortfall() also test 2
// and 1 as bare numbers, so a renumbering has to reach them too.
text::Term limitWord(std::uint8_t limit)
{
    switch (limit) {
    case 1: return terms::landingLimitTruePeak;
    case 2: return terms::landingLimitLimiter;
    case 3: return terms::landingLimitPlr;
    case 4: return terms::landingLimitLra;
    case 5: return terms::landingLimitGain;
    default: return terms::landingLimitUnnamed;
    }
}

/** The word of a stored reason; a record that carries no reason of its own reads as pending
    rather than tripping the reason lookup. */
text::Term reasonWord(std::uint8_t reason)
{
    // The cast to the enum is made only inside this range. The upper bound is an enumerator: a
    // reason numbered above masterForgotten reads as pending until the bound is moved.
    if (reason < 1 || reason > static_cast<std::uint8_t>(MeasurementReason::masterForgotten))
        return detail::reasonTerm(MeasurementReason::pending);
    return detail::reasonTerm(static_cast<MeasurementReason>(reason));
}

/** The curve-4 record of a report, when both the curve record and its curve-4 part are there. */
const MasterCurve4* curve4Of(const MasterReport& r)
{
    // Points into the report itself, so the result must not outlive it. Null stands for either
    // part being absent, which lets callers make one test.
    return r.curve && r.curve->curve4 ? &*r.curve->curve4 : nullptr;
}

/** The target notes, when present and the master is delivered. */
const MasterVinyl* notesOf(const MasterReport& r)
{
    // The delivery test sits here so that the vinyl and quiet-input builders all fall silent
    // together for a master that was not delivered.
    return r.vinyl && delivered(r) ? &*r.vinyl : nullptr;
}

// Shares are stored as fractions of one: 0.25 becomes 25 percent, with no decimals.
Arg percentOfShare(double share) { return plain(share * 100.0, Unit::percent, 0); }

} // namespace

Said MasterReportText::miss(const MasterReport& r)
{
    // A master with peaks above its ceiling is left to peaksAboveCeiling(), so the two sentences
    // do not both appear.
    if (!measured(r) || !delivered(r) || r.missed == 0 || r.beyond != 0 || r.peaksAboveCeiling != 0)
        return std::nullopt;
    if (!finite(r.integratedLufs) || !finite(r.missLu) || r.missLu == 0.0)
        return std::nullopt;
    // Curve-4 modes are measured against their loudness ceiling, which shortfall() does.
    if (LoudnessModes::isCurve4Mode(r.loudnessMode))
        return std::nullopt;
    // The direction lies in the choice of fact, so the distance goes in without a sign: a missLu
    // of -1.3 gives masterLandingMiss with 1.3 LU.
    const FactId id = r.missLu < 0.0 ? facts::masterLandingMiss : facts::masterLandingAbove;
    return Fact::of(id, lufs(*r.integratedLufs), lufs(r.targetLufs), plain(std::fabs(r.missLu), Unit::lu, 1));
}

Said MasterReportText::gate(const MasterReport& r, const LandingMeasure& m, double toleranceLu)
{
    if (!measured(r) || !delivered(r) || !finite(r.integratedLufs) || !finite(m.gatedLufs))
        return std::nullopt;
    // The test is strict: with a tolerance of 0.5, readings of -9.4 and -10.0 are 0.6 apart and
    // are reported, while a gap equal to the tolerance is not. A NaN tolerance makes the
    // comparison false and gives nothing.
    if (!(toleranceLu < std::fabs(m.gatedLufs - *r.integratedLufs)))
        return std::nullopt;
    return Fact::of(facts::masterLandingGate, lufs(m.gatedLufs), lufs(*r.integratedLufs));
}

Said MasterReportText::landing(const MasterReport& r, const LandingSummary& s, double toleranceLu,
                               const LandingMeasure& m)
{
    const bool known = finite(m.landedLufs) || finite(r.integratedLufs);
    // The landing's own figure is preferred to the integrated reading. The 0.0 is a filler that
    // lets the argument be built without either; each branch that uses `achieved` tests `known`
    // first, and a new branch must do the same.
    const double achievedLufs = finite(m.landedLufs) ? m.landedLufs : r.integratedLufs.value_or(0.0);
    const Arg achieved = lufs(achievedLufs);
    const Arg target = lufs(r.targetLufs);
    const Arg tolerance = plain(toleranceLu, Unit::lu, 1);
    const auto end = static_cast<std::uint8_t>(s.end);

    // For curve-4 modes the ends 0 to 3 come down to two sentences: the wall for end 1 with its
    // flag set, otherwise reached. Higher ends go on to the switch, so a failed landing (6) is
    // still reported for them.
    if (LoudnessModes::isCurve4Mode(r.loudnessMode) && end <= 3) {
        if (!measured(r) || !known)
            return std::nullopt;
        const FactId id = end == 1 && s.wall ? facts::masterLandingWall : facts::masterLandingReached;
        return Fact::of(id, achieved);
    }

    switch (end) {
    case 0:
        if (measured(r) && known)
            return Fact::of(facts::masterLandingSolved, achieved, target, tolerance);
        return std::nullopt;
    case 1:
        // The order matters: the wall is named before any constraint, then the limiter budget,
        // then the general sentence. A constraint of 2 without a finite budget or a known loudness
        // drops to the general one, which needs neither.
        if (known && s.wall)
            return Fact::of(facts::masterLandingWall, achieved);
        if (s.constraint == 2 && measured(r) && known && finite(m.budgetDb)) {
            if (finite(m.takenDb))
                return Fact::of(facts::masterLandingOverBudget, target, achieved, amount(m.budgetDb),
                                overBudgetArg(m.budgetDb, m.takenDb));
            return Fact::of(facts::masterLandingBudget, target, achieved, amount(m.budgetDb));
        }
        return Fact::of(facts::masterLandingUnreachable, tolerance, Arg::term(limitWord(s.constraint)));
    case 2: return Fact::of(facts::masterLandingPassLimit, tolerance);
    case 3:
        // Both neighbours are needed to name a range, so one missing side silences the sentence.
        if (finite(s.belowLufs) && finite(s.aboveLufs))
            return Fact::of(facts::masterLandingBetween, lufs(*s.belowLufs), lufs(*s.aboveLufs));
        return std::nullopt;
    case 6: return Fact::of(facts::masterLandingFailed);
    default: return std::nullopt;
    }
}

Said MasterReportText::peaksAboveCeiling(const MasterReport& r)
{
    if (r.peaksAboveCeiling == 0 || !finite(r.truePeakDbTp))
        return std::nullopt;
    // The finer reading, where there is one and it sees more, is the peak the file has.
    double peak = *r.truePeakDbTp;
    // The finer reading can raise the shown peak but not lower it: -0.90 with a finer -0.72 shows
    // -0.72, with a finer -1.00 it stays -0.90.
    if (finite(r.finePeakDbTp) && *r.finePeakDbTp > peak)
        peak = *r.finePeakDbTp;
    // Two decimals keep a small excess visible: -0.96 over a ceiling of -1.00 would read as -1.0
    // against -1.0 with one.
    return Fact::of(facts::masterPeaksAboveCeiling, plain(peak, Unit::dbtp, 2), plain(r.ceilingDbTp, Unit::dbtp, 2));
}

// Works as a ladder: once the gap is known to exceed the tolerance, the first cause that fits
// gives the sentence and the later ones are not looked at. Moving a test up or down therefore
// changes which cause is named when several hold.
Said MasterReportText::shortfall(const MasterReport& r, const LandingSummary& s, double toleranceLu,
                                 const LandingMeasure& m)
{
    if (!LoudnessModes::isCurve4Mode(r.loudnessMode) || !measured(r) || !delivered(r) || r.peaksAboveCeiling != 0)
        return std::nullopt;
    if (!finite(r.integratedLufs) || !finite(toleranceLu))
        return std::nullopt;
    // The loudness a curve-4 master aims at is its loudness ceiling: a mode's "up to", a target's
    // own loudness.
    const MasterCurve4* c4 = curve4Of(r);
    const double aim = c4 != nullptr && finite(c4->ceilingLufs) ? *c4->ceilingLufs : r.targetLufs;
    if (!finite(aim))
        return std::nullopt;
    // Positive when the master is quieter than its aim: an aim of -8.0 and a reading of -9.2 give
    // 1.2 LU. A master louder than its aim gives a negative gap and says nothing.
    const double gap = aim - *r.integratedLufs;
    if (!(gap > toleranceLu))
        return std::nullopt;
    const Arg under = plain(gap, Unit::lu, 1);
    const Arg target = lufs(aim);
    // End 1 with constraint 1 is the landing's own verdict that the true peak stopped it, so it
    // comes before anything inferred from the curve record.
    if (static_cast<std::uint8_t>(s.end) == 1 && s.constraint == 1)
        return Fact::of(facts::masterShortTruePeak, plain(r.ceilingDbTp, Unit::dbtp, 1), under, target);
    // The ceiling is named only if it held back more than the tolerance. A set held[2] alone does
    // not count here, although curve4Ceiling() accepts it.
    if (c4 != nullptr && (c4->held[0] || c4->held[1]) && finite(c4->heldLu) && *c4->heldLu > toleranceLu)
        return Fact::of(facts::masterShortCeiling, target, under);
    // The walks' own rule: the drive rose while each dB still bought `lambda` LU, and the limiter
    // took the mode's planned push in full (the pumping cap did not lower it).
    if (c4 != nullptr && c4->driveSpent && finite(c4->driveDb) && !c4->lowered && c4->lambda > 0 &&
        finite(c4->pushDb))
    {
        const Arg lambda = plain(c4->lambda, Unit::lu, lambdaDigits(c4->lambda));
        // A drive that reads 0.0 dB is the planned one: said so rather than as no dB over it.
        if (*c4->driveDb < 0.05)
            return Fact::of(facts::masterShortSaturationPlanned, lambda, amount(c4->pushDb), under, target);
        // From 0.05 dB the drive reads as at least 0.1 at one decimal, so this sentence does not
        // speak of a 0.0 dB drive.
        return Fact::of(facts::masterShortSaturation, plain(*c4->driveDb, Unit::db, 1), lambda, amount(c4->pushDb),
                        under, target);
    }
    // The saturation test above excludes lowered pushes, so a master held by the pumping cap comes
    // here. If either pumping figure is missing, the search goes on to the peak and the limiter. A
    // negative lowered push is shown as 0.
    if (c4 != nullptr && c4->lowered && finite(c4->pumpCapDb) && finite(c4->loweredPushDb))
        return Fact::of(facts::masterShortPumping, amount(*c4->pumpCapDb), amount(std::max(*c4->loweredPushDb, 0.0)),
                        under, target);
    // The landing brings the clipped peaks to the ceiling and the limiter takes its planned push:
    // a master whose peaks reach the ceiling is held there by the ceiling, whatever the limiter
    // took (a ceiling 1 dB higher gives the same master 1 dB louder).
    if (finite(r.truePeakDbTp) && std::isfinite(r.ceilingDbTp) && *r.truePeakDbTp >= r.ceilingDbTp - kAtCeilingDb)
        return Fact::of(facts::masterShortTruePeak, plain(r.ceilingDbTp, Unit::dbtp, 1), under, target);
    // Reached when the peak is unknown or more than kAtCeilingDb under the ceiling: with a ceiling
    // of -1.0 dBTp, a peak of -1.4 was answered above, one of -1.7 comes here. The curve record's
    // own take is preferred, the landing measure's is the fallback.
    const std::optional<double> taken = r.curve && finite(r.curve->limiter.taken) ? r.curve->limiter.taken
                                        : finite(m.takenDb)                      ? std::optional<double>(m.takenDb)
                                                                                 : std::nullopt;
    // A limiter that took nothing (0.0 dB as shown) did not stop the landing.
    if (taken && *taken >= 0.05)
        return Fact::of(facts::masterShortLimiter, plain(*taken, Unit::db, 1), under, target);
    // The last resort, so that a gap above the tolerance is always answered with a sentence even
    // if no cause could be shown.
    return Fact::of(facts::masterShortCeiling, target, under);
}

Said MasterReportText::max(const MasterReport& r, double budgetDb, double takenDb)
{
    if (!LoudnessModes::isMaxMode(r.loudnessMode) || !measured(r) || !delivered(r) || !finite(r.integratedLufs))
        return std::nullopt;
    const Arg mode = Arg::term(modeWord(r.loudnessMode));
    const Arg achieved = lufs(*r.integratedLufs);
    const Arg steps = Arg::count(r.maxPasses);
    // Stops 1 and 8 name the limiter budget and give nothing without its figure; the others need
    // only the loudness already tested above, with the pass count added for 2 and 3.
    switch (r.maxStop) {
    case 1:
        if (!finite(budgetDb))
            return std::nullopt;
        return Fact::of(facts::masterMaxBudget, mode, achieved, amount(budgetDb));
    case 2: return Fact::of(facts::masterMaxGuard, mode, achieved, steps);
    case 3: return Fact::of(facts::masterMaxGuardUnmet, mode, achieved, steps);
    case 4: return Fact::of(facts::masterMaxCeiling, mode, achieved);
    case 5: return Fact::of(facts::masterMaxPasses, mode, achieved);
    case 6: return Fact::of(facts::masterMaxTruePeak, mode, achieved);
    case 7: return Fact::of(facts::masterMaxUnguarded, mode, achieved);
    case 8:
        if (!finite(budgetDb) || !finite(takenDb))
            return std::nullopt;
        // Arguments are positional, and here the taken amount precedes the budget, whereas
        // masterLandingOverBudget in landing() gets the budget first.
        return Fact::of(facts::masterMaxOverBudget, mode, achieved, overBudgetArg(budgetDb, takenDb), amount(budgetDb));
    case 9: return Fact::of(facts::masterMaxFloor, mode, achieved);
    default: return std::nullopt;
    }
}

Said MasterReportText::maxFloorDetail(const MasterReport& r, double budgetDb, double takenDb, double floorLufs,
                                      double firstLufs)
{
    // Stop 9 is the one for which max() gives masterMaxFloor; this sentence adds the figures to
    // it.
    if (r.maxStop != 9 || !delivered(r))
        return std::nullopt;
    if (!finite(budgetDb) || !finite(takenDb) || !finite(floorLufs) || !finite(firstLufs))
        return std::nullopt;
    // Above the budget the rounded-up figure is used, so 3.02 against a budget of 3 reads 3.1 and
    // not 3.0. At or under the budget ordinary rounding will do: 2.46 is given with one decimal.
    const Arg taken = takenDb > budgetDb ? overBudgetArg(budgetDb, takenDb) : plain(takenDb, Unit::db, 1);
    return Fact::of(facts::masterMaxFloorDetail, Arg::term(modeWord(r.loudnessMode)), lufs(firstLufs), lufs(floorLufs),
                    taken, amount(budgetDb));
}

Said MasterReportText::curveLimiter(const MasterReport& r)
{
    if (!r.curve || !delivered(r))
        return std::nullopt;
    const MasterCurveLever& lever = r.curve->limiter;
    // Curve-4 sentences report only what the limiter took, so a missing plan does not silence
    // them; the other modes compare plan with take and need both.
    if (LoudnessModes::isCurve4Mode(r.loudnessMode)) {
        if (!finite(lever.taken))
            return std::nullopt;
        const Arg taken = plain(*lever.taken, Unit::db, 2);
        const MasterCurve4* c4 = curve4Of(r);
        // When the pumping cap lowered the push, the planned push and the cap are named beside the
        // take. Without both figures the plain sentence is used instead.
        if (c4 != nullptr && c4->lowered && finite(c4->pumpCapDb) && finite(c4->pushDb))
            return Fact::of(facts::masterCurve4LimiterCapped, taken, amount(c4->pushDb), amount(*c4->pumpCapDb));
        return Fact::of(facts::masterCurve4Limiter, taken);
    }
    if (!finite(lever.planned) || !finite(lever.taken))
        return std::nullopt;
    const Arg plan = plain(*lever.planned, Unit::db, 2);
    const Arg taken = plain(*lever.taken, Unit::db, 2);
    // A known limiter outcome is a missed plan: 2 when the saturation stood at its ceiling.
    const FactId id = !r.curve->limiterOutcomeKnown ? facts::masterCurveLimiter
                      : r.curve->limiterOutcome == 2 ? facts::masterCurveLimiterCeiling
                                                     : facts::masterCurveLimiterMissed;
    return Fact::of(id, plan, taken);
}

Said MasterReportText::curve4Ceiling(const MasterReport& r)
{
    if (!LoudnessModes::isCurve4Mode(r.loudnessMode) || !r.curve || !delivered(r))
        return std::nullopt;
    const MasterCurve4* c4 = curve4Of(r);
    if (c4 == nullptr || !finite(c4->ceilingLufs) || !finite(c4->heldLu))
        return std::nullopt;
    // A ceiling that held nothing back is not worth a sentence, so at least one of the three flags
    // must be set.
    if (!c4->held[0] && !c4->held[1] && !c4->held[2])
        return std::nullopt;
    // The digit count is judged on rounded tenths: -8.5 gives 85, remainder 5, one decimal; -9.02
    // gives 90, remainder 0, none.
    const double ceiling = *c4->ceilingLufs;
    // A whole number of LUFS shows without its ".0".
    const std::uint8_t digits = std::fmod(std::round(std::fabs(ceiling) * 10.0), 10.0) != 0.0 ? 1 : 0;
    return Fact::of(facts::masterCurve4Ceiling, plain(ceiling, Unit::lufs, digits),
                    plain(std::max(*c4->heldLu, 0.0), Unit::lu, 1));
}

Said MasterReportText::hint(const MasterHint& h)
{
    if (h.kind == 0 || !finite(h.value))
        return std::nullopt;
    // The kind fixes the unit as well as the sentence, since the stored value is a bare number.
    switch (h.kind) {
    case 1: return Fact::of(facts::masterHintSubBass, plain(h.value, Unit::percent, 1));
    case 2: return Fact::of(facts::masterHintPeaks, plain(h.value, Unit::db, 1));
    case 3: return Fact::of(facts::masterHintDark, plain(h.value, Unit::percent, 1));
    case 4: return Fact::of(facts::masterHintDemand, plain(h.value, Unit::lu, 1));
    case 5: return Fact::of(facts::masterHintGainRange, plain(h.value, Unit::db, 1));
    case 6: return Fact::of(facts::masterHintTruePeak, plain(h.value, Unit::dbtp, 1));
    // Other kinds share the demand sentence of kind 4, but their value is given in dB instead of
    // LU.
    default: return Fact::of(facts::masterHintDemand, plain(h.value, Unit::db, 1));
    }
}

// Always gives a fact: a state that is neither ready nor pending reads as unavailable.
Fact MasterReportText::crest(const MasterCrest& c)
{
    if (c.state == MeasurementStatus::ready)
        return Fact::of(c.atSourceRate != 0 ? facts::masterCrestSourceRate : facts::masterCrestDelivered,
                        plain(static_cast<double>(c.rate), Unit::hz, 0));
    if (c.state == MeasurementStatus::pending)
        return Fact::of(facts::masterCrestPending);
    return Fact::of(facts::masterCrestUnavailable);
}

namespace {

// Shared by shape(), impact() and pumping(), which return a fact and not an optional: a missing
// figure becomes the "unavailable" sentence instead of silence.
Fact costFigure(FactId id, const CostFigure& f, Unit unit)
{
    if (!finite(f))
        return Fact::of(facts::masterCostUnavailable);
    return Fact::of(id, plain(*f.value, unit, 1));
}

} // namespace

Fact MasterReportText::shape(const MasterCost& c) { return costFigure(facts::masterCostShape, c.shapeLu, Unit::lu); }

Fact MasterReportText::impact(const MasterCost& c) { return costFigure(facts::masterCostCrest, c.impactDb, Unit::db); }

Fact MasterReportText::pumping(const MasterCost& c)
{
    return costFigure(facts::masterCostPumping, c.pumpingDb, Unit::db);
}

Fact MasterReportText::tonal() { return Fact::of(facts::masterCostK2Deferred); }

Said MasterReportText::section(const MasterCost& c)
{
    // The stored index is checked against the list before it is used, and a render rate of 0 is
    // refused because the frames are divided by it below.
    if (!finite(c.sectionLu) || !c.largestSection || *c.largestSection >= c.sections.size() || c.renderRate == 0)
        return std::nullopt;
    const MasterSection& worst = c.sections[*c.largestSection];
    const double rate = static_cast<double>(c.renderRate);
    // Frames become seconds at the render rate: frame 1,440,000 at 48,000 Hz is 30 s. The loudness
    // difference keeps its sign.
    return Fact::of(facts::masterCostSection, signedArg(*c.sectionLu, Unit::lu, 1),
                    plain(static_cast<double>(worst.startFrame) / rate, Unit::s, 0),
                    plain(static_cast<double>(worst.endFrame) / rate, Unit::s, 0));
}

Said MasterReportText::sections(const MasterCost& c)
{
    if (c.sections.empty())
        return std::nullopt;
    // Only sections flagged as compared are counted. An empty list says nothing, while a list with
    // none compared gives a count of 0.
    const auto compared = std::count_if(c.sections.begin(), c.sections.end(),
                                        [](const MasterSection& s) { return s.compared; });
    return Fact::of(facts::masterCostSections, Arg::count(static_cast<std::int64_t>(compared)));
}

Said MasterReportText::limiter(const MasterCost& c)
{
    if (!finite(c.limiterMedianDb) || !finite(c.limiterP95Db))
        return std::nullopt;
    return Fact::of(facts::masterCostLimiter, plain(*c.limiterMedianDb.value, Unit::db, 1),
                    plain(*c.limiterP95Db.value, Unit::db, 1));
}

Said MasterReportText::active(const MasterCost& c)
{
    if (!finite(c.limiterActiveShare) || !finite(c.activeWindowShare))
        return std::nullopt;
    return Fact::of(facts::masterCostActive, percentOfShare(*c.limiterActiveShare.value),
                    percentOfShare(*c.activeWindowShare.value));
}

Said MasterReportText::bands(const MasterCost& c)
{
    // All or nothing: one missing band silences the sentence, because its four figures are read
    // together. The fixed indices below need bandImpactDb to hold at least four entries.
    for (const CostFigure& f : c.bandImpactDb)
        if (!finite(f))
            return std::nullopt;
    const auto band = [&](std::size_t i) { return plain(*c.bandImpactDb[i].value, Unit::db, 1); };
    return Fact::of(facts::masterCostBands, band(0), band(1), band(2), band(3));
}

Said MasterReportText::glue(const MasterCost& c)
{
    if (!finite(c.glueUsualDb) || !finite(c.glueLargestDb))
        return std::nullopt;
    return Fact::of(facts::masterGlue, plain(*c.glueUsualDb.value, Unit::db, 1), plain(*c.glueLargestDb.value, Unit::db, 1));
}

Said MasterReportText::saturation(const MasterCost& c)
{
    if (!finite(c.saturationLargestDb) || !finite(c.saturationUsualDb))
        return std::nullopt;
    // The largest figure comes first here, while glue() passes the usual one first; swapping them
    // would exchange the numbers in the sentence without any error.
    return Fact::of(facts::masterSaturation, plain(*c.saturationLargestDb.value, Unit::db, 1),
                    plain(*c.saturationUsualDb.value, Unit::db, 1));
}

ReadingFacts MasterReportText::readings(const MasterReport& r, unsigned passes)
{
    ReadingFacts out;
    // Past the capacity a reading is dropped silently. The nine possible readings below fill it
    // exactly, so a tenth needs a larger kCapacity.
    const auto add = [&out](ReadingKind kind, const Arg& a) {
        if (out.count < ReadingFacts::kCapacity)
            out.entries[out.count++] = MasterReading{kind, Fact::of(facts::value, a)};
    };
    // A missing reading leaves no gap and the later ones move up, so an entry has to be found by
    // its kind and not by its position.
    const auto addIf = [&](ReadingKind kind, const std::optional<double>& v, Unit unit) {
        if (finite(v))
            add(kind, plain(*v, unit, 1));
    };
    addIf(ReadingKind::integrated, r.integratedLufs, Unit::lufs);
    addIf(ReadingKind::truePeak, r.truePeakDbTp, Unit::dbtp);
    addIf(ReadingKind::lra, r.lraLu, Unit::lu);
    addIf(ReadingKind::plr, r.plrDb, Unit::db);
    // A curve-4 master has no loudness target of its own: it goes as loud as its curve allows.
    if (finite(r.targetLufs) && !LoudnessModes::isCurve4Mode(r.loudnessMode))
        add(ReadingKind::target, plain(r.targetLufs, Unit::lufs, 1));
    if (finite(r.ceilingDbTp))
        add(ReadingKind::ceiling, plain(r.ceilingDbTp, Unit::dbtp, 1));
    if (finite(r.gainDb))
        add(ReadingKind::gain, signedArg(*r.gainDb, Unit::db, 1));
    // The two pass counts are added without a test, so the result holds at least two entries even
    // when nothing was measured.
    add(ReadingKind::passes, plain(static_cast<double>(passes), Unit::none, 0));
    add(ReadingKind::checkPasses, plain(static_cast<double>(r.checkPasses), Unit::none, 0));
    return out;
}

Fact MasterReportText::damage(const MasterDamage& d)
{
    // A graded state alone is not enough: the grade must lie in 1 to 5 and both figures must be
    // finite, otherwise the unmeasured sentence below is given.
    if (d.state == DamageState::graded && d.grade >= 1 && d.grade <= 5 && finite(d.worstStartSeconds) && finite(d.audibleShare)) {
        const Arg graded = Arg::count(d.windowsGraded);
        // The total covers failed windows too: 40 graded and 2 failed give 40 of 42. The sum is
        // made in 64 bits.
        const Arg windows = Arg::count(static_cast<std::int64_t>(d.windowsGraded) + d.windowsFailed);
        // Grade 5 has to return before the table, which holds words for grades 1 to 4 only; grade
        // - 1 would otherwise index past its end.
        if (d.grade == 5)
            return Fact::of(facts::masterDamageInaudible, graded, windows);
        static constexpr text::Term kGrades[4] = {terms::damageGradeVeryAnnoying, terms::damageGradeAnnoying,
                                                  terms::damageGradeSlightlyAnnoying, terms::damageGradePerceptible};
        return Fact::of(facts::masterDamage, Arg::term(kGrades[d.grade - 1]), plain(*d.worstStartSeconds, Unit::s, 0),
                        percentOfShare(*d.audibleShare), graded, windows);
    }
    return Fact::of(facts::masterDamageUnmeasured, Arg::term(reasonWord(d.reason)));
}

Fact MasterReportText::lra(const MasterDamage& d)
{
    // All four figures come from the record, and the change is not recomputed here. This does not
    // depend on the damage grade, and a missing figure is explained by lraReason, not by the
    // damage reason.
    if (finite(d.sourceLra) && finite(d.masterLra) && finite(d.lraChangeLu) && finite(d.lraChangePercent))
        return Fact::of(facts::masterLraChange, plain(*d.sourceLra, Unit::lu, 1), plain(*d.masterLra, Unit::lu, 1),
                        signedArg(*d.lraChangePercent, Unit::percent, 0), signedArg(*d.lraChangeLu, Unit::lu, 1));
    return Fact::of(facts::masterLraUnmeasured, Arg::term(reasonWord(d.lraReason)));
}

Said MasterReportText::vinyl(const MasterReport& r)
{
    const MasterVinyl* v = notesOf(r);
    if (v == nullptr || v->vinylTarget != 1)
        return std::nullopt;
    return Fact::of(v->vinylReady == 1 ? facts::masterVinylReady : facts::masterVinylDeparts);
}

Said MasterReportText::vinylChecked(const MasterReport& r)
{
    const MasterVinyl* v = notesOf(r);
    // Accepts any non-zero target, unlike vinyl() and vinylUncheckable(), which want exactly 1,
    // but it requires the ready flag and a true peak to quote.
    if (v == nullptr || v->vinylTarget == 0 || v->vinylReady != 1 || !finite(r.truePeakDbTp))
        return std::nullopt;
    return Fact::of(facts::masterVinylChecked, plain(v->crossoverHz, Unit::hz, 0), plain(v->cutoffHz, Unit::hz, 0),
                    plain(*r.truePeakDbTp, Unit::dbtp, 1), plain(r.ceilingDbTp, Unit::dbtp, 1));
}

Said MasterReportText::vinylUncheckable(const MasterReport& r)
{
    const MasterVinyl* v = notesOf(r);
    if (v == nullptr || v->vinylTarget != 1)
        return std::nullopt;
    return Fact::of(facts::masterVinylUncheckable);
}

Said MasterReportText::quietInput(const MasterReport& r)
{
    const MasterVinyl* v = notesOf(r);
    // Does not look at the vinyl target. The gain is part of the sentence, so without it nothing
    // is said.
    if (v == nullptr || v->quietInput != 1 || !finite(r.gainDb))
        return std::nullopt;
    return Fact::of(facts::masterQuietInput, lufs(v->inputLufs), signedArg(*r.gainDb, Unit::db, 1));
}

VinylDepartures MasterReportText::vinylDepartures(const MasterReport& r)
{
    VinylDepartures out;
    const MasterVinyl* v = notesOf(r);
    if (v == nullptr || v->vinylTarget != 1)
        return out;
    const auto hz = [](double f) { return plain(f, Unit::hz, 0); };
    // The flags decide whether a rule is departed from; the master's own frequency only picks the
    // wording. A crossover of 0 means no fold to describe, so just the medium's frequency is
    // given. The high-pass below works the same way with its cutoff.
    if (v->foldDeparts != 0)
        out.fold = v->crossoverHz > 0.0 ? Fact::of(facts::masterVinylFoldDeparts, hz(v->crossoverHz),
                                                   percentOfShare(v->foldShare), hz(v->mediumCrossoverHz),
                                                   percentOfShare(v->mediumFoldShare))
                                        : Fact::of(facts::masterVinylNoFold, hz(v->mediumCrossoverHz));
    if (v->highPassDeparts != 0)
        out.highPass = v->cutoffHz > 0.0
                           ? Fact::of(facts::masterVinylHighPassDeparts, hz(v->cutoffHz), Arg::count(v->highPassOrder),
                                      hz(v->mediumCutoffHz), Arg::count(v->mediumHighPassOrder))
                           : Fact::of(facts::masterVinylNoHighPass, hz(v->mediumCutoffHz),
                                      Arg::count(v->mediumHighPassOrder));
    if (v->ceilingDeparts != 0)
        out.ceiling = Fact::of(facts::masterVinylCeilingDeparts, plain(v->masterCeilingDbTp, Unit::dbtp, 1),
                               plain(v->mediumCeilingDbTp, Unit::dbtp, 1));
    // The rules are tested independently, so several sentences can be filled at once and an unset
    // one means no departure was flagged.
    if (v->needlesDeparts != 0)
        out.needles = Fact::of(facts::masterVinylNeedlesDeparts, plain(v->needlesCutDb, Unit::db, 1));
    return out;
}

} // namespace korvane::session
