#pragma once

#include "core/session/records/master/DamageJob.h"
#include "core/session/records/Kept.h"
#include "core/session/records/master/MasterAudio.h"
#include "core/session/records/master/MasterQueue.h"
#include "core/planner/EqCurve.h"
#include "core/planner/GlueCurve.h"
#include "core/planner/PlanView.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/MachineDifference.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/Observation.h"
#include "core/session/records/Phase.h"
#include "core/session/records/Project.h"
#include "core/session/records/SourceDescription.h"
#include "core/session/records/SourceReport.h"
#include "core/session/records/measurement/MeasurementParameters.h"
#include "core/text/Fact.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

namespace korvane::session {

/** Up to N sentences and how many of them are in use. */
template <std::size_t N>
struct FactList
{
    std::array<text::Fact, N> facts{};
    std::uint8_t count = 0;
};

/**
    The whole state of a session as one flat record: project, plan, observations, readings,
    jobs and measurements. A view built by the session points into the session and is valid
    until its next change; one held by a Snapshot points into the snapshot's own storage.
    The view owns nothing.

    The damage grading records join the record with the damage jobs; until then their numbers
    keep the default.
*/
struct SnapshotView
{
    /** The devices the session offers, one bit per Device. */
    std::uint32_t deviceSet = 0;
    /** 0 empty, 1 loaded, 2 first stage measured, 3 measured, 4 halted. */
    std::uint8_t state = 0;
    std::uint8_t mastering = 0;
    std::uint64_t revision = 0;
    /** The session's project, with the plan's live glue and saturation values over its machine
        layer while the plan is in place. */
    Project project{};
    /** Device fields holding a hand value (the target's own edits not counted). */
    std::uint32_t handEdits = 0;
    std::string_view targetName{};
    /** The loaded source; all zero before a Load. Its name points into the view's storage. */
    SourceDescription source{};
    std::uint32_t masterJob = 0;
    std::uint32_t measurementJob = 0;
    /** Machine differences found at the last project import. */
    std::span<const MachineDifference> machineDifferences{};
    /** Response of every equaliser device, while the plan is in place; else empty. */
    std::span<const EqPoint> eqCurve{};
    Phase measurementPhase{};
    Phase masterPhase{};
    std::uint32_t damageJob = 0;
    Phase damagePhase{};
    /** The damage grading jobs in queue order. */
    std::span<const DamageJob> damageJobs{};
    /** The project's hand loudness mode, else its target's. */
    LoudnessMode loudnessMode = LoudnessMode::manual;
    /** The bytes of the source samples the session holds; 0 when it holds none. */
    double sourceAudioBytes = 0.0;
    /** The source's integrated loudness; NaN in a built view without one. */
    double sourceLufs = 0.0;
    detail::MeasurementParameters measurementParameters{};
    /** The 14 source results while a source is loaded; else empty. */
    std::span<const MeasurementResult> measurements{};
    std::uint32_t needlesJob = 0;
    /** The source key the current needle request was made for. */
    std::uint64_t needlesSource = 0;
    std::optional<double> needlesNeedDb;
    /** The source's true peak minus the need, dB. */
    std::optional<double> needlesExcessDb;
    Phase needlesPhase{};
    double needlesBytes = 0.0;
    double needlesLargest = 0.0;
    bool needlesRunsTruncated = false;
    bool halted = false;
    /** The state before the halt while halted; else 0. */
    std::uint8_t haltedFrom = 0;
    bool mandatoryReady = false;
    bool placed = false;
    /** False in a summary, whose results carry no arrays. */
    bool measurementDetail = true;
    /** False once the master rows were stripped of their nested arrays. */
    bool masterDetail = true;
    /** The tempo the glue device uses. */
    detail::TempoChoice tempo{false, false, 0.0, MeasurementReason::pending};
    bool readingsStageEnded = false;
    /** A source is loaded and the session keeps no audio for it. */
    bool audioReleased = false;
    /** A Master command with default contents would be admitted now. */
    bool canMaster = false;
    double pendingMasterBytes = 0.0;
    /** The running master's recipe; the empty recipe when none runs. */
    MasterRecipe recipe{};
    /** The finished masters, oldest first, with their landing, report and nested arrays. */
    std::span<const Kept> masters{};
    /** The pending master audio's token; all zero when none waits. */
    MasterToken pendingMaster{};
    /** The master job notes in note order; `place` counts the masters that render before it. */
    std::array<MasterJobNote, 16> jobNotes{};
    std::uint8_t jobNoteCount = 0;
    PlanView plan{};
    Observations observations{};
    FactList<kObservationKindCount> observationFacts{};
    FactList<26> readingFacts{};
    std::optional<text::Fact> targetNote;
    /** Response of the equaliser device alone, while the plan is in place; else empty. */
    std::span<const EqPoint> eqOnlyCurve{};
    std::optional<SourceReport> sourceReport;
};

} // namespace korvane::session
