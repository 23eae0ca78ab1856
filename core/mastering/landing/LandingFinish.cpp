/*
 * Turns the latest pass into either one more pass or the end of the solve. askDecideHook needs at
 * least one recorded pass; it queues a step the hook asks for, or goes on to finish. finish builds
 * a result from the chosen or kept pass and then makes sure that pass's audio is what gets
 * delivered. Both hand over work through nextGainDb, nextCeilingDb, pendingKind and state.
 */
#include "core/mastering/landing/LandingDecision.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

} // namespace

int LandingDecision::askDecideHook(bool measured)
{
    const SolvePassRecord& record = records[static_cast<std::size_t>(passCount - 1)];
    const double ceiling = settings.ceilingDbTp;
    // A NaN true peak compares false here, so such a pass cannot be accepted below.
    const bool within = ceiling >= record.truePeakDb;
    bool go = false;
    double push = kNaN;
    if (measured) {
        bool accept = false;
        go = decideHook(decideUser, records.data() + segmentStart, passCount - segmentStart, within, accept, push,
                        ceiling, record.truePeakDb);
        if (within && accept)
            keep(Held::chosen, 0);
    }
    // With a chosen pass and no keep buffer, the last pass stays free for rendering it again.
    const std::int32_t room = (chosen && !keepBufferHolds()) ? passLimit() - 1 : passLimit();
    // push starts as NaN, so a hook that asks to go on without giving a finite push ends in
    // finish(). With a limit of 4, a chosen pass and no keep buffer, room is 3 and pass 4 stays
    // unspent.
    if (go && std::isfinite(push) && passCount < room) {
        nextCeilingDb = nextLimiterCeiling();
        nextGainDb = clampTo(nextCeilingDb + push, -60, 60);
        pendingKind = plainStep;
        state = startPass;
        return 0;
    }
    return finish();
}

// True when the chosen pass is too quiet but sits less than one resolution step under the
// over-budget pass with the smallest push. With that push at 6 and a resolution of 0.25, a chosen
// push from 5.75 up to just under 6 qualifies.
bool LandingDecision::budgetStopReached() const
{
    const int a = overBudgetWithSmallestPush(true);
    if (!chosen || above.present || a < 0)
        return false;
    const double pushA = pushOf(records[static_cast<std::size_t>(a)]);
    const double pushChosen = chosenGainDb - chosenCeilingDb;
    return chosenLufs < settings.targetLufs - settings.toleranceLu && pushChosen < pushA
           && pushChosen >= pushA - settings.budgetResolutionDb;
}

int LandingDecision::finish()
{
    if (!chosen && !overBudgetKept && !overCeilingKept)
        return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));

    LandingOutcome result{};
    if (chosen) {
        result.status = static_cast<std::int32_t>(settings.toleranceLu >= chosenMiss ? SolveStatus::converged
                                                                                    : SolveStatus::passesOut);
        // The bracket counts as closed when both sides ran at the same ceiling and their gains
        // differ by at most 0.001 dB; gains at different ceilings would not be comparable.
        if (result.status == static_cast<std::int32_t>(SolveStatus::passesOut) && below.present && above.present
            && below.ceilingDb == above.ceilingDb && std::fabs(above.gainDb - below.gainDb) <= 0.001) {
            result.status = static_cast<std::int32_t>(SolveStatus::between);
            result.belowLufs = below.lufs;
            result.aboveLufs = above.lufs;
            result.belowGainDb = below.gainDb;
            result.aboveGainDb = above.gainDb;
        }
    } else {
        result.status = static_cast<std::int32_t>(SolveStatus::constraint);
        if (overBudgetKept) {
            result.constraint = static_cast<std::int32_t>(LandingConstraint::limiterBudget);
            result.constraintDetail = 2;
        } else {
            result.constraint = static_cast<std::int32_t>(LandingConstraint::truePeak);
            result.constraintDetail = 1;
            result.ceilingBinding = true;
        }
    }

    // A chosen pass just under the gentlest over-budget pass sits at the budget.
    if (budgetApplies && chosen && result.status != static_cast<std::int32_t>(SolveStatus::converged)
        && chosenLufs < settings.targetLufs && budgetStopReached()) {
        result.status = static_cast<std::int32_t>(SolveStatus::constraint);
        result.constraint = static_cast<std::int32_t>(LandingConstraint::limiterBudget);
        result.constraintDetail = 2;
    }

    // This comes last among the status rules, so a wall replaces whatever was set above, converged
    // included.
    if (wallFound) {
        result.status = static_cast<std::int32_t>(SolveStatus::constraint);
        result.constraint = static_cast<std::int32_t>(LandingConstraint::unnamed);
        result.constraintDetail = 0;
        result.wall = true;
        result.wallSlope = wallSlope;
        result.wallP95Db = records[static_cast<std::size_t>(std::max(chosenPassCount - 1, 0))].limiterP95Db;
    }

    // The chosen pass's audio must be in the output.
    if (chosenPassCount != passCount) {
        if (keepBufferHolds()) {
            restoreKept();
        } else if (passCount < passLimit()) {
            // Without a kept copy the chosen settings are rendered again. The result built so far
            // is dropped, because outcome is written further down.
            nextGainDb = chosenGainDb;
            nextCeilingDb = chosenCeilingDb;
            reRender = true;
            pendingKind = replay;
            state = startPass;
            return 0;
        } else {
            return failWith(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        }
    }

    outcome = result;
    // state is set before beginDelivery, and a false return from it ends the landing as cancelled.
    state = verifyStart;
    if (!beginDelivery())
        return failWith(static_cast<std::int32_t>(SolveStatus::cancelled));
    concluded();
    return 0;
}

} // namespace korvane::mastering
