/*
 * After each pass of a landing, decides whether to keep it and whether to search on, replay the
 * kept pass or finish. beginDecision clears the search and picks the first gains; then
 * beginPassRecord opens a record before each pass and decide fills that same record afterwards, so
 * the two calls must alternate. The answer travels in state, nextGainDb and nextCeilingDb, which
 * the next record copies. When the devices are rebalanced or the steer hook changes the
 * parameters, a new search segment starts and earlier passes no longer compete.
 */
#include "core/mastering/landing/LandingDecision.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A NaN comes through unchanged, because both comparisons with it are false.
double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

} // namespace

std::int32_t LandingDecision::passLimit() const
{
    // Capped at the record array's size, so that passCount - 1 stays a valid index whatever the
    // settings ask for.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(settings.passes, kRecords));
}

// Settings and parameters are copied, so decide can change params without touching the caller's.
// The hooks, gateUsable and state are not reset here and keep the values they had.
void LandingDecision::beginDecision(const session::detail::LandingSettings& landing,
                                    const MasteringChainParams& chainParams)
{
    settings = landing;
    params = chainParams;
    records.fill(SolvePassRecord{});
    budgetExcess.fill(kNaN);
    passCount = 0;
    chosenPassCount = 0;
    segmentStart = 0;
    pivotPush = kNaN;
    halvings = 0;
    secantValid = false;
    secantPush = 0;
    secantLevel = 0;
    below = {};
    above = {};
    chosenGainDb = 0;
    chosenCeilingDb = 0;
    chosenMiss = kInf;
    chosenLufs = kNaN;
    chosenSourceGated = kNaN;
    chosenLimiterMean = 0;
    chosenTruePeak = 0;
    landedLufs = kNaN;
    lastSourceGated = kNaN;
    chosen = false;
    overCeilingKept = false;
    overBudgetKept = false;
    reRender = false;
    pendingKind = plainStep;
    skipFirstAdjust = landing.skipFirstAdjust;
    peakReferenceTaken = false;
    wallFound = false;
    wallSlope = kNaN;
    // False for an infinite budget, which switches off each budget step in decide.
    budgetApplies = landing.limiterBudgetDb < kInf;
    overshoot = landing.curveA > 0 && std::isfinite(landing.curveA);
    rebalanceEnabled = landing.planned
                       && (std::isfinite(landing.machineGlueDb) || std::isfinite(landing.machineSaturationDb)
                           || std::isfinite(landing.machineNeedlesDb));
    rebalanceStopped = false;
    balance = {};
    outcome = {};
    work = 0;
    passReadings_ = nullptr;
    passGated_ = {};

    const double aimed = landing.ceilingDbTp - landing.ceilingMarginDb;
    const double chainCeiling =
        std::isfinite(chainParams.limiter.ceilingDbTp) ? chainParams.limiter.ceilingDbTp : landing.ceilingDbTp;
    // The lower ceiling wins: a ceiling of -1 with a margin of 0.2 aims at -1.2, and a chain
    // limiter set to -0.5 does not raise it.
    double ceiling = std::min(aimed, chainCeiling);
    if (std::isnan(ceiling))
        ceiling = aimed;
    // Without a finite targetOverReferenceDb the first gain comes from the target alone: -14 LUFS
    // gives 4 dB.
    nextGainDb = clampTo(std::isfinite(landing.targetOverReferenceDb) ? landing.targetOverReferenceDb
                                                                      : landing.targetLufs + 18,
                         -60, 60);
    nextCeilingDb = clampTo(ceiling, -60, 60);
}

void LandingDecision::beginPassRecord()
{
    if (passCount >= kRecords)
        return;
    SolvePassRecord& record = records[static_cast<std::size_t>(passCount)];
    record = SolvePassRecord{};
    record.gainDb = nextGainDb;
    record.ceilingAimDb = nextCeilingDb;
    // The order matters: a replay keeps its kind even if the clipper's reference was never taken,
    // and skipFirstAdjust prevents the peakReference label.
    if (reRender)
        record.kind = replay;
    else if (skipFirstAdjust)
        record.kind = pendingKind;
    else if (params.limiter.peakClip && !peakReferenceTaken)
        record.kind = peakReference;
    else
        record.kind = pendingKind;
    // From here until the next call, the running pass is records[passCount - 1], and its position
    // counted from 1 is passCount.
    ++passCount;
}

// The status and state are set before ended() is called, so an override can read them. The return
// value is what decide hands back.
int LandingDecision::failWith(std::int32_t code)
{
    outcome.status = code;
    outcome.ceilingBinding = false;
    state = stopped;
    ended();
    return solveEnded;
}

// Makes the last pass the held result. The chosen fields are shared by all three kinds, so they
// describe whichever pass was kept last; decide keeps the order by holding an over-ceiling pass
// only while nothing better is held, and an over-budget one only while none is chosen. afterKeep
// runs last and sees the updated fields.
void LandingDecision::keep(Held held, double miss)
{
    const SolvePassRecord& record = records[static_cast<std::size_t>(passCount - 1)];
    keepCandidate();
    switch (held) {
    case Held::chosen: chosen = true; break;
    case Held::overBudget: overBudgetKept = true; break;
    case Held::overCeiling: overCeilingKept = true; break;
    }
    chosenMiss = miss;
    chosenPassCount = passCount;
    chosenGainDb = record.gainDb;
    chosenCeilingDb = record.ceilingAimDb;
    chosenLufs = landedLufs;
    chosenSourceGated = lastSourceGated;
    chosenTruePeak = record.truePeakDb;
    chosenLimiterMean = passReadings_ != nullptr ? passReadings_->limiterReduction.mean : 0.0;
    afterKeep();
}

// Detects that more limiting hardly brings more loudness. It compares the pass with the earlier
// one whose P95 reduction is nearest but at least limiterSlopeSpacingDb away. If reduction went
// from 2 to 3 dB and loudness from -12.0 to -11.9, the slope is 0.1, a wall when limiterSlopeBelow
// is 0.2.
void LandingDecision::wallTest(const SolvePassRecord& record)
{
    int found = -1;
    double foundDistance = 0;
    double foundD = 0;
    // Passes before segmentStart ran with other device parameters, so a slope across that border
    // would mix two effects. The upper end leaves out the pass being tested.
    for (int i = segmentStart; i < passCount - 1; ++i) {
        const SolvePassRecord& other = records[static_cast<std::size_t>(i)];
        if (other.kind == peakReference)
            continue;
        const double d = record.limiterP95Db - other.limiterP95Db;
        // The spacing, which landingSettingsFit requires to be above zero, also keeps the later
        // division by foundD away from zero. The negated comparison drops a true peak that is NaN.
        if (!std::isfinite(d) || std::fabs(d) < settings.limiterSlopeSpacingDb
            || !(other.truePeakDb <= settings.ceilingDbTp) || !std::isfinite(other.integratedLufs))
            continue;
        // The push and the limiter's reading must have moved together.
        if (!((pushOf(record) - pushOf(other)) * d > 0))
            continue;
        if (found < 0 || std::fabs(d) < foundDistance) {
            found = i;
            foundDistance = std::fabs(d);
            foundD = d;
        }
    }
    if (found < 0)
        return;
    const double slope = (record.integratedLufs - records[static_cast<std::size_t>(found)].integratedLufs) / foundD;
    if (slope > 0 && settings.limiterSlopeBelow > slope) {
        wallFound = true;
        wallSlope = slope;
    }
}

// Forgets the held pass and the brackets, since they belong to the old parameters, but leaves the
// records and passCount alone. After three passes segmentStart is 3, the index the next record
// will take.
void LandingDecision::resetSegment()
{
    wallFound = false;
    below = {};
    above = {};
    overCeilingKept = false;
    overBudgetKept = false;
    chosen = false;
    chosenMiss = kInf;
    chosenPassCount = 0;
    budgetExcess.fill(kNaN);
    pivotPush = kNaN;
    halvings = 0;
    segmentStart = passCount;
}

int LandingDecision::restart(bool measured, double correctionDb)
{
    double excess = kNaN;
    // Must come before resetSegment, which wipes the stored excesses; restartGains still needs
    // this one.
    if (budgetApplies)
        excess = recordBudgetExcess(records[static_cast<std::size_t>(passCount - 1)]).second;
    resetSegment();
    restartGains(measured, excess, correctionDb);
    state = startPass;
    return 0;
}

// Steps run in order and most return early, so a later step sees only passes that the earlier ones
// let through. Every path that asks for another pass sets state to startPass.
int LandingDecision::decide(const DecisionPass& pass)
{
    if (pass.readings == nullptr || passCount < 1)
        return failWith(static_cast<std::int32_t>(SolveStatus::passFailed));
    const PassReadings& r = *pass.readings;
    passReadings_ = pass.readings;
    passGated_ = pass.gated;
    SolvePassRecord& record = records[static_cast<std::size_t>(passCount - 1)];
    const double ceiling = settings.ceilingDbTp;
    const double target = settings.targetLufs;

    // 1. The landed loudness: on the source's gate, the louder of the two readings.
    double landed = r.integratedLufs;
    if (gateUsable && std::isfinite(pass.sourceGatedLufs) && std::isfinite(r.integratedLufs))
        landed = std::max(r.integratedLufs, pass.sourceGatedLufs);
    landedLufs = landed;
    lastSourceGated = pass.sourceGatedLufs;

    // 2. The pass record.
    record.integratedLufs = r.integratedLufs;
    record.truePeakDb = r.truePeakDbTp;
    record.reading2 = r.plrDb;
    record.limiterMaxDb = r.limiterReduction.max;
    record.reading3 = r.loudnessRangeLu;
    // A NaN here makes wallTest pass over this record, because the difference is then not finite.
    record.limiterP95Db = pass.gated.head.valid != 0 ? pass.gated.head.p95 : kNaN;
    if (r.truePeakDbTp > ceiling)
        record.flags |= 1;

    // 3. The end-of-pass report.
    if (progressStopped() || !reportPassEnd(record))
        return failWith(static_cast<std::int32_t>(SolveStatus::cancelled));

    // 4. A replay must reproduce the chosen pass exactly.
    if (reRender) {
        // Exact equality is intended, and a NaN loudness fails it too. The ceiling is demanded
        // only of a chosen pass, because a pass held for being over the ceiling would otherwise
        // never be confirmed.
        const SolvePassRecord& kept = records[static_cast<std::size_t>(std::max(chosenPassCount - 1, 0))];
        if (chosenPassCount < 1 || !(record.integratedLufs == kept.integratedLufs)
            || !(record.truePeakDb == kept.truePeakDb) || (chosen && !(record.truePeakDb <= ceiling)))
            return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        // The budget is not evaluated again on this path, so the flag and the excess are carried
        // over from the kept pass to the replay's own slot.
        record.flags = static_cast<std::uint8_t>((record.flags & ~2u) | (kept.flags & 2u));
        budgetExcess[static_cast<std::size_t>(passCount)] = budgetExcess[static_cast<std::size_t>(chosenPassCount)];
        reRender = false;
        chosenPassCount = passCount;
        return finish();
    }

    // 5. A silent output gives nothing to land.
    const bool measured = r.valid != 0 && std::isfinite(r.integratedLufs);
    // An unmeasured pass with a higher sample peak goes on, with an infinite miss, and can be
    // followed by another gain.
    if (!measured && r.samplePeakDbFs <= -180)
        return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));

    const auto referenceReady = [&] {
        return params.limiter.peakClip && std::isfinite(params.peakClipCutDb) && std::isfinite(params.peakClipPeakDb)
               && std::isfinite(r.limiterInputPeakDb) && r.limiterInputPeakDb > -180;
    };

    // 6. The peak clipper's reference.
    if (!peakReferenceTaken && referenceReady()) {
        peakReferenceTaken = true;
        // The pass's gain is taken out so the reference does not depend on it: a limiter input
        // peak of 3 dB at a gain of 5 dB is stored as -2.
        params.peakClipPeakDb = r.limiterInputPeakDb - record.gainDb;
        // The reference pass is not a candidate for the result, so at least one more pass must be
        // available.
        if (passCount >= passLimit())
            return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        if (rebalanceEnabled && !rebalanceStopped && measured) {
            double correction = 0;
            if (rebalance(record, r, landed, true, correction))
                return restart(measured, correction);
        }
        if (budgetApplies && settings.maxMode && measured)
            recordBudgetExcess(record);
        nextGains(measured);
        state = startPass;
        return 0;
    }

    // 7. Device rebalancing.
    if (rebalanceEnabled && !rebalanceStopped) {
        if (measured) {
            double correction = 0;
            if (rebalance(record, r, landed, false, correction)) {
                // The output was rendered before the devices moved, so without another pass
                // nothing matches the new parameters.
                if (passCount >= passLimit())
                    return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
                return restart(measured, correction);
            }
            // While stillMoving holds, this pass is still judged below and rebalance is asked
            // again after the next one. Once stopped, it stays stopped for this landing.
            if (!balance.stillMoving)
                rebalanceStopped = true;
        } else {
            rebalanceStopped = true;
        }
    }
    if (rebalanceEnabled && rebalanceStopped && balance.remeasureReference && measured && referenceReady()) {
        // Cleared first, so that the reference is taken again once per request.
        balance.remeasureReference = false;
        params.peakClipPeakDb = r.limiterInputPeakDb - record.gainDb;
        if (passCount >= passLimit())
            return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        return restart(measured, 0);
    }

    // 8. The steer hook.
    if (steer != nullptr && measured && steer(steerUser, params)) {
        double excess = kNaN;
        if (budgetApplies)
            excess = recordBudgetExcess(record).second;
        resetSegment();
        if (passCount >= passLimit())
            return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        if (decideHook != nullptr) {
            bool accept = false;
            double push = kNaN;
            // The segment was just reset, so the hook gets a count of zero. Push starts as NaN: a
            // hook that goes on without setting it ends the landing.
            const bool go = decideHook(decideUser, records.data() + segmentStart, 0, false, accept, push, ceiling,
                                       record.truePeakDb);
            if (!go || !std::isfinite(push))
                return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
            // The ceiling has to be set first, because push is the gain above it: a ceiling of
            // -1.2 and a push of 6 give a gain of 4.8 dB.
            nextCeilingDb = nextLimiterCeiling();
            nextGainDb = clampTo(nextCeilingDb + push, -60, 60);
            pendingKind = plainStep;
        } else {
            restartGains(measured, excess, 0);
        }
        state = startPass;
        return 0;
    }

    // 9. The decide hook judges instead of the solver's own search.
    if (decideHook != nullptr)
        return askDecideHook(measured);

    // 10. The solver's own choice.
    const double miss = measured ? std::fabs(landed - target) : kInf;
    // False when the true peak is NaN, so an unmeasured peak cannot count as within the ceiling.
    const bool within = ceiling >= record.truePeakDb;
    bool overBudget = false;
    if (budgetApplies && measured) {
        const double excess = recordBudgetExcess(record).second;
        if (excess > 0) {
            overBudget = true;
            // Among over-budget passes the one with the smallest push is held, as a fallback until
            // a pass within the budget turns up.
            if (!chosen && within && (!overBudgetKept || pushOf(record) < chosenGainDb - chosenCeilingDb))
                keep(Held::overBudget, miss);
        }
    }
    const bool eligible = !overBudget && measured && within;
    // Only a pass that is too quiet by more than the tolerance can show a wall; one near the
    // target needs no such explanation.
    if (eligible && landed < target - settings.toleranceLu && settings.limiterSlopeBelow > 0 && !settings.maxMode)
        wallTest(record);
    if (measured && !within && !chosen && !overBudgetKept) {
        // Among passes over the ceiling the lowest true peak wins, and an equal peak is settled by
        // the smaller miss.
        if (!overCeilingKept || record.truePeakDb < chosenTruePeak
            || (record.truePeakDb == chosenTruePeak && chosenMiss > miss))
            keep(Held::overCeiling, miss);
    }
    if (eligible) {
        // On the same side of the target the pass nearer to it wins; across the target the smaller
        // miss does. With a target of -14, a pass at -13.8 replaces one at -14.3.
        bool better = false;
        const double c = chosenLufs;
        if (!chosen)
            better = true;
        else if (landed <= target && c <= target)
            better = landed > c;
        else if (landed >= target && c >= target)
            better = landed < c;
        else
            better = chosenMiss > miss;
        const bool tie = chosen && miss == chosenMiss && landed == c;
        // At a wall the current pass is kept even if it is no better, since the landing finishes
        // with it. A full tie goes to the pass with less mean limiter reduction.
        if (better || wallFound || (tie && chosenLimiterMean > r.limiterReduction.mean))
            keep(Held::chosen, miss);

        // Each bracket holds the pass closest to the target on its side; a pass exactly on target
        // counts as below.
        if (landed > target) {
            if (!above.present || landed < above.lufs)
                above = {true, landed, record.gainDb, record.ceilingAimDb};
        } else if (!below.present || landed > below.lufs) {
            below = {true, landed, record.gainDb, record.ceilingAimDb};
        }
    }
    const bool solved = eligible && settings.toleranceLu >= miss;

    // 11. Stop or go on.
    if (wallFound || solved || passCount >= passLimit() || (budgetApplies && budgetStopReached()))
        return finish();
    const bool held = chosen || overBudgetKept || overCeilingKept;
    // With a limit of 8, pass 5 held and no keep buffer, pass 8 is spent repeating pass 5, because
    // the output now holds pass 7. If the held pass is the latest or the buffer has it, no replay
    // is needed.
    if (held && passCount == passLimit() - 1) {
        if (chosenPassCount == passCount || keepBufferHolds())
            return finish();
        // The last pass is kept for rendering the chosen pass again.
        nextGainDb = chosenGainDb;
        nextCeilingDb = chosenCeilingDb;
        // Makes the next decide call take the replay branch, which checks the result and does not
        // search on.
        reRender = true;
        pendingKind = replay;
        state = startPass;
        return 0;
    }
    nextGains(measured);
    state = startPass;
    return 0;
}

} // namespace korvane::mastering
