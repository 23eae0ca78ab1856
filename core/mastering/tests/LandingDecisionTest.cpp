/*
 * Drives the landing's search for gain and limiter ceiling with made-up measurements, so no audio
 * is rendered. A landing is started with begin(), and each runPass() opens a record and hands
 * readings to decide(), which either sets the next gain and ceiling or ends the search.
 * CountingLanding answers the audio-side callbacks and counts them, while LimiterModel closes the
 * loop by making readings depend on the chosen gains. Some tests instead set the search state by
 * hand and call a single step. In this code push means gain minus ceiling, the amount driven into
 * the limiter.
 */
#include "core/mastering/landing/LandingDecision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::mastering {
namespace {

// Stands for "not given" or "not measured"; the helpers test for it with isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A landing whose audio side is counted, not rendered. */
struct CountingLanding : LandingDecision {
    // The answer of keepBufferHolds(). When true, a chosen pass can be restored from the buffer;
    // when false, it has to be rendered again as a replay.
    bool keepRoom = false;
    // Makes reportPassEnd() return false, which ends the landing as cancelled.
    bool stopAtReport = false;
    int keeps = 0;
    int restores = 0;
    int conclusions = 0;
    int ends = 0;

    bool reportPassEnd(const SolvePassRecord&) override { return !stopAtReport; }
    void keepCandidate() override { ++keeps; }
    bool keepBufferHolds() const override { return keepRoom; }
    void restoreKept() override { ++restores; }
    void concluded() override { ++conclusions; }
    void ended() override { ++ends; }
};

/** What a synthetic pass measured. */
struct Pass {
    double lufs = -14;
    double truePeak = -1.5;
    /** The gated limiter reduction (its mean, P95 and maximum); NaN: not measured. */
    double limiterDb = kNaN;
    double sourceGated = kNaN;
};

// With a margin of zero the target ceiling is exactly -1 dBTP, so the tests can compare against -1
// directly.
session::detail::LandingSettings landingAt(double target, std::uint32_t passes = 12)
{
    session::detail::LandingSettings s;
    s.targetLufs = target;
    s.ceilingDbTp = -1;
    s.ceilingMarginDb = 0;
    s.passes = passes;
    return s;
}

void begin(CountingLanding& landing, const session::detail::LandingSettings& settings)
{
    landing.beginDecision(settings, MasteringChainParams{});
    // Puts the search straight at the point where a pass may run, with no audio step in between.
    landing.state = LandingDecision::startPass;
}

/** Runs one pass with the landing's next gains (or the given ones) and decides it. */
int runPass(CountingLanding& landing, const Pass& pass, double gainDb = kNaN, double ceilingDb = kNaN)
{
    // A gain or ceiling left as NaN keeps what the last decision asked for, so repeated calls
    // follow the search. A finite value overrides it before the record is opened.
    if (std::isfinite(gainDb))
        landing.nextGainDb = gainDb;
    if (std::isfinite(ceilingDb))
        landing.nextCeilingDb = ceilingDb;
    landing.beginPassRecord();
    PassReadings readings;
    readings.integratedLufs = pass.lufs;
    readings.truePeakDbTp = pass.truePeak;
    readings.samplePeakDbFs = pass.truePeak;
    readings.plrDb = pass.truePeak - pass.lufs;
    readings.valid = 1;
    DecisionPass decision;
    // The decision holds a pointer to the local readings, so the limiter values written to them
    // further down are seen too. The pointer is good only for this call.
    decision.readings = &readings;
    decision.sourceGatedLufs = pass.sourceGated;
    if (std::isfinite(pass.limiterDb)) {
        decision.gated.head.valid = 1;
        decision.gated.head.mean = pass.limiterDb;
        decision.gated.head.p95 = pass.limiterDb;
        decision.gated.head.max = pass.limiterDb;
        readings.limiterReduction.max = pass.limiterDb;
        readings.limiterReduction.mean = pass.limiterDb;
    }
    return landing.decide(decision);
}

/** A limiter-like source: loudness follows the gain one for one until the peak meets the
    limiter ceiling; beyond it each dB of push gains only `1 - ratio` dB. */
struct LimiterModel {
    double loudness = -30;
    double peak = -12;
    double ratio = 0.7;

    // With the defaults, a gain of 16 and a ceiling of -1, the peak would reach 4, which is 5 dB
    // over. Loudness is then -30 + 16 - 0.7 * 5 = -17.5 and the reduction 4 dB.
    Pass at(double gainDb, double ceilingDb) const
    {
        const double pre = peak + gainDb;
        const double over = std::max(0.0, pre - ceilingDb);
        Pass p;
        p.lufs = loudness + gainDb - ratio * over;
        // The limited peak lands 0.03 dB above the limiter ceiling. A limiter ceiling equal to the
        // target would thus break it, and the search has to go lower.
        p.truePeak = std::min(pre, ceilingDb + 0.03);
        p.limiterDb = over * 0.8;
        return p;
    }
};

TEST(LandingDecision, LandsALimitedSourceWithinToleranceUnderTheCeiling)
{
    struct Case {
        double loudness, peak, ratio, target;
    };
    // The first two sources must be pushed into the limiter. The last two need plain gain only: 26
    // dB lifts the third one's peak to just -4, and the fourth is turned down.
    const Case cases[] = {{-30, -12, 0.7, -14}, {-20, -1, 0.5, -10}, {-40, -30, 0.5, -14}, {-9, 0, 0.8, -16}};
    for (const Case& c : cases) {
        CountingLanding landing;
        begin(landing, landingAt(c.target));
        const LimiterModel model{c.loudness, c.peak, c.ratio};
        // The pass limit keeps a search that never settles from looping forever.
        while (landing.state == LandingDecision::startPass && landing.passCount < 12)
            runPass(landing, model.at(landing.nextGainDb, landing.nextCeilingDb));
        SCOPED_TRACE(c.target);
        EXPECT_EQ(landing.state, LandingDecision::verifyStart);
        EXPECT_EQ(landing.outcome.status, code(SolveStatus::converged));
        EXPECT_LE(std::fabs(landing.chosenLufs - c.target), 0.1);
        EXPECT_LE(landing.chosenTruePeak, -1.0);
        // The pass that met the target is the last one run, so no replay was spent on it.
        EXPECT_EQ(landing.chosenPassCount, landing.passCount);
        EXPECT_EQ(landing.conclusions, 1);
        EXPECT_LE(landing.passCount, 5);
    }
}

TEST(LandingDecision, NextCeilingFollowsTheOvershootAndStaysUnderTheTarget)
{
    CountingLanding landing;
    begin(landing, landingAt(-14));
    // 1 dB over the ceiling: at least 1.05 dB lower, although the loudness is short.
    runPass(landing, Pass{-20, 0.0}, 0, -1);
    EXPECT_LE(landing.nextCeilingDb, -1 - 1.05);
    // Far below the ceiling: the limiter ceiling rises, but never above the target ceiling.
    CountingLanding quiet;
    begin(quiet, landingAt(-14));
    // The peak has 11 dB of room, yet the ceiling rises only from -6 to the target of -1.
    runPass(quiet, Pass{-14.5, -12.0}, 0, -6);
    EXPECT_EQ(quiet.nextCeilingDb, -1.0);
}

TEST(LandingDecision, SecantSlopeIsIgnoredAboveOnePointTwoAndFloorsAtOneHundredth)
{
    struct Case {
        // The slope of landed level against push between the two passes, both taken relative to
        // the ceiling.
        double slope;
        // The current push is 10 + 1 = 11 and the result is push plus step plus ceiling. A slope
        // of 0.5 turns the 6 LU gap into a step of 12. A slope of 1.5 is ignored, so the step is
        // 6. With 0.001 the floored slope would ask for 600, and the step is held at 24.
        double gain;
    };
    // Last pass: gain 10, ceiling -1, true peak -1.05 (so the ceiling stays), landed -20; the gap is 6 LU.
    const Case cases[] = {{1.5, 10 + 1 + 6 - 1}, {0.001, 10 + 1 + 24 - 1}, {0.5, 10 + 1 + 12 - 1}};
    for (const Case& c : cases) {
        CountingLanding landing;
        begin(landing, landingAt(-14));
        landing.nextGainDb = 10;
        landing.nextCeilingDb = -1;
        // Calling nextGains() directly skips decide(), so the peak, the landed level and the
        // previous secant point are filled in by hand.
        landing.beginPassRecord();
        landing.records[0].truePeakDb = -1.05;
        landing.landedLufs = -20;
        landing.secantValid = true;
        landing.secantPush = 10;
        // The pushes are 10 and 11, so the difference in level between the points is the slope
        // itself.
        landing.secantLevel = (-20 + 1) - c.slope;
        landing.nextGains(true);
        EXPECT_NEAR(landing.nextGainDb, c.gain, 1e-9) << c.slope;
    }
}

TEST(LandingDecision, BracketsHoldTheNextPushInside)
{
    CountingLanding landing;
    begin(landing, landingAt(-14));
    // Gains of 5.0 and 5.2 at a ceiling of -1 are pushes of 6 and 6.2, one landing below the
    // target and one above. The peak of -1.05 keeps the ceiling where it is.
    runPass(landing, Pass{-14.6, -1.05}, 5.0, -1);
    runPass(landing, Pass{-13.4, -1.05}, 5.2, -1);
    ASSERT_TRUE(landing.below.present && landing.above.present);
    // A steep secant (slope 1.2 would push far past the above pass) is held inside.
    for (double level : {-13.0, -16.0}) {
        runPass(landing, Pass{level, -1.05}, 5.1, -1);
        const double push = landing.nextGainDb - landing.nextCeilingDb;
        // The brackets store gains, so adding 1 turns them into pushes at the ceiling of -1. The
        // next push must stay 0.001 dB inside each end, with 1e-12 allowed for rounding.
        EXPECT_GE(push, landing.below.gainDb + 1 + 0.001 - 1e-12);
        EXPECT_LE(push, landing.above.gainDb + 1 - 0.001 + 1e-12);
        EXPECT_EQ(landing.pendingKind, bracketedStep);
    }
}

TEST(LandingDecision, ChoosesTheNearerSideAndTheLouderOrQuieterOnOneSide)
{
    struct Case {
        double first, second, kept;
    };
    // On opposite sides the smaller miss wins: -13.8 misses by 0.2 and -14.3 by 0.3, in either
    // order. With both below the louder one is kept, and with both above the quieter one.
    const Case cases[] = {{-14.3, -13.8, -13.8}, {-14.4, -14.2, -14.2}, {-13.7, -13.9, -13.9}, {-13.8, -14.3, -13.8}};
    for (const Case& c : cases) {
        CountingLanding landing;
        begin(landing, landingAt(-14));
        runPass(landing, Pass{c.first, -1.5});
        runPass(landing, Pass{c.second, -1.5});
        EXPECT_EQ(landing.chosenLufs, c.kept) << c.first << " " << c.second;
    }
}

TEST(LandingDecision, SourceGateLandsOnTheLouderReadingAndTheRecordKeepsTheOwnGate)
{
    CountingLanding landing;
    begin(landing, landingAt(-14));
    // With the source gate usable, the louder of -14.2 and -13.9 is the landed level. Its miss of
    // 0.1 converges, where the pass's own reading would miss by 0.2.
    landing.gateUsable = true;
    runPass(landing, Pass{-14.2, -1.5, kNaN, -13.9});
    EXPECT_EQ(landing.landedLufs, -13.9);
    EXPECT_EQ(landing.chosenLufs, -13.9);
    EXPECT_EQ(landing.records[0].integratedLufs, -14.2);
    EXPECT_EQ(landing.outcome.status, code(SolveStatus::converged));
}

TEST(LandingDecision, MissEqualToTheToleranceIsSolved)
{
    struct Case {
        double tolerance, landed;
    };
    // 0.25 and -14.25 are exact in binary, so that case tests true equality. The 0.1 cases are
    // subject to rounding on either side of the target.
    for (const Case& c : {Case{0.25, -14.25}, Case{0.1, -14.1}, Case{0.1, -13.9}}) {
        auto settings = landingAt(-14);
        settings.toleranceLu = c.tolerance;
        CountingLanding landing;
        begin(landing, settings);
        runPass(landing, Pass{c.landed, -1.5});
        EXPECT_EQ(landing.state, LandingDecision::verifyStart) << c.landed;
        EXPECT_EQ(landing.outcome.status, code(SolveStatus::converged)) << c.landed;
    }
}

/** A decide hook that accepts or pushes as told, and remembers what it saw. */
struct Judge {
    bool accept = false;
    double push = std::numeric_limits<double>::quiet_NaN();
    bool go = true;
    std::int32_t seen = -1;
    bool within = false;

    // Static, so that it fits a plain function pointer; the Judge itself travels through `user`.
    static bool hook(void* user, const SolvePassRecord*, std::int32_t count, bool withinCeiling, bool& accept,
                     double& push, double, double)
    {
        auto& j = *static_cast<Judge*>(user);
        j.seen = count;
        j.within = withinCeiling;
        accept = j.accept;
        push = j.push;
        return j.go;
    }
};

TEST(LandingDecision, TheDecideHookJudgesInsteadOfTheSearch)
{
    // Accepting a pass within the ceiling keeps it as solved, whatever its miss.
    Judge accepting{true, 2.0};
    CountingLanding landing;
    begin(landing, landingAt(-14));
    landing.decideHook = &Judge::hook;
    landing.decideUser = &accepting;
    runPass(landing, Pass{-15.0, -1.5});
    EXPECT_TRUE(accepting.within);
    // The accepted pass is 1 LU from the target, but acceptance makes it count as a miss of zero.
    EXPECT_EQ(landing.chosenMiss, 0.0);
    // The hook pushes on: the next pass runs at the next ceiling plus its push.
    EXPECT_EQ(landing.state, LandingDecision::startPass);
    EXPECT_EQ(landing.nextGainDb, landing.nextCeilingDb + 2.0);

    // Accept is ignored above the ceiling; a hook that stops with nothing held fails.
    Judge over{true, kNaN, false};
    CountingLanding refused;
    begin(refused, landingAt(-14));
    refused.decideHook = &Judge::hook;
    refused.decideUser = &over;
    // The loudness is exactly on target, so only the peak of -0.5 against the ceiling of -1 can
    // keep the pass from being chosen.
    runPass(refused, Pass{-14.0, -0.5});
    EXPECT_EQ(over.seen, 1);
    EXPECT_FALSE(over.within);
    EXPECT_FALSE(refused.chosen);
    EXPECT_EQ(refused.outcome.status, code(SolveStatus::unconfirmed));
    EXPECT_EQ(refused.state, LandingDecision::stopped);
}

TEST(LandingDecision, BracketsAThousandthApartEndBetween)
{
    struct Case {
        double gainApart;
        std::int32_t status;
    };
    for (const Case& c : {Case{0.001, 3}, Case{0.0011, 4}}) {
        CountingLanding landing;
        landing.keepRoom = true;
        // With a limit of 3 the search ends after its second pass in both cases, so the status
        // alone shows whether the bracket was narrow enough.
        begin(landing, landingAt(-14, 3));
        runPass(landing, Pass{-14.5, -1.5}, 0.0, -1);
        // Both passes miss by 0.5 LU, and on a tie the first stays chosen. As it is not the latest
        // one rendered, it has to be restored.
        runPass(landing, Pass{-13.5, -1.5}, c.gainApart, -1);
        EXPECT_EQ(landing.state, LandingDecision::verifyStart);
        EXPECT_EQ(landing.outcome.status, c.status) << c.gainApart;
        if (c.status == SolveStatus::between) {
            EXPECT_EQ(landing.outcome.belowLufs, -14.5);
            EXPECT_EQ(landing.outcome.aboveLufs, -13.5);
        }
        // The chosen first pass comes back from the keep buffer.
        EXPECT_EQ(landing.restores, 1);
    }
}

/** Passes 2..11 break the ceiling after a first pass was chosen. */
void runToEleven(CountingLanding& landing)
{
    // The peak of -0.5 rules out each later pass, so the first one, at a gain of 3, stays chosen
    // with one pass of the twelve left.
    begin(landing, landingAt(-14, 12));
    runPass(landing, Pass{-14.5, -1.5}, 3.0, -1);
    for (int i = 2; i <= 11; ++i)
        runPass(landing, Pass{-13.0, -0.5});
}

TEST(LandingDecision, LastPassReplaysTheChosenOneWithoutAKeepBuffer)
{
    CountingLanding landing;
    runToEleven(landing);
    EXPECT_EQ(landing.passCount, 11);
    ASSERT_EQ(landing.state, LandingDecision::startPass);
    EXPECT_TRUE(landing.reRender);
    // The last pass is not spent on searching: it returns to the gain of the chosen pass to render
    // it again.
    EXPECT_EQ(landing.nextGainDb, 3.0);
    runPass(landing, Pass{-14.5, -1.5});
    EXPECT_EQ(landing.records[11].kind, replay);
    EXPECT_EQ(landing.state, LandingDecision::verifyStart);
    EXPECT_EQ(landing.outcome.status, code(SolveStatus::passesOut));
    // The choice now refers to the replay, pass 12, stored at index 11 because records count from
    // zero.
    EXPECT_EQ(landing.chosenPassCount, 12);

    CountingLanding kept;
    // With room in the buffer the chosen pass is restored instead, and the twelfth pass is not
    // used.
    kept.keepRoom = true;
    runToEleven(kept);
    EXPECT_EQ(kept.state, LandingDecision::verifyStart);
    EXPECT_EQ(kept.passCount, 11);
    EXPECT_EQ(kept.restores, 1);
}

TEST(LandingDecision, AReplayOffByOneBitIsUnconfirmed)
{
    CountingLanding landing;
    runToEleven(landing);
    // The peak is one double step away from the original -1.5. A replay has to match exactly, not
    // merely within the tolerance.
    runPass(landing, Pass{-14.5, std::nextafter(-1.5, 0.0)});
    EXPECT_EQ(landing.state, LandingDecision::stopped);
    EXPECT_EQ(landing.outcome.status, code(SolveStatus::unconfirmed));
    EXPECT_EQ(landing.ends, 1);
}

TEST(LandingDecision, OnlyAnOverBudgetPassEndsAtTheBudget)
{
    auto settings = landingAt(-14, 1);
    settings.limiterBudgetDb = 3;
    CountingLanding landing;
    begin(landing, settings);
    // Loudness and peak are both fine, so the 4 dB of reduction against a budget of 3 is the only
    // obstacle. The pass is still kept, as there is no better one.
    runPass(landing, Pass{-14.0, -1.5, 4.0});
    EXPECT_EQ(landing.state, LandingDecision::verifyStart);
    EXPECT_EQ(landing.outcome.status, code(SolveStatus::constraint));
    EXPECT_EQ(landing.outcome.constraint, 2);
    EXPECT_EQ(landing.outcome.constraintDetail, 2);
    EXPECT_EQ(landing.records[0].flags & 2, 2);
}

TEST(LandingDecision, OnlyAnOverCeilingPassIsBindingOnTheCeiling)
{
    CountingLanding landing;
    begin(landing, landingAt(-14, 1));
    runPass(landing, Pass{-14.0, -0.5});
    EXPECT_EQ(landing.outcome.status, code(SolveStatus::constraint));
    EXPECT_EQ(landing.outcome.constraint, 1);
    EXPECT_TRUE(landing.outcome.ceilingBinding);
    // Bit 1 of the flags marks a pass over the ceiling, and bit 2, tested above, one over the
    // limiter budget.
    EXPECT_EQ(landing.records[0].flags & 1, 1);
}

TEST(LandingDecision, TheLimiterWallStopsAPlainLandingButNotAMaxOne)
{
    for (bool maxMode : {false, true}) {
        auto settings = landingAt(-14);
        settings.limiterSlopeBelow = 0.2;
        settings.maxMode = maxMode;
        CountingLanding landing;
        begin(landing, settings);
        runPass(landing, Pass{-16.0, -1.5, 1.0}, 0, -1);
        // Two dB more push gain only 0.1 LU, a slope of 0.05, below the limit of 0.2, while the
        // reduction grows from 1 to 3 dB.
        runPass(landing, Pass{-15.9, -1.5, 3.0}, 2, -1);
        // In max mode the same readings do not end the search.
        if (maxMode) {
            EXPECT_EQ(landing.state, LandingDecision::startPass);
            EXPECT_FALSE(landing.wallFound);
        } else {
            EXPECT_EQ(landing.state, LandingDecision::verifyStart);
            EXPECT_EQ(landing.outcome.status, code(SolveStatus::constraint));
            EXPECT_EQ(landing.outcome.constraint, 0);
            EXPECT_TRUE(landing.outcome.wall);
            EXPECT_NEAR(landing.outcome.wallSlope, 0.05, 1e-12);
            EXPECT_EQ(landing.outcome.wallP95Db, 3.0);
        }
    }
}

TEST(LandingDecision, SilenceAndAStopEndTheLanding)
{
    CountingLanding silent;
    begin(silent, landingAt(-14));
    silent.beginPassRecord();
    PassReadings nothing;
    nothing.valid = 0;
    DecisionPass pass;
    pass.readings = &nothing;
    // With invalid readings there is nothing to land on, so decide() returns 2, the value for an
    // ended landing.
    EXPECT_EQ(silent.decide(pass), 2);
    EXPECT_EQ(silent.outcome.status, code(SolveStatus::unconfirmed));

    CountingLanding stopped;
    stopped.stopAtReport = true;
    begin(stopped, landingAt(-14));
    // This pass was on target, yet the stop from the report takes precedence over convergence.
    EXPECT_EQ(runPass(stopped, Pass{-14.0, -1.5}), 2);
    EXPECT_EQ(stopped.outcome.status, code(SolveStatus::cancelled));
    EXPECT_EQ(stopped.state, LandingDecision::stopped);
}

TEST(LandingDecision, BudgetSearchHalvesTheOverSideAtMostEightTimes)
{
    struct Case {
        // How often the excess of the over-budget pass has already been halved before the call.
        std::int32_t halvings;
        // Where a straight line between the two excesses crosses zero. Seven halvings turn 512
        // into 4, so the push is 10 * 1 / (1 + 4) = 2. Eight give 2 and 10 / 3, and a ninth
        // changes nothing.
        double push;
    };
    // Within pass at push 0 (excess -1), over-budget pass at push 10 (excess 512).
    const Case cases[] = {{7, 10.0 / 5}, {8, 10.0 / 3}, {9, 10.0 / 3}};
    for (const Case& c : cases) {
        CountingLanding landing;
        auto settings = landingAt(-14);
        settings.limiterBudgetDb = 3;
        settings.maxMode = true;
        begin(landing, settings);
        landing.passCount = 2;
        landing.records[0] = SolvePassRecord{0, 0, -20, -1.5};
        landing.records[1] = SolvePassRecord{10, 0, -15, -1.5};
        // The excesses are indexed by pass number from 1, while the records start at 0, so entry 1
        // belongs to records[0].
        landing.budgetExcess[1] = -1;
        landing.budgetExcess[2] = 512;
        landing.pivotPush = 10;
        landing.halvings = c.halvings;
        // The loudness search asks for a push of 100, far too much to be the smaller of the two.
        EXPECT_NEAR(landing.budgetStepMax(100, 0), c.push, 1e-12) << c.halvings;
        EXPECT_EQ(landing.pendingKind, bracketedStep);
    }
}

TEST(LandingDecision, BudgetSearchRisesByTheRoomLeftUnderTheBudget)
{
    CountingLanding landing;
    auto settings = landingAt(-14);
    settings.limiterBudgetDb = 3;
    settings.maxMode = true;
    begin(landing, settings);
    landing.passCount = 1;
    landing.records[0] = SolvePassRecord{4, -1, -15, -1.5};
    landing.budgetExcess[1] = -1.5;
    // The recorded push is 4 + 1 = 5 and the room left is 1.5. The extra terms carry the step
    // slightly beyond that room, to about 6.91 in all.
    EXPECT_DOUBLE_EQ(landing.budgetStepUp(), 5 + 1.5 + std::log(2.0) / 2 + 0.0625);
    // The loudness search asking for less wins.
    EXPECT_EQ(landing.budgetStepMax(5.5, 0), 5.5);
}

} // namespace
} // namespace korvane::mastering

namespace korvane::mastering {
namespace {

/** A landing whose devices move once, asking for `correctionDb` back. */
struct RebalancingLanding : CountingLanding {
    int moves = 0;
    double correction = 1.5;

    bool rebalance(const SolvePassRecord&, const PassReadings&, double, bool, double& correctionDb) override
    {
        // The first call moves the devices; each later one refuses, which tells the landing to
        // stop rebalancing.
        if (moves++ > 0)
            return false;
        correctionDb = correction;
        return true;
    }
};

// Reports a change on the first call only, counted through `user`. Later calls write the same mix
// again but return false, so the search can proceed.
bool steerOnce(void* user, MasteringChainParams& params)
{
    auto& calls = *static_cast<int*>(user);
    params.compressorMix = 0.5;
    return calls++ == 0;
}

TEST(LandingDecision, AChainChangeRestartsTheSearchSegment)
{
    CountingLanding plain;
    begin(plain, landingAt(-14));
    runPass(plain, Pass{-15.0, -1.5});
    // The gain an unchanged chain would get next serves as the reference for both cases below.
    const double plainGain = plain.nextGainDb;

    // The steer hook changed the chain: the segment starts again from the next pass.
    int calls = 0;
    CountingLanding steered;
    begin(steered, landingAt(-14));
    steered.steer = &steerOnce;
    steered.steerUser = &calls;
    runPass(steered, Pass{-15.0, -1.5});
    EXPECT_EQ(steered.state, LandingDecision::startPass);
    // The first pass was measured through the old chain, so it can no longer be chosen or serve as
    // a secant point. Its reading still sets the next gain, which equals the reference.
    EXPECT_EQ(steered.segmentStart, 1);
    EXPECT_FALSE(steered.chosen);
    EXPECT_FALSE(steered.secantValid);
    EXPECT_EQ(steered.params.compressorMix, 0.5);
    EXPECT_EQ(steered.nextGainDb, plainGain);

    // Rebalanced devices: the next gain gives back the level change the move causes.
    auto settings = landingAt(-14);
    settings.planned = true;
    settings.machineGlueDb = 0.3;
    RebalancingLanding moved;
    begin(moved, settings);
    runPass(moved, Pass{-15.0, -1.5});
    EXPECT_EQ(moved.segmentStart, 1);
    // The correction of 1.5 dB is taken off the gain the search would have used.
    EXPECT_DOUBLE_EQ(moved.nextGainDb, plainGain - 1.5);
    // The second pass's refusal stops the rebalancing; the landing goes on by its own search.
    runPass(moved, Pass{-14.02, -1.5});
    EXPECT_TRUE(moved.rebalanceStopped);
    EXPECT_EQ(moved.outcome.status, code(SolveStatus::converged));
    EXPECT_EQ(moved.chosenPassCount, 2);
}

} // namespace
} // namespace korvane::mastering
