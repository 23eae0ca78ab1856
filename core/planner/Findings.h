#pragma once

#include "core/planner/PlanInputs.h"
#include "core/session/records/Devices.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** What the planner found for the saturation stage. */
struct SaturationFinding {
    bool on = false;
    /** The saturation knob, dB. */
    double knobDb = 0.0;
    /** The clipper drive to use, dB. */
    std::optional<double> driveDb;
    /** The source's true peak at the reference loudness, dBTP. */
    std::optional<double> truePeakDb;
};

/** Where the needles are, when the peak clipper cuts them. */
enum class NeedlesPlace : std::uint8_t {
    none = 0,
    /** Short excursions: the larger cut. */
    shortRuns = 1,
    /** Neither short nor long: the careful cut. */
    between = 2,
};

/** Why the peak clipper cuts or does not; each value but cut and pending has a word of the
    "needlesWhy" group. */
enum class NeedlesWhy : std::uint8_t {
    cut = 0,
    shell = 1,
    target = 2,
    quiet = 3,
    noReadings = 4,
    littleNeed = 5,
    pending = 6,
    unmeasured = 7,
    noExcursions = 8,
    clipped = 9,
    lowPlr = 10,
    bass = 11,
    longRuns = 12,
};

/** Who set the peak clipper's cut: the values of LimiterFinding::provenance. */
enum class NeedlesProvenance : std::uint8_t {
    /** The cut follows the answer. */
    follows = 0,
    /** The hand mode or depth is touched. */
    byHand = 1,
    /** Set otherwise: a machine layer that differs from the answer, as read from a project file. */
    otherwise = 2,
};

/** Stored as `code(p)`; read by name: `finding.provenance == NeedlesProvenance::follows`. */
constexpr bool storedCode(NeedlesProvenance) { return true; }

/** What the limiter, its peak clipper and its needles decision come to. */
struct LimiterFinding {
    /** The ceiling in force, dBTP. */
    double ceilingDbTp = 0.0;
    std::optional<double> needDb;
    NeedlesPlace place = NeedlesPlace::none;
    NeedlesWhy why = NeedlesWhy::cut;
    MeasurementReason reason = MeasurementReason::none;
    std::optional<double> answerCutDb;
    std::optional<double> p90Ms;
    std::optional<double> bassDoseShare;
    std::optional<double> plrDb;
    std::optional<double> clippedPerMinute;
    /** The source's clip runs. */
    std::uint64_t runs = 0;
    /** The effective peak-clipper mode. */
    NeedlesMode mode = NeedlesMode::automatic;
    /** The peak clipper cuts. */
    bool cutting = false;
    /** The cut when cutting, dB. */
    double cutDb = 0.0;
    /** A NeedlesProvenance: 0 the cut follows the answer, 1 set by hand, 2 set otherwise. */
    std::uint8_t provenance = code(NeedlesProvenance::follows);
    /** A manual cut where the answer cuts nothing. */
    bool againstMachine = false;
    bool vinyl = false;
    /** The target's own ceiling, dBTP. */
    double mediumTpDb = 0.0;
    /** Vinyl, and the ceiling in force stands above the target's own. */
    bool vinylCeiling = false;
    /** Vinyl, and the needles are cut. */
    bool vinylNeedles = false;
    /** Hz on vinyl, else 0. */
    double vinylTopHz = 0.0;
    double releaseMs = 0.0;
    bool dualRelease = false;
    double slowReleaseMs = 0.0;
    double lookaheadMs = 0.0;
    /** At least 2. */
    std::int32_t oversampling = 0;
};

/** What dither comes to at the target's word length. */
struct DitherFinding {
    /** The target's word length. */
    std::int32_t bits = 0;
    /** The session has dither and the target's word length is dithered. */
    bool applies = false;
    bool on = false;
    bool offByHand = false;
    /** A hand switch kept where dither does not apply. */
    bool kept = false;
    /** 0 none, 1 weighted, 2 other. */
    std::uint8_t shaping = 0;
};

} // namespace korvane::session

namespace korvane::session::detail {

/** The needles decision and the readings it was made from. */
struct NeedlesAnswer {
    NeedlesPlace place = NeedlesPlace::none;
    NeedlesWhy why = NeedlesWhy::cut;
    MeasurementReason reason = MeasurementReason::none;
    std::optional<double> needDb;
    std::optional<double> cutDb;
    std::optional<double> p90Ms;
    std::optional<double> bassDoseShare;
    std::optional<double> plrDb;
    std::optional<double> clippedPerMinute;
    std::uint64_t runs = 0;
};

/** The peak-clipper mode and depth a limiter's layers give. */
struct NeedlesKnob {
    NeedlesMode mode = NeedlesMode::automatic;
    double needlesDb = 0.0;
    bool fromHand = false;
};

/** Whether clip runs come at or above the engine's rate of regular clipping, and that rate. */
struct ClippedAnswer {
    bool clipped = false;
    double threshold = 0.0;
};

/** Whether the saturation is switched on without a drive of its own while the machine has
    none either. */
bool saturationTicked(const Layers<SaturationFields>& layers);

/** The saturation knob, dB: the engine's ticked drive when ticked, else the effective drive. */
double saturationKnob(const Rules& rules, const Layers<SaturationFields>& layers);

SaturationFinding saturationFinding(const PlanInputs& inputs, const Devices& devices);

/** The limiter's peak-clipper mode and depth: the machine's, or with `handCounts` the hand's
    where touched (a touched depth alone makes the mode manual). */
NeedlesKnob needlesKnob(const Layers<LimiterFields>& layers, bool handCounts);

ClippedAnswer regularlyClipped(const Rules& rules, double perMinute);

/** Whether the peak clipper should cut the source's needles, and by how much. */
NeedlesAnswer needlesAnswer(const PlanInputs& inputs);

LimiterFinding limiterFinding(const PlanInputs& inputs, const Devices& devices);

DitherFinding ditherFinding(const PlanInputs& inputs, const Devices& devices);

} // namespace korvane::session::detail
