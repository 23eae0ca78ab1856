#pragma once

#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/Project.h"

#include <cstdint>
#include <optional>
#include <span>

namespace korvane::session::detail {

/** What every planning step reads: the rules, the target and its edits, the source's format,
    the session's device set and the source's measurement results. */
struct PlanInputs {
    /** A copy of the built-in rules (zeroed in a default record). */
    Rules rules{};
    std::uint16_t target = 0;
    TargetFields<Touched> targetEdits{};
    /** The loaded source's channel count; 0 when no source is loaded. */
    std::uint32_t channels = 0;
    /** Hz. */
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    /** The source's declared bits per sample; 0 when the file did not say. */
    std::uint32_t sourceBits = 0;
    /** One bit per Device available to the session. */
    std::uint32_t deviceSet = 511;
    /** One result per analyser slot (14 when a source is loaded), or none. */
    std::span<const MeasurementResult> results{};
    /** The session's needles measurement belongs to this source and to the current need. */
    bool needlesAgree = false;

    /** Whether `device`'s bit is in the device set. */
    bool hasDevice(Device device) const { return (deviceSet >> static_cast<std::uint32_t>(device)) & 1u; }
};

/** The session's needles job as the plan inputs see it. */
struct NeedlesJob {
    /** The job was made for the loaded source. */
    bool forThisSource = false;
    /** A needles measurement was asked for. */
    bool asked = false;
    /** The level it was asked for. */
    double level = 0.0;
};

/** The loaded source as the plan inputs see it. */
struct PlanSource {
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    std::uint32_t sourceBits = 0;
    /** The session's 14 source results in slot order. */
    std::span<const MeasurementResult> results{};
};

/** Whether the input is too quiet to master beyond a gain, and the threshold it was judged
    against (LUFS). */
struct QuietAnswer {
    bool quiet = false;
    double gainOnlyLufs = 0.0;
};

/** Gathers the plan inputs of `project` over the session's source, device set and needles
    job; the session's planInputs member is this over its own state. */
PlanInputs gatherPlanInputs(const Project& project, const PlanSource& source, std::uint32_t deviceSet,
                            const NeedlesJob& needles);

/** The peak reduction the target asks beyond the source's peak-to-loudness ratio, dB; none
    when the loudness result is not ready or lacks a counting loudness or true peak. */
std::optional<double> loudnessNeed(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits,
                                   const MeasurementResult& loudness);

/** The loudness need of a project over the session's results; none with no source loaded.
    The session's needlesNeed member is this over its own state. */
std::optional<double> needlesNeedOf(const Project& project, std::span<const MeasurementResult> results,
                                    std::uint32_t channels);

/** Whether the source is quieter than the engine's gain-only threshold. */
QuietAnswer quietInput(const PlanInputs& inputs);

/** Whether a result has ended: ready or failed, or stopped for the needles result. A status
    above 3 traps. */
bool ended(const MeasurementResult& result);

/** The target loudness in force: the touched edit, else the target's own. */
double targetLufsOf(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits);

/** The true-peak ceiling in force: the touched edit, else the target's own. */
double targetTpOf(const Rules& rules, std::uint16_t target, const TargetFields<Touched>& edits);

} // namespace korvane::session::detail
