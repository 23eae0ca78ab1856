#pragma once

#include "core/master/Curve3Landing.h"
#include "core/master/CurveLandingMaths.h"
#include "core/mastering/landing/LandingSettings.h"
#include "core/master/Rule4Landing.h"
#include "core/mastering/clipper/ClipperLevelHistogram.h"
#include "core/mastering/landing/LoudnessSolution.h"
#include "core/mastering/landing/LoudnessSolver.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/limiter/PeakColumns.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/master/MasterCurve.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace korvane::session::detail {

/** A finished landing kept aside while later tries run: its solution, output audio, chain
    parameters and the solver's landed readings. */
struct LandedCopy {
    mastering::LoudnessSolution solution{};
    std::unique_ptr<float[]> audio;
    /** Samples the audio buffer holds. */
    std::size_t capacity = 0;
    std::int32_t channels = 0;
    std::int32_t frames = 0;
    mastering::MasteringChainParams params{};
    double verifyTruePeakDb = 0;
    double verifyLufs = 0;
    double passGateLufs = std::numeric_limits<double>::quiet_NaN();
    double landedLufs = std::numeric_limits<double>::quiet_NaN();
    std::int32_t winner = 0;
    std::int32_t chosenPassCount = 0;
    /** The passes the landing ran. */
    std::int32_t passCount = 0;
    bool valid = false;
};

/** Copies a finished landing into `copy`; false when the solver has not finished with output, or
    the copy's buffer cannot grow (never throws). */
bool saveLanded(const mastering::LoudnessSolver& solver, LandedCopy& copy);

/** Puts a kept landing back into a finished solver, or one a later landing left stopped (it is
    finished again); false when the copy is not valid or does not fit the solver's output. */
bool restoreLanded(mastering::LoudnessSolver& solver, const LandedCopy& copy);

/** The memory that keeps a curve landing's progress bar from moving back. */
struct CurveBarMemory {
    bool set = false;
    double anchorBar = 0;
    double anchorDone = 0;
    double anchorExpected = 0;
    bool anchorFront = false;
};

/** The shared state of a curve landing: what the plan fixed, the up to five tries with the
    parameters each ran with, the best landing kept aside, and the needle work of a curve3
    landing. */
struct CurveLanding {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr std::int32_t kTries = 5;

    // What the plan fixed.
    CurveRules rules{};
    LoudnessMode mode = LoudnessMode::manual;
    double budgetDb = kNaN;
    /** The planned limiter reduction that the curve decision aims at. */
    double limiterDb = kNaN;
    /** The wanted blended glue reduction. */
    double glueWantDb = kNaN;
    double reportedLevelDb = kNaN;
    /** The planned needle cut; above 0 when the front stage cuts needles. */
    double cutDb = 0;
    /** The needle reference levels: the plan's, and the needle scan's (which wins when finite). */
    double planPeakDb = kNaN;
    double scanPeakDb = kNaN;
    std::int64_t frontFrames = 0;
    bool frontThroughConverter = false;
    double glueMix = kNaN;
    double gainOffsetDb = 0;
    bool glueUsed = false;
    bool saturationUsed = false;
    CurveSaturation saturation{};
    /** The largest lever. */
    double uMax = 0;

    /** The parameters every try starts from, and those of the plain fallback landing. */
    mastering::MasteringChainParams base{};
    mastering::MasteringChainParams fallback{};
    /** The landing settings every try starts from, and the fallback landing's. */
    LandingSettings settings{};
    LandingSettings fallbackSettings{};

    /** Frames the needle scan has covered, and the needle height it found. */
    std::int64_t needleFrames = 0;
    double needlesDb = kNaN;
    /** The needle scan's columns (10 ms peaks of the source). */
    std::unique_ptr<float[]> scanColumns;
    std::int64_t scanColumnCount = 0;
    std::int64_t scanWidth = 0;
    /** The start position and a fixed position (NaN when the lever is free). */
    double startU = kNaN;
    double fixedU = kNaN;

    /** What the latest pass that ran its front stages left in the chain: the clipper's level
        histogram (a pass replayed from the pre-limiter cache does not run the clipper), the
        needle clipper's largest peak and usual cut. */
    mastering::ClipperLevelHistogram clipperLevels{};
    bool clipperSeen = false;
    double passPeakDb = kNaN;
    double passClipP95Db = kNaN;

    std::array<CurveTry, kTries> tries{};
    std::array<mastering::MasteringChainParams, kTries> tryParams{};
    std::int32_t begun = 0;
    /** The try held in `landed`, and the chosen try; -1 for none. */
    std::int32_t keptIndex = -1;
    std::int32_t chosen = -1;
    LandedCopy landed{};

    /** Landing pass rows written so far and their frames. */
    std::uint32_t rows = 0;
    std::uint64_t rowFrames = 0;

    /** The curve landing gave up and the fallback landing ran. */
    bool fellBack = false;
    std::uint8_t stop = 0;
    /** The fallback landing's passes and replays. */
    std::int32_t fallbackPasses = 0;
    std::int32_t fallbackReplayed = 0;
    CurveBarMemory bar{};

    // The curve3 needle work: the fine columns the chain fills, the work and the last report.
    std::unique_ptr<float[]> columns;
    std::uint64_t columnCapacity = 0;
    /** Frames per fine column and seconds per column. */
    std::int64_t columnWidth = 0;
    double columnSeconds = 0;
    mastering::PeakColumns probe{};
    /** The probe's scratch when the limiter gives no peak trace: block x oversampling floats. */
    std::unique_ptr<float[]> scratch;
    std::uint64_t scratchCapacity = 0;
    Curve3NeedleWork work{};
    Curve3NeedleReport needles{};
    /** What the last steering noted: the pass's pre-limiter gain, the peak before it and the cut. */
    double steerGainDb = kNaN;
    double steerPeakDb = kNaN;
    double steerCutDb = kNaN;
    std::int32_t steers = 0;
    /** The loudness and the limiter ceiling of the pass the next steering follows. */
    double passLufs = kNaN;
    double passCeilingDb = kNaN;

    /** The rule-4 part, used by the curve4 modes' landings. */
    Rule4Landing rule4{};
};

/** The peak clipper steering of a curve3 landing, called before every pass: finds the needle
    threshold over the columns filled so far and moves the limiter's peak clip to it. `state`
    is the CurveLanding. True when the parameters were changed. */
bool curve3Steer(void* state, mastering::MasteringChainParams& params);

/** The chain parameters and landing settings of the next try at `lever`, with the try
    recorded (its results cleared) and its parameters kept. False, nothing changed, when five
    tries have begun or a curve3 landing lacks its needle work for the chain's blocks. */
bool curveTryStart(CurveLanding& landing, double lever, const mastering::MasteringChain& chain,
                   mastering::MasteringChainParams& params, LandingSettings& settings);

/** The lever whose clipper change at the loud share equals `wantedDb`: uMax when even uMax
    gives less, 0 for 0 or less; NaN when it cannot be had or measured. */
double curveUFor(const CurveLanding& landing, const mastering::MasteringChain& chain, double wantedDb);

/** What follows a try: another try at `u`, or the stop of the curve landing. */
struct CurveStep {
    bool another = false;
    double u = std::numeric_limits<double>::quiet_NaN();
    std::uint8_t stop = 0;
    /** The decision's best try. */
    std::int32_t best = -1;
};

/** Decides after the newest of the tries begun: the rules' decision, then its lever (given, or
    found for the wanted saturation on `chain`). A lever that repeats the try's within 0.001
    after a try that landed under the ceiling, met its target and held its cut stops with 2
    (at uMax), 3 (at 0) or 4; a saturation that no lever gives stops with 4. A `fixed` lever
    stops with the decision's code. */
CurveStep curveNextStep(const CurveLanding& landing, const mastering::MasteringChain& chain, bool fixed);

/** The curve summary of a master from its landing. */
MasterCurve curveSummary(const CurveLanding& landing);

} // namespace korvane::session::detail
