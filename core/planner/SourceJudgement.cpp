/*
 * Builds the report on a source before mastering and decides whether it can be delivered as it
 * stands. The report is the shared state: loudness and true peak are filled in first, because the
 * clipping verdict, the already-mastered test and the delivery decision all read them from there.
 * Sentences are added along the way, so the order of the steps is also the order of the facts. A
 * missing measurement leaves its optional field empty and the steps that depend on it do without.
 */
#include "core/planner/SourceJudgement.h"

#include "core/session/records/Analyzer.h"
#include "core/experiment/Rule4Facts.h"
#include "core/experiment/Rule4Modes.h"
#include "core/experiment/Rule4Rules.h"
#include "core/experiment/Rule4Target.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"
#include "core/text/Terms.h"

#include <cmath>
#include <limits>
#include <optional>

namespace korvane::session::detail {

namespace {

using text::Arg;
using text::Bound;
using text::Fact;
using text::Sign;
using text::Unit;
namespace facts = text::facts;

// Shared number format of the sentences: plain sign, exact bound.
Arg valueArg(double v, Unit unit, std::uint8_t digits)
{
    return Arg::value(v, unit, digits, Sign::plain, Bound::exact);
}

// An unmeasured verdict always names a reason.
MeasurementReason named(MeasurementReason reason)
{
    // reasonTerm traps on none, so a verdict without a reason must be given one before its
    // sentence is built.
    return reason == MeasurementReason::none ? MeasurementReason::unsupported : reason;
}

// Tests run from the strongest evidence to the weakest, and the first hit decides: clipped runs,
// then a sample peak at full scale, then a true peak above 0 dBTP. With no runs, a sample peak of
// 0.98 and a true peak of 0.4, the verdict is interSampleOvers. The report's true peak must be
// filled in before the call; peakReason explains its absence.
void judgeClipping(SourceReport& report, const ObservationInputs& in, MeasurementReason peakReason)
{
    auto unmeasuredWith = [&](MeasurementReason why) {
        report.clipping = ClippingVerdict::unmeasured;
        report.clippingReason = named(why);
    };
    // The length is tested before the slot is indexed, since the results may not reach that far
    // yet.
    if (in.results.size() <= slotOf(Analyzer::clipRuns)) {
        unmeasuredWith(MeasurementReason::pending);
    } else if (const MeasurementResult& checks = in.results[slotOf(Analyzer::clipRuns)]; checks.status != MeasurementStatus::ready) {
        unmeasuredWith(checks.reason);
    } else {
        ResultNumber runs, peak;
        numberOf(runs, &checks, "runCount");
        numberOf(peak, &checks, "samplePeak");
        if (!runs.present)
            unmeasuredWith(runs.reason);
        else if (runs.value > 0.0)
            report.clipping = ClippingVerdict::clipped;
        else if (!peak.present)
            unmeasuredWith(peak.reason);
        else if (peak.value >= 1.0)
            report.clipping = ClippingVerdict::sampleOvers;
        else if (!report.truePeakDbTp)
            unmeasuredWith(peakReason);
        else if (*report.truePeakDbTp > 0.0)
            report.clipping = ClippingVerdict::interSampleOvers;
        else
            report.clipping = ClippingVerdict::clean;
    }
    // The unmeasured case returns at once to keep its reason, while the other verdicts fall
    // through to the line that clears it.
    switch (report.clipping) {
    case ClippingVerdict::unmeasured:
        report.add(Fact::of(facts::sourceClippingUnmeasured, Arg::term(reasonTerm(report.clippingReason))));
        return;
    case ClippingVerdict::clean: report.add(Fact::of(facts::sourceNoClipping)); break;
    case ClippingVerdict::clipped: report.add(Fact::of(facts::sourceRealClipping)); break;
    case ClippingVerdict::interSampleOvers:
        // This verdict is reached only after the true peak was found present, so the optional
        // holds a value.
        report.add(Fact::of(facts::sourceInterSampleOvers, valueArg(*report.truePeakDbTp, Unit::dbtp, 1)));
        break;
    case ClippingVerdict::sampleOvers: report.add(Fact::of(facts::sourceSampleOvers)); break;
    }
    report.clippingReason = MeasurementReason::none;
}

} // namespace

text::Term reasonTerm(MeasurementReason reason)
{
    namespace terms = text::terms;
    // There is no default label, so a compiler that checks enum switches can point out a new
    // reason without a word. Values that match no case end at the trap, which must not return
    // because no term follows it.
    switch (reason) {
    case MeasurementReason::pending: return terms::measurementReasonPending;
    case MeasurementReason::cancelled: return terms::measurementReasonCancelled;
    case MeasurementReason::unsupported: return terms::measurementReasonUnsupported;
    case MeasurementReason::tooShort: return terms::measurementReasonTooShort;
    case MeasurementReason::nonFinite: return terms::measurementReasonNonFinite;
    case MeasurementReason::capacity: return terms::measurementReasonCapacity;
    case MeasurementReason::noSignal: return terms::measurementReasonNoSignal;
    case MeasurementReason::notImplemented: return terms::measurementReasonNotImplemented;
    case MeasurementReason::needNotAbove3: return terms::measurementReasonNeedNotAbove3;
    case MeasurementReason::memory: return terms::measurementReasonMemory;
    case MeasurementReason::superseded: return terms::measurementReasonSuperseded;
    case MeasurementReason::noJobId: return terms::measurementReasonNoJobId;
    case MeasurementReason::masterForgotten: return terms::measurementReasonMasterForgotten;
    case MeasurementReason::none: break;
    }
    storageOverflow();
}

SourceReport sourceReport(const ObservationInputs& in, const Project* project, double rule4Lufs,
                          double rule4CeilingDbTp)
{
    SourceReport report;
    // Each branch below replaces this start value. It ends as none only when the true peak was
    // read.
    MeasurementReason peakReason = MeasurementReason::unsupported;
    if (in.results.empty()) {
        peakReason = MeasurementReason::pending;
    } else if (const MeasurementResult& loudness = in.results[slotOf(Analyzer::loudness)]; loudness.status == MeasurementStatus::ready) {
        ResultNumber lufs, peak;
        numberOf(lufs, &loudness, "integratedLufs");
        numberOf(peak, &loudness, "truePeakDb");
        if (lufs.present)
            report.integratedLufs = lufs.value;
        if (peak.present)
            report.truePeakDbTp = peak.value;
        peakReason = peak.present ? MeasurementReason::none : peak.reason;
    } else {
        peakReason = loudness.reason;
    }

    // Both readings are needed, otherwise plrDb and alreadyMastered stay empty, which differs from
    // a measured false. A source at -9 LUFS peaking at -0.5 dBTP has a ratio of 8.5 dB. The three
    // limits are strict, so a value equal to one does not pass.
    if (report.integratedLufs && report.truePeakDbTp) {
        const double lufs = *report.integratedLufs;
        const double peak = *report.truePeakDbTp;
        report.plrDb = peak - lufs;
        const toml::embedded::View mastered = in.rules.engine.find("observations").find("alreadyMastered");
        report.alreadyMastered = lufs > numberAt(mastered.find("aboveLufs"))
                                 && peak > numberAt(mastered.find("peakAboveDbTp"))
                                 && *report.plrDb < numberAt(mastered.find("plrBelowDb"));
    }

    judgeClipping(report, in, peakReason);

    // Runs the spectral wall observation into a local of its own; just its state matters here.
    Observation wall;
    observeSpectralWall(wall, in);
    if (wall.state == ObservationState::observed)
        report.add(Fact::of(text::facts::sourceFormerLossy));

    // A true flag implies that both readings exist, since it is set only where they do.
    if (report.alreadyMastered.value_or(false))
        report.add(Fact::of(text::facts::sourceAlreadyMastered, valueArg(*report.integratedLufs, Unit::lufs, 1),
                            valueArg(*report.truePeakDbTp, Unit::dbtp, 1)));

    if (project != nullptr)
        masteredDelivery(report, in.rules, *project, rule4Lufs, rule4CeilingDbTp);
    return report;
}

namespace {

/** The rule-4 delivery of a curve4 mode: the as-is test of the mode's job under the asked or the
    target's ceiling, with its sentences. */
void rule4Delivery(SourceReport& report, const Rules& rules, const Project& project, const TargetRules& row,
                   LoudnessMode mode, double rule4Lufs, double rule4CeilingDbTp)
{
    // A target that was asked for but is not valid ends the decision without a sentence; it does
    // not fall back to the project's own.
    const bool asked = rule4TargetAsked(rule4Lufs, rule4CeilingDbTp);
    if (asked && !rule4TargetValid(rule4Lufs, rule4CeilingDbTp))
        return;
    const experiment::Rule4 job =
        rule4JobOf(rules.engine, mode, std::nullopt, rule4Lufs, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(job.lambda) || !report.integratedLufs || !report.truePeakDbTp)
        return;
    // Order of precedence: the asked ceiling, then the one edited by hand, then the target's own.
    const double ceiling = asked                              ? rule4CeilingDbTp
                           : project.targetEdits.tp.touched ? project.targetEdits.tp.value
                                                            : row.tp.toDouble();
    const double margin = numberAt(rules.engine.find("limiter").find("ceilingMarginDb"));
    // The test takes two ceilings, the second lowered by the margin: -1.0 with a margin of 0.1
    // gives -1.1.
    const Rule4AsIsVerdict v = rule4AsIs(job, *report.integratedLufs, *report.truePeakDbTp, ceiling, ceiling - margin);
    // Added before ok is tested, so a source that is too hot gets its sentence even when no
    // delivery is set.
    if (v.tooHot)
        report.add(rule4AsIsTooHotFact(job.asIsAtLufs, v.overDb));
    if (!v.ok)
        return;
    report.deliveryCeilingDbTp = ceiling;
    report.deliveryGainDb = v.gainDb;
    report.delivery = v.mode;
    // A quiet source that needs its peaks held gets a sentence of its own, plus a second one when
    // overDb is above zero.
    if (v.mode == DeliveryMode::peaksOnly && v.quiet) {
        report.add(rule4QuietFact(job.targetLufs, v.gainDb, v.limiterDb));
        if (v.overDb > 0)
            report.add(rule4QuietHeldFact(v.limiterDb, v.overDb));
    } else {
        report.add(rule4AsIsFact(job.asIsAtLufs, v.mode, v.limiterDb, v.gainDb));
    }
}

} // namespace

void masteredDelivery(SourceReport& report, const Rules& rules, const Project& project, double rule4Lufs,
                      double rule4CeilingDbTp)
{
    const TargetRules row = rules.row(project.target);
    const LoudnessMode mode = project.targetEdits.loudnessMode.touched ? project.targetEdits.loudnessMode.value
                                                                       : row.loudnessMode;
    // Curve4 modes branch off before the alreadyMastered test, so their delivery does not depend
    // on that flag.
    if (LoudnessModes::isCurve4Mode(mode))
        return rule4Delivery(report, rules, project, row, mode, rule4Lufs, rule4CeilingDbTp);
    if (!report.alreadyMastered.value_or(false) || !report.integratedLufs || !report.truePeakDbTp)
        return;
    const double lufs = *report.integratedLufs;
    const double peak = *report.truePeakDbTp;
    double target = 0.0;
    // Max modes take their target from the engine rules and ignore a loudness edited by hand.
    if (LoudnessModes::isMaxMode(mode))
        target = numberAt(rules.engine.find("landing").find("max").find("ceilingLufs"));
    else
        target = project.targetEdits.lufs.touched ? project.targetEdits.lufs.value : row.lufs.toDouble();

    // Standard targets and targets louder than the source get no delivery here. A source at -9
    // LUFS against a target of -8 adds the sentence; against -14 it goes on, unless the class is
    // standard.
    if (row.targetClass == TargetClass::standard || target > lufs) {
        if (target > lufs)
            report.add(Fact::of(text::facts::sourceMasterLouder));
        return;
    }
    const toml::embedded::View delivery = rules.engine.find("masteredDelivery");
    const double ceiling = lufs > numberAt(delivery.find("loudAboveLufs")) ? numberAt(delivery.find("loudCeilingDbTp"))
                                                                           : numberAt(delivery.find("regularCeilingDbTp"));
    // The gain is capped at zero, so a master is not raised. With a ceiling of -1.0, a peak of
    // -0.2 gives -0.8 and peaksOnly, while a peak of -1.5 gives 0 and asIs.
    const double gain = std::min(ceiling - peak, 0.0);
    report.deliveryCeilingDbTp = ceiling;
    report.deliveryGainDb = gain;
    if (gain < 0.0) {
        report.delivery = DeliveryMode::peaksOnly;
        report.add(Fact::of(text::facts::sourceDeliveryPeaksOnly, valueArg(gain, Unit::db, 1),
                            valueArg(ceiling, Unit::dbtp, 1)));
    } else {
        report.delivery = DeliveryMode::asIs;
        report.add(Fact::of(text::facts::sourceDeliveryAsIs));
    }
}

} // namespace korvane::session::detail
