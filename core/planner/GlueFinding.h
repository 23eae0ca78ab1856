#pragma once

#include "core/planner/PlanInputs.h"
#include "core/session/records/Devices.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** The glue compressor's finding: the values of GlueFinding::state. */
enum class GlueState : std::uint8_t {
    off = 0,
    on = 1,
    /** On with a positive knob, short-term loudness unmeasured. */
    unavailable = 2,
};

/** Stored as `code(s)`; a stored state code read by name: `finding.state == GlueState::on`. */
constexpr bool storedCode(GlueState) { return true; }

/** What the planner found for the glue compressor at its knob. */
struct GlueFinding {
    /** A GlueState: 0 off, 1 on, 2 unavailable (on with a positive knob, short-term loudness
        unmeasured). */
    std::uint8_t state = code(GlueState::off);
    /** The knob the finding was made for, dB. */
    double upToDb = 0.0;
    /** The device's effective mix; 0 in a machine finding. */
    double mix = 0.0;
    std::optional<double> ratio;
    /** Threshold at the reference loudness, dB. */
    std::optional<double> thresholdDb;
    std::optional<double> kneeDb;
    std::optional<double> attackMs;
    /** The tempo the release was set for. */
    std::optional<double> bpm;
    /** The release the tempo asked for, ms. */
    std::optional<double> askedReleaseMs;
    /** The release after the limits, ms. */
    std::optional<double> releaseMs;
    /** The limits changed the asked release. */
    bool releaseHeld = false;
    /** `bpm` is the tempo measured with confidence. */
    bool tempoHeard = false;
    /** Short-term loudness P95 at the reference loudness plus the detector's margin, dB. */
    std::optional<double> detectorDb;
    /** A tempo measured without confidence, shown beside the fallback. */
    std::optional<double> heardBpm;
};

} // namespace korvane::session

namespace korvane::session::detail {

/** The source's levels once brought to the engine's reference loudness. */
struct InputLevels {
    /** The gain that brings the source to the reference loudness, dB. */
    std::optional<double> gainDb;
    std::optional<double> shortTermP95Db;
    std::optional<double> truePeakDb;
};

/** A yes-or-no length test with the seconds it compared against. */
struct LengthTest {
    bool yes = false;
    double seconds = 0.0;
};

/** The source's levels at the reference loudness; nothing without a counting integrated
    loudness. */
InputLevels inputLevels(const PlanInputs& inputs);

/** Whether the source lasts less than the engine's short-source seconds. */
LengthTest shortSource(const PlanInputs& inputs);

/** Whether the source lasts at least the seconds a low note must sound for the mono-bass
    loss to count. */
LengthTest soundsLongEnough(const PlanInputs& inputs);

/** Whether the glue is switched on without an amount of its own (by hand, or by a touched
    share) while the machine has none either. */
bool glueTicked(const Layers<GlueFields>& layers);

/** The glue knob, dB: the engine's ticked amount when ticked, else the effective depth. */
double glueKnob(const Rules& rules, const Layers<GlueFields>& layers);

/** The glue law's finding at `knobDb`. An active glue gets no release while its tempo is
    still being measured; an inactive one takes the fallback tempo at once. */
GlueFinding glueLaw(const PlanInputs& inputs, double knobDb, bool active);

/** The finding of the project's glue, hand values included. */
GlueFinding glueFinding(const PlanInputs& inputs, const Devices& devices);

/** What the machine alone proposes for the same knob. */
GlueFinding glueMachine(const PlanInputs& inputs, const Devices& devices);

} // namespace korvane::session::detail
