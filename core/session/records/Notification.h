#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/Phase.h"
#include "core/text/Facts.h"
#include "core/text/OwnedFact.h"

#include <cstdint>
#include <limits>

namespace korvane::session {

/** What a Notification reports; each kind fills its own payload fields. */
enum class NotificationKind : std::uint8_t
{
    /** The job's progress changed: `phase`. */
    progress = 0,
    /** A sentence about the job: `fact`. */
    fact = 1,
    /** The loaded source's first measurement stage finished: `stage`. */
    stageDone = 2,
    /** A master row was completed and delivered: `master`. */
    mastered = 3,
    /** A command, or a queued master when its turn came, was refused: `command`, `answer`. */
    rejected = 4,
    /** A session fault: `fault`, `faultFact`, `faultBytes`. */
    fault = 5,
    /** An analyser's stored result was created or changed: `result`. */
    analyzer = 6,
    /** A master row's damage grading changed state: `damageMaster`, `damageState`,
        `damageReason`. */
    damage = 7,
};

/** The figures of the loaded source's first measurement stage, as the measurement step fills
    them; NaN where a figure was not measured. The stage-done event carries its loudness; while
    the stage reads the source, each of its progress events carries the readings so far. */
struct MeasurementStage
{
    /** Source frames the stage read. */
    std::uint64_t frames = 0;
    double integratedLufs = std::numeric_limits<double>::quiet_NaN();
    double truePeakDb = std::numeric_limits<double>::quiet_NaN();
    /** Frames of one 100 ms block, and the source's rate. */
    std::uint64_t blockFrames = 0;
    std::uint32_t rate = 0;
    /** Frames read past the last whole block. */
    std::uint64_t tailFrames = 0;
    /** Clip runs found so far, those published into the clip rows, those published by this
        call, and whether the run list holds every run found. */
    std::uint64_t clipRuns = 0;
    std::uint64_t clipsCopied = 0;
    std::uint32_t newClips = 0;
    bool runsComplete = true;
    /** The source has been read to its end. */
    bool fed = false;
    /** A block closed in this call: its index, momentary and short-term loudness and reasons. */
    bool blockClosed = false;
    std::uint64_t block = 0;
    double momentaryLufs = std::numeric_limits<double>::quiet_NaN();
    double shortTermLufs = std::numeric_limits<double>::quiet_NaN();
    MeasurementReason momentaryReason = MeasurementReason::pending;
    MeasurementReason shortTermReason = MeasurementReason::pending;
};

/** Which analyser result changed, with the header of the stored result. */
struct AnalyzerEvent
{
    Analyzer analyzer = Analyzer::loudness;
    /** The stored result's status; 1 is ready. */
    std::uint8_t status = 0;
    MeasurementReason reason = MeasurementReason::pending;
    /** The result's measurement key. */
    std::uint64_t key = 0;
    /** The key of the source it was measured from. */
    std::uint64_t sourceKey = 0;
    /** The session revision the result was stored at. */
    std::uint64_t revision = 0;
    /** The rest of the result's header: frames taken in, work planned and done, complete. */
    std::int64_t frames = 0;
    std::int64_t total = 0;
    std::int64_t done = 0;
    bool complete = false;
};

/** One event of a session's list. An emitter fills `job`, `kind` and its kind's payload and
    leaves every other field at its default; the last six fields are written by the session. */
struct Notification
{
    /** Rises by one with every event over the session's life; the first event is 1. */
    std::uint64_t sequence = 0;
    /** The job the event belongs to; 0 for none. */
    std::uint32_t job = 0;
    NotificationKind kind = NotificationKind::progress;
    Phase phase;
    OwnedFact fact{.fact = {.id = text::facts::value}};
    MeasurementStage stage;
    /** The id of the master row just completed. */
    std::uint32_t master = 0;
    /** The refused command's id and its Answer code. */
    std::uint64_t command = 0;
    std::uint8_t answer = 0;
    /** 1 contract, 2 refusal, 3 memory. */
    std::uint8_t fault = 1;
    OwnedFact faultFact{.fact = {.id = text::facts::value}};
    /** Memory faults: the live byte total the refused demand would have reached. */
    double faultBytes = 0.0;
    AnalyzerEvent result;
    /** The master row whose damage grading changed, its state after the change (0 queued,
        1 graded, 2 unavailable, 3 stopped) and its reason. */
    std::uint32_t damageMaster = 0;
    std::uint8_t damageState = 0;
    MeasurementReason damageReason = MeasurementReason::pending;

    /** Written by the session: the loaded source's key, the revision, the job's Phase counters
        and kind, and the session state at emission. */
    std::uint64_t source = 0;
    std::uint64_t revision = 0;
    std::uint64_t step = 0;
    std::uint64_t steps = 0;
    PhaseKind phaseKind = PhaseKind::scan;
    std::uint8_t state = 0;
};

} // namespace korvane::session
