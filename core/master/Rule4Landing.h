#pragma once

#include "core/experiment/Rule4Rules.h"
#include "core/master/Rule4Probe.h"
#include "core/master/Rule4Walks.h"
#include "core/mastering/landing/LandingRecords.h"
#include "core/session/records/master/MasterCurve.h"

#include <array>
#include <cstdint>
#include <limits>

namespace korvane::session::detail {

struct LandedCopy;

/** One pass of a rule-4 limiter walk as its record keeps it. */
struct Rule4Row {
    double pushDb = 0;
    double preLimiterGainDb = 0;
    double loudnessLufs = 0;
    double truePeakDbTp = 0;
    double readingDb = 0;
    bool chosen = false;
};

/** What a rule-4 master did: its settings, the saturation probes and the walk's choice, the
    limiter walk's notes and rows, and how far it was held below its loudness ceiling. */
struct Rule4Record {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr std::int32_t kProbes = 128;
    static constexpr std::int32_t kRows = 32;

    /** The gain the source was brought up by before the walks, dB. */
    double startGainDb = kNaN;
    bool glue = false;

    // The saturation probes: drive, integrated loudness, peak level after the needle cut and
    // the probe's sample peak, dB.
    std::array<double, kProbes> driveDb{};
    std::array<double, kProbes> loudLufs{};
    std::array<double, kProbes> peakDb{};
    std::array<double, kProbes> samplePeakDb{};
    std::int32_t probes = 0;

    // The saturation walk's choice.
    double foundDb = kNaN;
    double usedDb = kNaN;
    bool capped = false;
    bool overSeen = false;
    double overLu = kNaN;
    std::int32_t bracketProbes = 0;
    double aimLevel = kNaN;

    // The limiter walk's notes.
    double startPushDb = kNaN;
    /** The pumping predicted at the planned push, and at the chosen push. */
    double plannedPumpDb = kNaN;
    double chosenPumpDb = kNaN;
    /** The pump cap held the push below the planned one. */
    bool pumpCapped = false;
    /** The push in effect: the pump-allowed one, else the planned one. */
    double pushInEffectDb = kNaN;
    /** Push given up to the loudness ceiling, and the push left. */
    bool heldByCeiling = false;
    double lostToCeilingDb = kNaN;
    double heldPushDb = kNaN;
    /** Push added to fill up to the ceiling, and the push then. */
    double filledDb = kNaN;
    double filledPushDb = kNaN;
    bool over = false;
    std::array<Rule4Row, kRows> rows{};
    std::int32_t rowCount = 0;

    /** The loudness ceiling as reported, the three amounts the master was held below it by
        (the saturation walk's overshoot, the push lost to it, the pull-down) with their flags,
        and their total. */
    double ceilingLufs = kNaN;
    std::array<double, 3> heldDb{0.0, 0.0, 0.0};
    std::array<bool, 3> held{false, false, false};
    double heldTotalDb = 0;
};

/** How a rule-4 bar has weighed the landing passes so far. */
struct Rule4BarWeighing {
    std::int32_t weighed = 0;
    /** The weight of the passes before the current one, and of the current one. */
    double accumulated = 0;
    double current = 0;
    bool replaying = false;
    /** The best share of the current pass seen. */
    double bestShare = 0;
};

/** The rule-4 part of a curve landing: its rules and gains, the probe measurement, the two
    walks and the master's rule-4 record. */
struct Rule4Landing {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    bool on = false;
    Rule4Rules rules = defaultRules();
    /** The gain every pass starts from: the start gain plus the landing's reference gain. */
    double baseGainDb = 0;
    /** The current saturation pass's drive, its frames taken and whether it has begun. */
    double passGainDb = 0;
    std::int64_t taken = 0;
    bool begun = false;
    /** The source is being resampled to the chain's rate before the probes. */
    bool feeding = false;
    Rule4Probe probe{};
    Rule4SatWalk saturation{};
    Rule4LimiterWalk limiter{};
    Rule4Record record{};
    Rule4BarWeighing bar{};

    static Rule4Rules defaultRules()
    {
        Rule4Rules r;
        r.driveStepDb = 1;
        r.cutNeedles = true;
        r.ceilingApproachWithinLu = 0.05;
        r.limiterPushDb = kNaN;
        r.pumpCapDb = kNaN;
        r.ceilingLufs = kNaN;
        r.driveDb = kNaN;
        return r;
    }
};

/** The loudness solver's decide hook of a rule-4 landing (`state` is the CurveLanding): starts
    the limiter walk with the limiter ceiling at the clipped peak level and runs the pump
    prediction once, then walks the push pass by pass, noting each pass in the record. False to
    stop: no pump work, no peak noted yet, or a pass that was not rendered at the walk's push. */
bool rule4Walk(void* state, const mastering::SolvePassRecord* passes, std::int32_t count, bool withinCeiling,
               bool& accept, double& push, double ceilingDbTp, double truePeakDbTp);

/** Records a finished saturation probe: its drive, loudness, sample peak and the peak level
    after the needle cut (the needle report's peak, less its cut when the rules cut needles; the
    sample peak when the report has none). False when the record is full. */
bool rule4Note(Rule4Record& record, const Rule4Rules& rules, double driveDb, double loudLufs, double samplePeak,
               double needlePeakDb, double needleCutDb);

/** Copies the saturation walk's choice into the record. */
void rule4NoteWalk(Rule4Record& record, const Rule4SatWalk& walk);

/** The needle cut a rule-4 landing takes: the needle analysis's `cutDb`, but no deeper than
    brings the master to its loudness ceiling with its peaks at the limiter ceiling and the
    planned push still to come. A deeper cut would only be given back by the ceiling pull-down,
    leaving the master's peaks that much under their ceiling. `peakDb` is the pass's peak at the
    limiter input, `passLufs` its loudness and `passCeilingDb` its limiter ceiling; the cut is
    kept as it is when any of them or the loudness ceiling is not finite. */
double rule4CutDb(const Rule4Rules& rules, double cutDb, double peakDb, double passLufs, double passCeilingDb);

/** How far a landing at `landedLufs` must be pulled down to the loudness ceiling, dB; 0 when
    it is within the ceiling or either is not finite. */
double rule4PullDb(double landedLufs, double ceilingLufs);

/** Lowers a kept landing by `g` dB: every sample of its `samples` times the gain as a float,
    put on the grid of a 16, 20 or 24-bit word (a non-finite product stays as it is), and its
    landed levels lowered by `g`. */
void rule4PullDown(LandedCopy& copy, std::uint64_t samples, double g, std::int32_t wordLength);

/** The curve-4 part of a rule-4 master's curve summary: the planned push with its pumping
    prediction and cap, and the loudness ceiling with what held the master below it. */
MasterCurve4 rule4Summary(const Rule4Landing& landing);

/** The record's total held below the ceiling: the sum of its three amounts. */
void rule4HeldTotal(Rule4Record& record);

} // namespace korvane::session::detail
