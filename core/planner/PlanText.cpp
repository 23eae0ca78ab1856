/*
 * Turns the findings of a plan into sentences, each a fact id with typed arguments that carry
 * unit, digits and sign. Builders that return a Fact have a sentence for each state they accept,
 * while the optional ones return nothing when their condition fails. They read the finding and the
 * built-in rules and keep no state, so they can be called in any order. Several builders divide
 * one finding between them, so a change to one condition can make a sentence appear twice or
 * vanish. Codes outside the known range trap in some builders.
 */
#include "core/planner/PlanText.h"

#include "core/kit/Kit.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <algorithm>

namespace korvane::session {

namespace {

using text::Arg;
using text::Bound;
using text::Fact;
using text::Sign;
using text::Unit;
namespace facts = text::facts;
namespace terms = text::terms;
using toml::embedded::View;

// Kind codes as View::kind() reports them; they are checked before a value is read as a number or
// walked as a list.
constexpr std::uint8_t kInteger = 1;
constexpr std::uint8_t kDecimal = 2;
constexpr std::uint8_t kArray = 4;

Arg number(double v, Unit unit, std::uint8_t digits, Sign sign = Sign::plain)
{
    return Arg::value(v, unit, digits, sign, Bound::exact);
}

// Looks up a number two or three keys deep in the engine rules; an empty `c` stops at the second
// key.
double engineNumber(std::string_view a, std::string_view b, std::string_view c = {})
{
    View v = detail::rules().engine.find(a).find(b);
    if (!c.empty())
        v = v.find(c);
    return detail::numberAt(v);
}

} // namespace

Fact PlanText::hpf(const HpfFinding& f)
{
    // Who set the filter outranks why the machine would have: off, kept and hand settings return
    // here, so `kind` is not looked at for them.
    switch (f.provenance) {
    case code(FindingProvenance::off):
        return Fact::of(facts::hpfOff);
    case code(FindingProvenance::fromProject):
        return Fact::of(facts::hpfKept, number(f.handCutoff, Unit::hz, 1));
    case code(FindingProvenance::byHand):
        return Fact::of(facts::hpfByHand, number(f.handCutoff, Unit::hz, 1));
    default:
        break;
    }
    const Arg cutoff = number(f.cutoff, Unit::hz, 1);
    // Absent readings are worded as 0, so these arguments can be built before the kind is known;
    // the sentences that need no note or loss leave them out.
    const Arg note = Arg::midi(f.note.value_or(0));
    const Arg hz = number(f.hz.value_or(0.0), Unit::hz, 1);
    const Arg loss = number(f.loss.value_or(0.0), Unit::db, 1);
    switch (f.kind) {
    case 0:
        return Fact::of(facts::hpfNote, cutoff, note, hz, loss);
    case 1:
        return Fact::of(facts::hpfFloor, cutoff, note, hz, loss);
    case 2:
        return Fact::of(facts::hpfBelowFloor, cutoff, note, hz, loss);
    case 3:
        return Fact::of(facts::hpfTop, cutoff, note, hz);
    case 4:
        return Fact::of(facts::hpfUnsure, cutoff);
    case 5: {
        // The length limit is quoted from the rules in whole seconds, as 0 when the key holds no
        // number.
        const View key = detail::rules().engine.find("input").find("shortSeconds");
        const bool present = key.kind() == kInteger || key.kind() == kDecimal;
        return Fact::of(facts::hpfShort, cutoff, number(present ? detail::numberAt(key) : 0.0, Unit::s, 0));
    }
    case 6:
        return Fact::of(facts::hpfQuiet, cutoff);
    case 7:
        return Fact::of(facts::hpfUnmeasured, cutoff);
    default:
        detail::storageOverflow();
    }
}

std::optional<Fact> PlanText::hpfCutoffAdvice(const HpfFinding& f)
{
    if (f.provenance != FindingProvenance::byHand)
        return std::nullopt;
    const double low = engineNumber("hpf", "comfort", "lowHz");
    const double high = engineNumber("hpf", "comfort", "highHz");
    // The kit decides whether the cutoff is out of the window and on which side; the bounds read
    // from the rules above only supply the sentence's numbers.
    const KitHeat heat = Kit::heat(terms::fieldHpfFq, f.handCutoff);
    if (heat.status != KitStatus::ok || heat.side == 0)
        return std::nullopt;
    // A negative side means too low, a positive one too high. The lower bound goes without a unit,
    // the upper one with Hz.
    return Fact::of(heat.side < 0 ? facts::hpfBelowComfort : facts::hpfAboveComfort, number(f.handCutoff, Unit::hz, 1),
                    number(low, Unit::none, 0), number(high, Unit::hz, 0));
}

std::optional<Fact> PlanText::hpfSlopeAdvice(const HpfFinding& f)
{
    if (f.provenance != FindingProvenance::byHand)
        return std::nullopt;
    const View normal = detail::rules().engine.find("hpf").find("slopesNormal");
    if (normal.kind() != kArray)
        return std::nullopt;
    // The first and last integers of the list, not its minimum and maximum, so the rule has to
    // list slopes in ascending order. Entries of another kind are skipped, and `steepest` is set
    // whenever `gentlest` is.
    std::optional<std::int64_t> gentlest;
    std::optional<std::int64_t> steepest;
    for (std::uint32_t i = 0; i < normal.childCount(); ++i) {
        const View v = normal.child(i);
        if (v.kind() != kInteger)
            continue;
        if (!gentlest)
            gentlest = v.integer();
        steepest = v.integer();
    }
    if (!gentlest)
        return std::nullopt;
    // Only slopes beyond the ends draw advice. With a list of 12, 18, 24, a hand slope of 6 is too
    // gentle and 48 too steep, while 20 passes although it is not listed.
    if (f.handSlope < *gentlest)
        return Fact::of(facts::hpfSlopeGentle, Arg::count(f.handSlope), Arg::count(*gentlest));
    if (f.handSlope > *steepest)
        return Fact::of(facts::hpfSlopeSteep, Arg::count(f.handSlope), Arg::count(*steepest));
    return std::nullopt;
}

// Kept and hand crossovers return before the kind is examined, so an opposite-polarity warning for
// them has to come from monoBassPolarity.
std::optional<Fact> PlanText::monoBass(const MonoBassFinding& f)
{
    if (f.provenance == FindingProvenance::fromProject)
        return Fact::of(facts::monoBassKept, number(f.handCrossover, Unit::hz, 0));
    if (f.provenance == FindingProvenance::byHand)
        return Fact::of(facts::monoBassByHand, number(f.handCrossover, Unit::hz, 0));
    const Arg loss = number(f.loss.value_or(0.0), Unit::db, 1);
    switch (f.kind) {
    // Partial mono is told only for the machine's own choice, and the missing measurement of kind
    // 3 only when the device is off; kinds 0, 4 and 5 have nothing to say.
    case 1:
        if (f.provenance == FindingProvenance::machine)
            return Fact::of(facts::monoBassPartial, loss);
        return std::nullopt;
    case 2:
        return Fact::of(facts::monoBassAntiPhase, loss);
    case 3:
        if (f.provenance == FindingProvenance::off)
            return Fact::of(facts::monoBassUnmeasured);
        return std::nullopt;
    case 0:
    case 4:
    case 5:
        return std::nullopt;
    default:
        detail::storageOverflow();
    }
}

std::optional<Fact> PlanText::monoBassPolarity(const MonoBassFinding& f)
{
    // The exact complement of kind 2 in monoBass, which words it for the other provenances.
    // Together they state the polarity once, never twice.
    if (f.kind != 2 || (f.provenance != FindingProvenance::byHand && f.provenance != FindingProvenance::fromProject))
        return std::nullopt;
    return Fact::of(facts::monoBassAntiPhase, number(f.loss.value_or(0.0), Unit::db, 1));
}

std::optional<Fact> PlanText::monoBassCoverage(const MonoBassFinding& f)
{
    if (!f.covered)
        return std::nullopt;
    return Fact::of(facts::monoBassPartWeighed, number(*f.covered, Unit::s, 0), number(f.whole, Unit::s, 0));
}

std::optional<Fact> PlanText::monoBassAdvice(const MonoBassFinding& f)
{
    // A crossover that lies in at least one zone needs no advice.
    if (f.provenance != FindingProvenance::byHand || Kit::monoZonesAt(f.handCrossover) != 0)
        return std::nullopt;
    const View zones = detail::rules().engine.find("monoBass").find("zones");
    const double cf = detail::numberAt(zones.find("club").find("fromHz"));
    const double ct = detail::numberAt(zones.find("club").find("toHz"));
    const double vf = detail::numberAt(zones.find("vinyl").find("fromHz"));
    const double vt = detail::numberAt(zones.find("vinyl").find("toHz"));
    const Arg crossover = number(f.handCrossover, Unit::hz, 0);
    // Below both zones the sentence quotes where they start, otherwise where they end. With zones
    // of 80 to 120 and 150 to 300 Hz, 60 is below, while 350 and also 135, in the gap, take the
    // second sentence.
    if (f.handCrossover < std::min(cf, vf))
        return Fact::of(facts::monoBassBelowZones, crossover, number(cf, Unit::hz, 0), number(vf, Unit::hz, 0));
    return Fact::of(facts::monoBassOutsideZones, crossover, number(ct, Unit::hz, 0), number(vt, Unit::hz, 0));
}

std::optional<Fact> PlanText::glue(const GlueFinding& f)
{
    // The other glue sentences require the on state, so this one never stands beside them.
    if (f.state != GlueState::unavailable)
        return std::nullopt;
    return Fact::of(facts::glueUnavailable, number(f.upToDb, Unit::db, 1));
}

std::optional<Fact> PlanText::glueTempo(const GlueFinding& f)
{
    // Speaks only when a tempo is in use that was not heard with confidence.
    if (f.state != GlueState::on || !f.bpm || f.tempoHeard)
        return std::nullopt;
    // An uncertain hearing is quoted with one decimal next to the tempo used; with nothing heard,
    // only the tempo used is named.
    if (f.heardBpm)
        return Fact::of(facts::glueTempoUnsure, number(*f.heardBpm, Unit::bpm, 1), number(*f.bpm, Unit::bpm, 0));
    return Fact::of(facts::glueTempoFallback, number(*f.bpm, Unit::bpm, 0));
}

std::optional<Fact> PlanText::glueRelease(const GlueFinding& f)
{
    // Needs both times, the one held and the one asked for, since the sentence sets them side by
    // side.
    if (f.state != GlueState::on || !f.releaseHeld || !f.releaseMs || !f.askedReleaseMs)
        return std::nullopt;
    return Fact::of(facts::glueReleaseHeld, number(*f.releaseMs, Unit::ms, 0), number(*f.askedReleaseMs, Unit::ms, 0));
}

std::optional<Fact> PlanText::eqAdvice(const EqFinding& f)
{
    if (!f.warn)
        return std::nullopt;
    // The deviation carries an explicit plus sign when positive.
    return Fact::of(facts::eqOvershoot, number(f.db, Unit::db, 1, Sign::plus), number(f.hz, Unit::hz, 0));
}

// Decides in three steps: a clipper that cuts, then one that has a place but does not cut, then
// the reason for having none. The order matters, as `why` is consulted only when the first two do
// not apply.
Fact PlanText::limiter(const LimiterFinding& f)
{
    const Arg ceiling = number(f.ceilingDbTp, Unit::dbtp, 1);
    const Arg p90 = number(f.p90Ms.value_or(0.0), Unit::ms, 1);
    // The share is a fraction, so 0.25 reads as 25 %; an absent one reads as 0.
    const Arg bass = number(f.bassDoseShare ? *f.bassDoseShare * 100.0 : 0.0, Unit::percent, 0);
    const Arg plr = number(f.plrDb.value_or(0.0), Unit::db, 1);
    const Arg cut = number(f.cutDb, Unit::db, 1);
    // Anything other than following the machine counts as manual, and its sentence leaves out the
    // measured figures behind an automatic choice.
    const bool manual = f.provenance != NeedlesProvenance::follows;
    const bool needlesOff = !f.cutting && f.place != NeedlesPlace::none;
    if (f.cutting) {
        if (manual)
            return Fact::of(facts::limiterManual, ceiling, cut);
        return Fact::of(f.place == NeedlesPlace::shortRuns ? facts::limiterShort : facts::limiterBetween, ceiling,
                        cut, p90, bass, plr);
    }
    if (needlesOff)
        return Fact::of(facts::limiterNeedlesOff, ceiling);
    switch (f.why) {
    case NeedlesWhy::target:
        return Fact::of(facts::limiterNoClipper, ceiling);
    case NeedlesWhy::quiet:
        return Fact::of(facts::limiterQuiet, ceiling);
    case NeedlesWhy::pending:
        return Fact::of(facts::limiterPending, ceiling);
    case NeedlesWhy::unmeasured:
        return Fact::of(facts::limiterUnmeasured, ceiling);
    case NeedlesWhy::noExcursions:
        return Fact::of(facts::limiterNoExcursions, ceiling);
    // The measured need is set against the limit from the rules, so the sentence shows both sides
    // of the comparison.
    case NeedlesWhy::littleNeed:
        return Fact::of(facts::limiterLittleNeed, ceiling, number(f.needDb.value_or(0.0), Unit::db, 1),
                        number(engineNumber("limiter", "peakClipper", "littleNeedDb"), Unit::db, 1));
    case NeedlesWhy::clipped:
        return Fact::of(facts::limiterClipped, ceiling, number(f.clippedPerMinute.value_or(0.0), Unit::none, 1));
    case NeedlesWhy::lowPlr:
        return Fact::of(facts::limiterLowPlr, ceiling, plr,
                        number(engineNumber("limiter", "peakClipper", "longPlrDb"), Unit::db, 1));
    case NeedlesWhy::bass:
        return Fact::of(facts::limiterBass, ceiling, bass);
    case NeedlesWhy::longRuns:
        return Fact::of(facts::limiterLong, ceiling, p90);
    // These reasons have no wording of their own when nothing is cut, so just the ceiling is
    // stated.
    case NeedlesWhy::cut:
    case NeedlesWhy::shell:
    case NeedlesWhy::noReadings:
        return Fact::of(facts::limiterPlain, ceiling);
    }
    // Reached only by a value outside the enumerators, because each case above returns. A new
    // reason needs its own case or it traps here.
    detail::storageOverflow();
}

std::optional<Fact> PlanText::needlesAgainstMachine(const LimiterFinding& f)
{
    if (!f.againstMachine)
        return std::nullopt;
    // The starting word serves the unmeasured case and, as the switch has no default, also a value
    // outside the enumerators; unlike limiter, this does not trap.
    text::Term why = terms::needlesWhyUnmeasured;
    switch (f.why) {
    // No objection to report: the machine either cuts as well or has not decided yet.
    case NeedlesWhy::cut:
    case NeedlesWhy::pending:
        return std::nullopt;
    case NeedlesWhy::shell: why = terms::needlesWhyShell; break;
    case NeedlesWhy::target: why = terms::needlesWhyTarget; break;
    case NeedlesWhy::quiet: why = terms::needlesWhyQuiet; break;
    case NeedlesWhy::noReadings: why = terms::needlesWhyNoReadings; break;
    case NeedlesWhy::littleNeed: why = terms::needlesWhyLittleNeed; break;
    case NeedlesWhy::noExcursions: why = terms::needlesWhyNoExcursions; break;
    case NeedlesWhy::clipped: why = terms::needlesWhyClipped; break;
    case NeedlesWhy::lowPlr: why = terms::needlesWhyLowPlr; break;
    case NeedlesWhy::bass: why = terms::needlesWhyBass; break;
    case NeedlesWhy::longRuns: why = terms::needlesWhyLong; break;
    case NeedlesWhy::unmeasured: break;
    }
    return Fact::of(facts::needlesAgainstMachine, Arg::term(why));
}

std::optional<Fact> PlanText::vinylCeiling(const LimiterFinding& f)
{
    if (!f.vinylCeiling)
        return std::nullopt;
    return Fact::of(facts::vinylCeiling, number(f.ceilingDbTp, Unit::dbtp, 1), number(f.mediumTpDb, Unit::dbtp, 1));
}

std::optional<Fact> PlanText::vinylNeedles(const LimiterFinding& f)
{
    if (!f.vinylNeedles)
        return std::nullopt;
    return Fact::of(facts::vinylNeedles);
}

std::optional<Fact> PlanText::vinylTop(const LimiterFinding& f)
{
    if (!f.vinyl)
        return std::nullopt;
    // Hertz to whole kilohertz: 16000 reads as 16 kHz.
    return Fact::of(facts::vinylTop, number(f.vinylTopHz / 1000.0, Unit::khz, 0));
}

Fact PlanText::dither(const DitherFinding& f)
{
    const Arg bits = Arg::count(f.bits);
    const Arg upTo = Arg::count(detail::rules().ditherOnUpToBits);
    // The tests run from strongest to weakest: dither that is on, then switched off by hand, then
    // off though it applies. Only what remains, dither kept or not applicable, quotes the bit
    // depth limit from the rules.
    if (f.on)
        return Fact::of(facts::ditherOn, bits);
    if (f.offByHand)
        return Fact::of(facts::ditherOffByHand, bits);
    if (f.applies)
        return Fact::of(facts::ditherOff, bits);
    return Fact::of(f.kept ? facts::ditherKept : facts::ditherNotApplied, bits, upTo);
}

} // namespace korvane::session
