#pragma once

#include "core/mastering/landing/LandingSettings.h"
#include "core/mastering/landing/DeviceBalance.h"
#include "core/mastering/landing/LandingRecords.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/mastering/landing/PassStatistics.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace korvane::mastering {

/** Why a landing pass was run (`SolvePassRecord::kind`). */
enum PassKind : std::uint8_t {
    plainStep = 0,
    /** The first pass while the peak clipper still needs its reference. */
    peakReference = 1,
    budgetExtrapolation = 2,
    bracketedStep = 3,
    budgetResolution = 4,
    /** The chosen pass rendered again. */
    replay = 5,
};

/** A pass at or below the target (below) or above it (above): its loudness and gains. */
struct LandingBracket {
    bool present = false;
    double lufs = 0;
    double gainDb = 0;
    double ceilingDb = 0;
};

/** How the landing ended, as the finish classified it. */
struct LandingOutcome {
    std::int32_t status = static_cast<std::int32_t>(SolveStatus::runnerNotReady);
    std::int32_t constraint = 0;
    std::int32_t constraintDetail = 0;
    /** The result is a pass that broke the ceiling. */
    bool ceilingBinding = false;
    double belowLufs = 0;
    double aboveLufs = 0;
    double belowGainDb = 0;
    double aboveGainDb = 0;
    bool wall = false;
    double wallSlope = std::numeric_limits<double>::quiet_NaN();
    double wallP95Db = std::numeric_limits<double>::quiet_NaN();
};

/** What the decision step reads of the pass just run. */
struct DecisionPass {
    const PassReadings* readings = nullptr;
    /** The pass's limiter reduction in the windows where the limiter's input was active. */
    GatedSummary gated{};
    /** The pass's loudness on the source's gate, LUFS; NaN when not measured. */
    double sourceGatedLufs = std::numeric_limits<double>::quiet_NaN();
};

/** Steers the chain parameters before a pass; true when it changed them. */
using SteerHook = bool (*)(void* user, MasteringChainParams& params);

/** Judges the passes of the current search segment instead of the solver's own search: given
    the records, their count, whether the last pass is within the ceiling, the ceiling and the
    last true peak, it may set `accept` (keep the last pass) and `push` (the next pass's gain
    over its ceiling); true to go on. */
using DecideHook = bool (*)(void* user, const SolvePassRecord* records, std::int32_t count, bool withinCeiling,
                            bool& accept, double& push, double ceilingDbTp, double truePeakDbTp);

/** The landing's choices between passes: which pass to keep (within the ceiling, over the
    budget, over the ceiling), the limiter wall, the brackets, the next pre-limiter gain and
    limiter ceiling (a secant search on the push with a model of the limiter, clamped into the
    bracket, and a search along the limiter budget), the stop tests and the finish.

    It works over the pass records and the readings of each pass; what it needs of the audio
    and the result records (keeping a candidate, the keep buffer, progress, the end of a solve)
    it asks of the solver through the virtual members, which do nothing here. Never allocates. */
class LandingDecision {
public:
    static constexpr std::int32_t kRecords = 32;

    /** The solver's states; the decision moves it to `startPass`, `verifyStart` or `stopped`. */
    enum State : std::int32_t {
        idle = 0,
        scanInput = 1,
        sourceGate = 2,
        startPass = 3,
        runPass = 4,
        gatePass = 5,
        verifyStart = 6,
        verifyFeed = 7,
        verifyPeak = 8,
        verifyLoudness = 9,
        verifyCompare = 10,
        done = 11,
        stopped = 12,
    };

    virtual ~LandingDecision() = default;

    /** Sets the search up for a landing with `settings` and `params`: clears every choice and
        record, and picks the first pass's gain and ceiling aim. */
    void beginDecision(const session::detail::LandingSettings& landing, const MasteringChainParams& chainParams);

    /** Starts the record of the next pass with `nextGainDb`, `nextCeilingDb` and its kind, and
        counts it. */
    void beginPassRecord();

    /** After every complete pass: records it, keeps it or not, and either sets the next pass
        (state `startPass`), concludes (state `verifyStart`) or ends the landing (state
        `stopped`). A DecideAnswer: 0 while the solve goes on, 2 when it ended without a master. */
    int decide(const DecisionPass& pass);

    /** What `decide` answers. */
    enum DecideAnswer : int {
        solveGoesOn = 0,
        /** The landing ended without a master. */
        solveEnded = 2,
    };

    /** Ends the landing with `code` (9 cancelled, 10 unconfirmed, 6 a failed pass); 2. */
    int failWith(std::int32_t code);

    // The search between passes.

    /** Holds the pass's limiter reading against the budget: stores the excess at the pass's
        slot and marks the record when it is over. Answers (within the budget, excess). */
    std::pair<bool, double> recordBudgetExcess(SolvePassRecord& record);
    /** The limiter ceiling of the next pass, from the last pass's true peak and ceiling. */
    double nextLimiterCeiling() const;
    /** Sets the next pre-limiter gain and limiter ceiling from the pass just run. */
    void nextGains(bool measured);
    /** The next gains after the search segment was reset; `correctionDb` is the level change
        the devices' move is expected to cause. */
    void restartGains(bool measured, double excessDb, double correctionDb);
    /** The budget search of a max mode: the push that `proposedPush` may go to at most. */
    double budgetStepMax(double proposedPush, double step);
    /** The budget search outside the max modes. */
    double budgetStepPlain(double proposedPush, double step);
    /** A max mode with no pass over the budget yet: how far the push may rise. */
    double budgetStepUp() const;

    // Keeping and finishing.

    /** Lets the decide hook judge the passes; 0 go on, 2 ended. */
    int askDecideHook(bool measured);
    /** In budget mode: the chosen pass sits just under the gentlest over-budget pass. */
    bool budgetStopReached() const;
    /** Classifies the landing and puts the chosen pass's audio in place; 0 go on, 2 ended. */
    int finish();

    // What the solver provides; the defaults do nothing.

    /** The progress already asked to stop. */
    virtual bool progressStopped() const { return false; }
    /** Reports the end of a pass with its record; false to stop. */
    virtual bool reportPassEnd(const SolvePassRecord& /*record*/) { return true; }
    /** Copies the pass's readings and gains into the candidate and exchanges it with the chosen
        result. */
    virtual void keepCandidate() {}
    /** Follow-up of every keep: the kept pass's output into the keep buffer when it has room. */
    virtual void afterKeep() {}
    /** A keep buffer with room for the whole output exists. */
    virtual bool keepBufferHolds() const { return false; }
    /** Copies the keep buffer back into the output. */
    virtual void restoreKept() {}
    /** The chosen pass's audio is in place: the progress moves to its delivery; false to stop. */
    virtual bool beginDelivery() { return true; }
    /** The landing concluded (`outcome` is set); the verification follows. */
    virtual void concluded() {}
    /** The landing ended without a master with `outcome.status`. */
    virtual void ended() {}
    /** Moves work between the devices by their asked shares; true when it changed the chain,
        with the level change the move causes in `correctionDb`. */
    virtual bool rebalance(const SolvePassRecord& /*record*/, const PassReadings& /*readings*/, double /*landedLufs*/,
                           bool /*referencePass*/, double& /*correctionDb*/)
    {
        return false;
    }

    session::detail::LandingSettings settings{};
    MasteringChainParams params{};
    std::int32_t state = idle;
    std::int64_t work = 0;

    std::array<SolvePassRecord, kRecords> records{};
    /** Passes started in this solve. */
    std::int32_t passCount = 0;
    /** Passes run when the chosen pass was kept: its position counted from 1. */
    std::int32_t chosenPassCount = 0;
    std::int32_t segmentStart = 0;
    /** Budget excess per pass, the pass at position i (from 1) in slot i. */
    std::array<double, kRecords + 1> budgetExcess{};
    double pivotPush = std::numeric_limits<double>::quiet_NaN();
    std::int32_t halvings = 0;

    double nextGainDb = 0;
    double nextCeilingDb = 0;
    bool secantValid = false;
    double secantPush = 0;
    double secantLevel = 0;
    LandingBracket below{};
    LandingBracket above{};

    double chosenGainDb = 0;
    double chosenCeilingDb = 0;
    double chosenMiss = std::numeric_limits<double>::infinity();
    double chosenLufs = std::numeric_limits<double>::quiet_NaN();
    double chosenSourceGated = std::numeric_limits<double>::quiet_NaN();
    double chosenLimiterMean = 0;
    double chosenTruePeak = 0;
    /** The landed loudness of the last pass. */
    double landedLufs = std::numeric_limits<double>::quiet_NaN();
    double lastSourceGated = std::numeric_limits<double>::quiet_NaN();

    bool chosen = false;
    bool overCeilingKept = false;
    bool overBudgetKept = false;
    bool reRender = false;
    std::uint8_t pendingKind = plainStep;
    bool skipFirstAdjust = false;
    bool peakReferenceTaken = false;
    bool wallFound = false;
    double wallSlope = std::numeric_limits<double>::quiet_NaN();
    /** The limiter budget applies to this landing. */
    bool budgetApplies = false;
    /** The first step moves a further overshoot; cleared by the first use. */
    bool overshoot = false;
    /** Passes are also measured on the source's gate. */
    bool gateUsable = false;

    bool rebalanceEnabled = false;
    bool rebalanceStopped = false;
    DeviceBalance balance{};

    SteerHook steer = nullptr;
    void* steerUser = nullptr;
    DecideHook decideHook = nullptr;
    void* decideUser = nullptr;

    LandingOutcome outcome{};

protected:
    /** The readings of the pass being decided. */
    const PassReadings* passReadings_ = nullptr;
    GatedSummary passGated_{};

private:
    enum class Held { chosen, overBudget, overCeiling };

    std::int32_t passLimit() const;
    double pushOf(const SolvePassRecord& record) const { return record.gainDb - record.ceilingAimDb; }
    void keep(Held held, double miss);
    void wallTest(const SolvePassRecord& record);
    void resetSegment();
    int restart(bool measured, double correctionDb);
    int overBudgetWithSmallestPush(bool skipReference) const;
};

} // namespace korvane::mastering
