/*
 * Decides what follows when the solver ends a landing: a further landing with other settings, or
 * the report and the measuring of the master. landingFinished is the entry and is reached again
 * after a re-landing; its flags keep the clean and the floor re-landing from following one
 * another. What the report needs of the first landing is copied out before the solver is started
 * again, because both landings use the same solution. Settling then reads the chain, the solver
 * and the planned settings into the report, and the last methods compare loudness ranges and
 * rebuild the winner's parameters.
 */
#include "core/master/LandingOps.h"
#include "core/master/MasterJob.h"

#include "core/mastering/clipper/ClipperLoudLevels.h"

#include <cmath>
#include <span>
#include <string_view>

namespace korvane::session::detail {

using mastering::LoudnessSolution;
using mastering::StepResult;

namespace {

/** Why a landing stopped, as the max-mode verdicts name it: converged 4, at the limiter
    budget 1, any other stop 5. */
std::uint8_t stopVerdict(const LoudnessSolution& s)
{
    if (s.status == mastering::SolveStatus::converged)
        return 4;
    if (s.status == mastering::SolveStatus::constraint && s.constraint == mastering::LandingConstraint::limiterBudget)
        return 1;
    return 5;
}

/** The input-quality flags of the winning pass: non-finite input seen, meter blocks dropped. */
bool inputFlagged(const mastering::PassReadings& r) { return r.nonFiniteSamples != 0 || r.droppedBlocks != 0; }

// Copies the vinyl check into the report's own form, with its flags as 0 or 1. The medium fields
// carry what the medium needs, the others what the master has.
MasterVinyl vinylOf(const VinylCheck& v)
{
    MasterVinyl m;
    m.vinylTarget = v.vinyl ? 1 : 0;
    m.vinylReady = v.ready ? 1 : 0;
    m.crossoverHz = v.monoBassHz;
    m.cutoffHz = v.highPassHz;
    m.quietInput = v.quietInput ? 1 : 0;
    m.inputLufs = v.sourceLufs;
    m.foldDeparts = v.foldDeparts ? 1 : 0;
    m.highPassDeparts = v.highPassDeparts ? 1 : 0;
    m.ceilingDeparts = v.ceilingDeparts ? 1 : 0;
    m.needlesDeparts = v.needlesDepart ? 1 : 0;
    m.foldShare = v.monoBassWidth;
    // The slope is signed and the order is not: a negative slope would wrap to a huge number, so
    // it becomes 0.
    m.highPassOrder = static_cast<std::uint32_t>(std::max(v.highPassSlope, 0));
    m.masterCeilingDbTp = v.ceilingDbTp;
    m.needlesCutDb = v.needlesDb;
    m.mediumCrossoverHz = v.needMonoBassHz;
    m.mediumFoldShare = v.maxLowWidth;
    m.mediumCutoffHz = v.needHighPassHz;
    m.mediumCeilingDbTp = v.needCeilingDbTp;
    m.mediumHighPassOrder = static_cast<std::uint32_t>(std::max(v.needSlope, 0));
    return m;
}

/** One hint of a landing that missed: kind 1 sub-bass share x 100, 2 peak reduction, 3
    presence share x 100, 4 remaining gap, 5 pre-limiter gain, 6 true peak; 0 none. */
MasterHint hintOf(const LoudnessSolution& s, std::uint8_t kind, double missLu, double limiterDb)
{
    MasterHint h;
    // Starting from NaN lets one finite test below cover each kind. A share of 0.25 is given as
    // 25, and a remaining gap loses its sign.
    double v = NAN;
    switch (kind) {
    case 1: v = s.inputLowShare * 100; break;
    case 2: v = limiterDb; break;
    case 3: v = s.inputPresenceShare * 100; break;
    case 4: v = std::fabs(missLu); break;
    case 5: v = s.winnerGainDb; break;
    case 6: v = s.winnerReadings.truePeakDbTp; break;
    default: return h;
    }
    // A reading that is not finite yields the empty hint, whose kind 0 lets the report put another
    // in its place.
    if (!std::isfinite(v))
        return h;
    h.kind = kind;
    h.value = v;
    return h;
}

} // namespace

// Tells whether a landing fell under the floor by more than the tolerance. With a floor of -9 and
// a tolerance of 0.5, -9.6 is below and -9.4 is not; a floor or a landing that is not finite never
// is.
bool belowFloor(double floorLufs, double toleranceLu, double landedLufs)
{
    return std::isfinite(floorLufs) && std::isfinite(landedLufs) && floorLufs - toleranceLu > landedLufs;
}

// Finds the 95th percentile of a histogram with bins 0.1 wide and returns the upper edge of the
// bin it falls in. Counts of 90, 8 and 2 total 100, so the 95th entry lies in the second bin and
// the result is 0.2. An empty histogram gives 0.
double peakClipP95Of(const std::uint64_t* bins, std::size_t count)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += bins[i];
    if (total == 0)
        return 0;
    const auto want = static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(total)));
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < count; ++i) {
        running += bins[i];
        // The second test ends the search at the last filled bin even if rounding in floating
        // point put want above the total.
        if (running >= want || running == total)
            return static_cast<double>(i + 1) * 0.1;
    }
    return 12.8;
}

// The limiter's reduction in the landing, by the same statistic the budget was set in. NaN means
// there is no reading yet or none that counts, and the verdicts below use that as a test of its
// own.
double MasterJob::landedDb() const
{
    const LoudnessSolution& s = solver.solution;
    if (solver.state != mastering::LoudnessSolver::done || s.limiterHistogram.count == 0
        || s.gatedLimiter.head.valid == 0)
        return kNaN;
    const auto& h = s.gatedLimiter.head;
    switch (solver.settings.budgetKind) {
    case 0: return h.mean;
    case 1: return h.p95;
    case 3: return h.quantile;
    // Kind 2, which beginClean sets, arrives here with any other kind: the largest reduction.
    default: return h.max;
    }
}

// Gives the landing's figures at any time. Before the solver is done the loudness fields keep
// their defaults and the reduction is NaN, while the budget is filled in regardless.
LandingMeasure MasterJob::landingMeasure() const
{
    LandingMeasure m;
    if (solver.state == mastering::LoudnessSolver::done) {
        m.landedLufs = solver.solution.landedLufs;
        m.gatedLufs = solver.chosenSourceGated;
    }
    m.budgetDb = solver.settings.limiterBudgetDb;
    m.takenDb = landedDb();
    return m;
}

// Appends the solver's pass rows to the job's table. It has to run before another landing is
// begun, which would replace the solution they are read from.
bool MasterJob::keepRows()
{
    const LoudnessSolution& s = solver.solution;
    const auto rows = static_cast<std::uint32_t>(std::max(s.passRecords, 0));
    // The room is checked before anything is written, and the row count moves on only after the
    // copy succeeded, so a failure leaves the earlier rows as they were.
    if (passTableRows + rows > kPassTable)
        return false;
    if (!LandingOps::passRows(s, std::span<LandingPass>(passTable.data() + passTableRows, kPassTable - passTableRows)))
        return false;
    passTableRows += rows;
    return true;
}

// Starts the clean landing, which has no limiter budget and aims at a loudness already known.
// landingFinished has to set cleanFirstLufs and firstBelowFloor first, as the optional is read
// unchecked.
bool MasterJob::beginClean()
{
    LandingSettings s = planned.landing;
    // With a floor of -9 and a tolerance of 0.5, a first landing at -10 aims the second at -9,
    // while one at -8.7 is simply aimed at again.
    s.targetLufs = firstBelowFloor ? planned.maxFloorLufs : *cleanFirstLufs;
    s.limiterBudgetDb = LandingSettings::kInf;
    s.budgetKind = 2;
    // The first landing's winning gain is the starting point, so the solver does not search from
    // the beginning.
    s.targetOverReferenceDb = solver.solution.winnerGainDb;
    s.sourceGate = false;
    return beginLanding(mainParams, s);
}

// Starts the landing that goes for the floor, from the winning gain of the one before. The hand
// amounts are laid over the parameters first, so that both landings are steered alike.
bool MasterJob::beginFloor()
{
    LandingSettings s = floorSettings;
    s.targetOverReferenceDb = solver.solution.winnerGainDb;
    mastering::MasteringChainParams params = mainParams;
    steer(params);
    return beginLanding(params, s);
}

// Takes the solver's result and either begins a second landing, answering running, or settles. A
// landing that failed, did not land or has no finite loudness is never followed by another.
StepResult MasterJob::landingFinished(StepResult result)
{
    const LoudnessSolution& s = solver.solution;
    const bool landedWell = result == StepResult::done && s.landed && std::isfinite(s.landedLufs);
    // The steering the solver did before any floor re-landing: the last copy wins.
    if (!floorRan && solver.balance.rebalances > 0)
        steerParams = solver.params;
    const double tolerance = planned.landing.toleranceLu;

    if (cleanPending) {
        // The flag is cleared whether or not the landing went well, so the clean branch is taken
        // once.
        cleanPending = false;
        if (landedWell) {
            cleanFirstLufs = s.landedLufs;
            const double p95 = s.winnerReadings.limiterP95Db;
            // An unusable percentile leaves cleanFirstLimiterDb as it was instead of storing a
            // reading that means nothing.
            if (std::isfinite(p95) && p95 >= 0)
                cleanFirstLimiterDb = p95;
            // The verdict is taken now, while the solution is still the first landing's: 6 for a
            // binding ceiling, 8 where a limiter reading exists, otherwise the reason it stopped.
            cleanVerdict = s.ceilingBinding ? 6 : std::isfinite(landedDb()) ? 8 : stopVerdict(s);
            firstBelowFloor = belowFloor(planned.maxFloorLufs, tolerance, s.landedLufs);
            // Passes and work done so far are set aside, since the solver's own counts will belong
            // to the second landing.
            passesBefore = s.passRecords;
            workBefore = static_cast<std::uint64_t>(std::max<std::int64_t>(s.work, 0));
            if (!keepRows() || !beginClean())
                return fail();
            cleanRan = true;
            return StepResult::running;
        }
    }

    if (LoudnessModes::isMaxMode(planned.mode) && !floorRan && !cleanRan && landedWell
        && belowFloor(planned.maxFloorLufs, tolerance, s.landedLufs)) {
        // Set before the floor landing starts, so that its finish comes through here without
        // asking for another floor landing and without replacing steerParams.
        floorRan = true;
        firstLandedLufs = s.landedLufs;
        passesBefore = s.passRecords;
        workBefore = static_cast<std::uint64_t>(std::max<std::int64_t>(s.work, 0));
        if (!keepRows() || !beginFloor())
            return fail();
        return StepResult::running;
    }
    return settleLanding(result);
}

// Writes the outcome of the last landing into the report: readings, ceiling verdicts, hints and
// the reason for stopping. It reads the solver and the job without changing them, and values that
// could not be measured get a reason instead.
void MasterJob::fillLandingReport()
{
    const LoudnessSolution& s = solver.solution;
    const mastering::PassReadings& w = s.winnerReadings;
    MasterReport& r = report;
    r.targetLufs = cleanRan ? landingTargetLufs : targetLufs;
    r.ceilingDbTp = ceilingDbTp;
    r.deliveryMode = DeliveryMode::mastered;
    r.deliveryGainDb = 0;
    r.dither = planned.ready.config.dither && !workParams.bypassDither;
    if (planned.vinyl.present)
        r.vinyl = vinylOf(planned.vinyl);
    r.solved = s.status == mastering::SolveStatus::converged ? 1 : 0;

    const bool flagged = inputFlagged(w);
    const bool measured = s.landed && w.valid != 0 && std::isfinite(w.integratedLufs) && std::isfinite(w.truePeakDbTp);
    if (measured) {
        r.state = code(MeasurementStatus::ready);
        r.reason = MeasurementReason::none;
        r.integratedLufs = w.integratedLufs;
        r.truePeakDbTp = w.truePeakDbTp;
        // Positive is too loud, negative too quiet. A master at -14.6 for a target of -14 misses
        // by -0.6, which counts as missed with a tolerance of 0.5.
        r.missLu = w.integratedLufs - r.targetLufs;
        // Only a landing outside its tolerance missed; within it the gap is kept but says nothing.
        r.missed = std::fabs(r.missLu) <= planned.landing.toleranceLu ? 0 : 1;
        // The gain is the change in loudness, not a setting of the chain: a source at -20 and a
        // master at -14 give 6 dB.
        if (std::isfinite(sourceLufs))
            r.gainDb = w.integratedLufs - sourceLufs;
        if (std::isfinite(w.plrDb)) {
            r.plrDb = w.plrDb;
            r.plrReason = MeasurementReason::none;
        } else {
            r.plrReason = MeasurementReason::nonFinite;
        }
        if (w.longEnough != 0 && std::isfinite(w.loudnessRangeLu)) {
            r.lraLu = w.loudnessRangeLu;
            r.lraReason = MeasurementReason::none;
        } else {
            r.lraReason = w.nonFiniteSamples != 0 ? MeasurementReason::nonFinite : MeasurementReason::tooShort;
        }
        // A 16x peak over the ceiling that the confirmation could not take off stays above it,
        // whatever the 4x reading says.
        const bool fineOver = std::isfinite(s.finePeakDbTp) && ceilingDbTp < s.finePeakDbTp;
        if (std::isfinite(s.finePeakDbTp))
            r.finePeakDbTp = s.finePeakDbTp;
        // With a ceiling of -1, a 4x peak of -1.1 and a fine peak of -0.9 the master is not within
        // the ceiling but is reported as having peaks above it. Flagged input sets neither.
        r.withinCeiling = !flagged && ceilingDbTp >= w.truePeakDbTp && !fineOver ? 1 : 0;
        r.peaksAboveCeiling =
            !flagged && ((s.ceilingBinding && ceilingDbTp < w.truePeakDbTp) || fineOver) ? 1 : 0;
        // A peak over the ceiling does not by itself prevent delivery: it is let through when the
        // ceiling was binding or the fine peak shows it. With neither verdict set the master is
        // not deliverable.
        r.deliverable = s.landed && (r.withinCeiling != 0 || r.peaksAboveCeiling != 0) ? 1 : 0;
    } else {
        // The order matters: non-finite input can spoil the other readings, so it is named first,
        // then a programme too short, and no signal is what remains.
        const MeasurementReason why = w.nonFiniteSamples != 0 ? MeasurementReason::nonFinite
                                      : w.longEnough == 0     ? MeasurementReason::tooShort
                                                              : MeasurementReason::noSignal;
        r.reason = why;
        if (!r.integratedLufs) {
            r.lraReason = why;
            r.plrReason = why;
        }
    }

    // Hints of a landing that missed its target for a reason it can name.
    if (!LoudnessModes::isMaxMode(planned.mode) && !LoudnessModes::isCurve4Mode(planned.mode) && s.status != mastering::SolveStatus::converged
        && !(s.status == mastering::SolveStatus::constraint && s.constraint == mastering::LandingConstraint::limiterBudget) && measured && r.missLu != 0) {
        r.hints[0] = hintOf(s, s.hint1, r.missLu, w.limiterP95Db);
        r.hints[1] = hintOf(s, s.hint2, r.missLu, w.limiterP95Db);
        // If the solver's first hint is none or has no finite value, the remaining gap takes its
        // place, so that the miss is still described.
        if (r.hints[0].kind == 0)
            r.hints[0] = hintOf(s, 4, r.missLu, w.limiterP95Db);
    }
    r.loudnessMode = planned.mode;

    if (LoudnessModes::isMaxMode(planned.mode) && s.landed) {
        // In the max modes a binding ceiling gives 6 and a limiter reading 8. Without a reading, a
        // floor landing that converged gives 9, and otherwise the stop itself decides.
        std::uint8_t v = s.ceilingBinding ? 6 : 8;
        if (!s.ceilingBinding && !std::isfinite(landedDb()))
            v = floorRan && s.status == mastering::SolveStatus::converged ? 9 : stopVerdict(s);
        r.maxStop = v;
    }
    // After a clean landing this replaces the verdict above, since the run that ended last was
    // aimed at a loudness and not at a budget.
    if (cleanRan && planned.mode != LoudnessMode::manual && s.landed) {
        std::uint8_t b = 0;
        if (s.ceilingBinding)
            b = 6;
        else if (s.status == mastering::SolveStatus::converged && firstBelowFloor)
            b = 9;
        else
            b = stopVerdict(s);
        // Converging on the first landing's own loudness says nothing new, so the verdict kept
        // from that landing is reported: a kept 8 stays 8 although this run ended with 4. If the
        // floor was the target, the new verdict stands.
        r.maxStop = b == 4 && !firstBelowFloor ? cleanVerdict : b;
    }
}

// Closes the landing: takes the clipper readings from the chain, fills the report, then either
// starts the measuring of the master or finishes the job. The chain still has to hold the state of
// the last render when this is called.
StepResult MasterJob::settleLanding(StepResult result)
{
    const LoudnessSolution& s = solver.solution;
    // The start peak clipper's usual cut, unless its cut is fixed (delay only) or it is absent.
    peakClipP95Db = kNaN;
    if (planned.ready.config.startPeakClip && !workParams.startPeakClipDelayOnly)
        peakClipP95Db = peakClipP95Of(chain.peakClipper.overshootHistogram.data(),
                                      chain.peakClipper.overshootHistogram.size());
    // The clipper's loud levels the saturation reading is taken from.
    clipperLevels = {};
    // The call that fills clipperLevels comes last, so it is made only for a finished landing with
    // an active clipper and trace; in the other cases the levels stay empty.
    saturationCaptured = result == StepResult::done && planned.ready.config.clipper && !workParams.bypassClipper
                         && s.saturationTrace.active
                         && mastering::clipperLoudLevels(chain, planned.landing.cutLoudShare, clipperLevels);

    fillLandingReport();

    // The crest is first written off; a landing that is going to be measured turns this into
    // pending just below.
    report.crest.state = code(MeasurementStatus::willNotCome);
    report.crest.reason = MeasurementReason::notImplemented;
    if (result != StepResult::failed && s.landed) {
        // The crest is measured late, once the master is delivered: pending on the source's grid.
        MasterCrest& g = report.crest;
        g.state = code(MeasurementStatus::pending);
        g.reason = MeasurementReason::pending;
        g.rate = sourceRate;
        g.gridLength = static_cast<std::uint64_t>(sourceFrames);
        g.blockHops = planned.crest.blockHops;
        g.bandEdgesHz = planned.crest.bandEdgesHz;
        g.atSourceRate = sourceRate != deliveryRate ? 1 : 0;
        MasterCost cost;
        // Each cost figure starts with a reason in place of a value, so one that is never filled
        // in does not pass for a measured zero.
        for (CostFigure& f : cost.bandImpactDb)
            f.reason = MeasurementReason::notImplemented;
        for (CostFigure* f : {&cost.impactDb, &cost.shapeLu, &cost.pumpingDb, &cost.limiterMedianDb,
                              &cost.limiterP95Db, &cost.limiterActiveShare, &cost.activeWindowShare,
                              &cost.glueUsualDb, &cost.glueLargestDb, &cost.saturationLargestDb,
                              &cost.saturationUsualDb})
            f->reason = MeasurementReason::notImplemented;
        cost.renderRate = deliveryRate;
        cost.deliveryRate = deliveryRate;
        cost.renderFrames = cost.deliveryFrames = static_cast<std::uint64_t>(deliveryFrames);
        report.cost = cost;
        beginMeasure();
        return StepResult::running;
    }
    // Without a landing no measuring follows, so the loudness range is settled here and the result
    // is handed on as it came.
    settleLra();
    phase_ = MasterPhase::finished;
    return result;
}

// Compares the loudness range of master and source, writes the comparison into the report's damage
// part and returns the source's range with the status. The status tells why a figure is absent, or
// none when both changes could be worked out.
LraSettlement MasterJob::settleLra()
{
    LraSettlement out;
    // The source's range: the last "lraLu" among the source's readings.
    bool anyReadings = false;
    bool found = false;
    std::optional<double> value;
    MeasurementReason ownReason = MeasurementReason::none;
    MeasurementReason readingsReason = MeasurementReason::pending;
    if (source_.results != nullptr) {
        for (std::size_t slot = 0; slot < source_.resultCount; ++slot) {
            const MeasurementResult& result = source_.results[slot];
            if (result.numbers == nullptr) {
                // The reason of the first slot stands for the readings as a whole, and is used
                // only if no slot has numbers.
                if (slot == 0)
                    readingsReason = result.reason;
                continue;
            }
            anyReadings = true;
            for (std::size_t i = 0; i < result.numberCount; ++i) {
                const MeasurementNumber& n = result.numbers[i];
                if (n.name != nullptr && std::string_view(n.name, n.nameLength) == "lraLu") {
                    found = true;
                    // A later entry of the same name replaces an earlier one completely, so a last
                    // entry without a finite value leaves no value even if a previous one had it.
                    value = n.hasValue && std::isfinite(n.value) ? std::optional<double>(n.value) : std::nullopt;
                    ownReason = n.reason;
                }
            }
        }
    }
    MeasurementReason status = MeasurementReason::none;
    // The reasons go from the widest to the narrowest: no readings, readings without this number,
    // then the number without a usable value, where its own reason is preferred.
    if (!anyReadings)
        status = readingsReason;
    else if (!found)
        status = MeasurementReason::unsupported;
    else if (value)
        out.sourceLu = *value;
    else
        status = ownReason != MeasurementReason::none ? ownReason : MeasurementReason::nonFinite;

    MasterDamage& d = report.damage;
    d.masterLra = report.lraLu;
    d.sourceLra = value;
    d.lraChangeLu.reset();
    d.lraChangePercent.reset();
    if (!report.lraLu) {
        // A master without a range overrides the source's status, as no change can be given
        // whatever the source has.
        status = report.lraReason;
    } else if (value) {
        const double m = *report.lraLu;
        const double l = *value;
        // A master of 6 against a source of 8 is a change of -2, or -25 percent. A source range of
        // 0 keeps the difference but gives no percentage, which would divide by zero.
        d.lraChangeLu = m - l;
        if (l > 0) {
            d.lraChangePercent = 100 * (m - l) / l;
            status = MeasurementReason::none;
        } else {
            status = MeasurementReason::noSignal;
        }
    }
    d.lraReason = static_cast<std::uint8_t>(status);
    out.status = static_cast<std::uint8_t>(status);
    return out;
}

// Rebuilds the parameters of the winning pass from the planned ones, so that the master can be
// described or rendered alike. Deliveries that are not mastered get the planned parameters
// unchanged.
mastering::MasteringChainParams MasterJob::winningParams() const
{
    mastering::MasteringChainParams p = planned.ready.params;
    if (planned.delivery != DeliveryMode::mastered)
        return p;
    steer(p);
    const LoudnessSolution& s = solver.solution;
    // The reference gain is added to the planned input gain, while the limiter's gain and ceiling
    // are replaced by the winner's.
    p.inputGainDb += s.referenceGainDb;
    p.preLimiterGainDb = s.winnerGainDb;
    p.limiter.ceilingDbTp = s.winnerCeilingDb;
    // Set after steer, so the cut the solver ended with wins over the kept one.
    p.peakClipCutDb = solver.params.peakClipCutDb;
    return p;
}

} // namespace korvane::session::detail
