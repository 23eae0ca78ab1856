#pragma once

#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementResult.h"

#include <cstdint>
#include <optional>

namespace korvane::session::detail {

/** The tempo the glue's release is set for. */
struct TempoChoice {
    /** A tempo was chosen. */
    bool has = false;
    /** It is the measured tempo, heard with confidence. */
    bool heard = false;
    double bpm = 0.0;
    /** Why the measured tempo is not used; none when it is, or when it was heard unsure. */
    MeasurementReason reason = MeasurementReason::none;
};

/** Every glue compressor setting at one depth of the engine's glue laws. */
struct GlueCurve {
    double depth = 0.0;
    double ratio = 0.0;
    /** Threshold relative to the detector level, dB. */
    double threshOffsetDb = 0.0;
    double kneeDb = 0.0;
    double attackMs = 0.0;
    /** The release is one beat divided by this. */
    double divisor = 0.0;
};

/** The tempo to set the glue's release for: the measured tempo when it was heard with high
    confidence, else the engine's tempo for unsure cases. */
TempoChoice tempoChoice(const Rules& rules, const MeasurementResult& tempo);

/** The measured headline tempo of a ready result when it is positive and finite, whatever
    its confidence. */
std::optional<double> tempoHeard(const MeasurementResult& tempo);

/** The tempo the glue assumes when none was heard with confidence. */
double glueBpmWhenUnsure(const Rules& rules);

/** The glue settings the laws give at `depth`. */
GlueCurve glueAt(const Rules& rules, double depth);

/** The static reduction of a glue curve at its detector level, dB (positive). */
double glueStaticLossDb(const GlueCurve& curve);

/** The glue curve whose static reduction is `knobDb`, found by bisection of the depth;
    depth 0 for a knob not above 0. */
GlueCurve glueFor(const Rules& rules, double knobDb);

/** One beat at `bpm` divided by the curve's divisor, held in the engine's release limits. */
double glueReleaseMs(const Rules& rules, const GlueCurve& curve, double bpm);

/** The reduction a compressor reducing by `reductionDb` takes at a parallel `mix`. */
double glueTakenDb(double reductionDb, double mix);

/** `value` held in the engine's "compressor" / "limits" / `name` range; NaN stays NaN. */
double clampToLimits(const Rules& rules, std::string_view name, double value);

} // namespace korvane::session::detail
