#pragma once

#include "core/planner/DevicePlans.h"
#include "core/planner/PlanInputs.h"
#include "core/session/records/Devices.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** Who set a finding's device as the plan texts tell it: the values of HpfFinding::provenance
    and MonoBassFinding::provenance. */
enum class FindingProvenance : std::uint8_t {
    /** The proposal's values. */
    machine = 0,
    /** Typed by hand. */
    byHand = 1,
    /** Kept from elsewhere: an imported project file. */
    fromProject = 2,
    /** Not effectively on, or not in the session's device set. */
    off = 3,
};

/** Stored as `code(p)`; read by name: `finding.provenance == FindingProvenance::byHand`. */
constexpr bool storedCode(FindingProvenance) { return true; }

/** How the machine chose the high-pass cutoff, and what the plan texts tell of it. */
struct HpfFinding {
    /** 0 note, 1 floor, 2 below floor, 3 top, 4 unsure, 5 short, 6 quiet, 7 unmeasured. */
    std::uint8_t kind = 7;
    /** The proposed cutoff, Hz. */
    double cutoff = 0.0;
    /** The MIDI note of the lowest sounding band. */
    std::optional<std::int32_t> note;
    /** That band's frequency, Hz. */
    std::optional<double> hz;
    /** The loss the cutoff takes from that note, dB. */
    std::optional<double> loss;
    /** A FindingProvenance: 0 machine, 1 by hand, 2 from the project file, 3 off (the replan
        fills it). */
    std::uint8_t provenance = code(FindingProvenance::machine);
    /** The hand or kept cutoff the texts show, Hz (the replan fills it). */
    double handCutoff = 0.0;
    /** The effective slope the slope advice reads, dB per octave (the replan fills it). */
    std::int32_t handSlope = 0;
};

/** What folding the bass to mono would take, and the verdict on it. */
struct MonoBassFinding {
    /** 0 fine, 1 partial, 2 anti-phase, 3 unmeasured, 4 mono, 5 quiet. */
    std::uint8_t kind = 3;
    /** The crossover weighed, Hz. */
    double crossover = 0.0;
    /** The loss of folding to mono, dB. */
    std::optional<double> loss;
    /** The seconds of loud bass weighed. */
    double seconds = 0.0;
    /** How far into the recording the weighed blocks reach, s; only when the block list was
        cut short. */
    std::optional<double> covered;
    /** The recording's length, s (written with covered). */
    double whole = 0.0;
    /** The replan fills the three below. */
    bool on = false;
    /** A FindingProvenance: 0 machine, 1 by hand, 2 from the project file, 3 off. */
    std::uint8_t provenance = code(FindingProvenance::machine);
    double handCrossover = 0.0;
};

} // namespace korvane::session

namespace korvane::session::detail {

/** The two findings the proposal makes. */
struct PlanFindings {
    HpfFinding hpf{};
    MonoBassFinding monoBass{};
};

/** A mono-bass verdict and the threshold it was judged against. */
struct MonoBassVerdict {
    std::uint8_t kind = 0;
    double threshold = 0.0;
};

/** The machine's proposal: rewrites the whole machine layer of `devices` from the target's
    defaults and the measurements, and fills the plans' state, byTarget, byMeasurement and
    pending and both findings. The hand layer is never touched. */
void propose(const PlanInputs& inputs, Devices& devices, DevicePlans& plans, PlanFindings& findings);

/** The verdict on a mono-bass loss: fine below the warning level, partial up to the off level,
    anti-phase above it. */
MonoBassVerdict monoBassVerdictFor(const Rules& rules, double lossDb);

/** Proposes into the devices and forgets the hand edits of devices the session lacks. */
void placeMachine(const PlanInputs& inputs, Devices& devices);

} // namespace korvane::session::detail
