#pragma once

#include "core/experiment/Rule4.h"
#include "core/experiment/Rule4Target.h"
#include "core/planner/EqCurve.h"
#include "core/planner/Replan.h"
#include "core/session/records/Analyzer.h"
#include "core/session/records/Answer.h"
#include "core/session/records/Capabilities.h"
#include "core/session/records/Checked.h"
#include "core/exchange/ProjectText.h"
#include "core/exchange/WorkedExportText.h"
#include "core/session/records/Command.h"
#include "core/session/records/master/DamageJob.h"
#include "core/session/records/Kept.h"
#include "core/session/records/MachineDifference.h"
#include "core/session/records/master/MasterAudio.h"
#include "core/session/records/master/MasterQueue.h"
#include "core/session/records/master/ProbeMemo.h"
#include "core/session/records/measurement/MeasurementQuery.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/Notification.h"
#include "core/session/records/SessionState.h"
#include "core/session/records/measurement/OwnedMeasurements.h"
#include "core/session/records/Phase.h"
#include "core/session/records/Project.h"
#include "core/session/records/master/Rule4Result.h"
#include "core/session/records/Snapshot.h"
#include "core/session/records/SnapshotView.h"
#include "core/session/records/SourceAnalysis.h"
#include "core/session/records/SourceDescription.h"
#include "core/session/records/StepReport.h"
#include "core/session/records/Version.h"
#include "core/session/LateCrestUnit.h"
#include "core/session/WavWriter.h"
#include "core/session/detail/EventList.h"
#include "core/session/records/measurement/MeasurementPlan.h"
#include "core/session/detail/measurement/MeasurementWorkspace.h"
#include "core/session/detail/results/NeedlesState.h"
#include "core/session/detail/measurement/QueryCache.h"
#include "core/session/detail/measurement/ReadingsState.h"
#include "core/session/detail/measurement/SourceMeasurementState.h"
#include "core/units/StepResult.h"
#include "core/session/records/measurement/WaveformIndex.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace korvane::session {

namespace detail {
struct DamageHolder;
class Driver;
struct ImportedProject;
struct FirstStage;
struct MasterJobRecord;
struct MasterPlan;
class MasterJob;
struct MasterPlanning;
struct ReadingsProbe;
struct QueryAnswers;
struct SourceStage;
struct TextSink;
struct SessionProbe;
struct TempoChoice;
} // namespace detail

/**
    The mastering core's one public object: one source, its measurements, a project and the
    masters made from it, inside a byte budget fixed at creation.

    A session has no threads, takes no locks and throws nothing: every operation answers with a
    code, and every block it takes after creation is first demanded against its budget. One thread
    drives it at a time, and that thread's floating-point environment must stay fit (no flushing of
    subnormals, rounding to nearest).
*/
class Session
{
public:
    /** The bytes a new session holds: its record and its event list. */
    static constexpr std::uint64_t kCreateBytes = 210536;

    /** The result of create: CreateCode::Made with a session, or the checkCreate code and no
        session. */
    struct Created
    {
        std::uint8_t code = 0;
        std::unique_ptr<Session> session;
    };

    /** The bytes a new session holds, whatever the capabilities: 210,536. */
    static std::uint64_t createBytes(const Capabilities& capabilities);

    /** True when the calling thread's floating-point environment is unfit for the core: subnormal
        results flushed or subnormal operands read as zero, or rounding not to nearest. */
    static bool checkFloatingPointEnvironment();

    /** Whether a session can be made, as a CreateCode's byte: 0 yes; 1 unfit floating-point
        environment; 2 `versions` is not the first word of the compiled-in configuration versions;
        3 a budget that is not an exact integer below 2^53, a maxRate below 8,000 or a deviceSet
        above 511; 4 a budget below 210,536. The first failing check answers. */
    static std::uint8_t checkCreate(const Capabilities& capabilities, std::uint64_t versions);

    /** create with the default Capabilities and the compiled-in configuration version. */
    static Created create();

    /** Checks, then makes a session holding a copy of `capabilities`. Code 4 also when the
        platform cannot supply the session's record. */
    static Created create(const Capabilities& capabilities, std::uint64_t versions);

    /** Destroys the session and every block it owns. */
    ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&&) = delete;
    Session& operator=(Session&&) = delete;

    /** The capabilities the session was made with, budgets as last set. */
    const Capabilities& capabilities() const;

    /** Replaces both budgets: 0 set; 1 unfit floating-point environment; 3 a budget that is not an
        exact integer below 2^53 (nothing changes). A budget below what the session holds is kept:
        every later demand for bytes is refused until it is raised. */
    std::uint8_t setCapacity(const Capacity& capacity);

    /** The bytes the session holds now: the record and event list, and every block it owns. */
    double liveBytes() const;

    /** The bytes a Load of `pcm` needs: the measurement plan's figures with the session's own
        costs added to its load peak, total and peak. All zero for a source of other than 1 or 2
        channels, a rate below 8,000 or no frames. */
    detail::MeasurementPlan measurementStorage(const Pcm& pcm) const;

    /** Judges a storage demand against the budgets. A demand of 0 bytes, or one that fits, is
        answered unchanged; code 18 (TooLong) when the total would pass 2^53 - 1 bytes; code 30
        (Memory) with the would-be total when it would pass budgetBytes or its largest block would
        pass blockBytes. Allocate only after a pass, exactly the blocks demanded. */
    Checked demand(const Checked& checked) const;

    /** The session interface's version, 0.25.0. */
    static Version version();

    /** The core's version, 0.72.0. */
    static Version coreVersion();

    // State and accessors.

    /** A SessionState's byte: 0 empty, 1 loaded (measuring its first stage), 2 first stage
        measured, 3 measured, 4 halted. */
    std::uint8_t state() const;

    /** The admission column, 0..14, that the command admission is indexed by: the state folded
        with the state it was halted from, the mastering byte and placed(). */
    std::uint8_t column() const;

    /** The machine values are placed from this source's measurements and the plan awaits
        nothing. */
    bool placed() const;

    /** Analyser 0's result is ready with finite "integratedLufs" and "truePeakDb" numbers. */
    bool mandatoryReady() const;

    /** The tempo the glue device's release is set for, from the tempo analyser's result. */
    detail::TempoChoice tempoForDevice() const;

    /** 1 while a master job has been begun and not ended; else 0. */
    std::uint8_t mastering() const;

    /** Raised by every change a client's views must notice; never falls. */
    std::uint64_t revision() const;

    /** The loaded source; all zero before a Load. */
    SourceDescription source() const;

    /** The running master job's id; 0 when none. */
    std::uint32_t job() const;

    /** The running damage grading job's id; 0 when none. */
    std::uint32_t damageJob() const;

    /** The damage grading jobs in queue order, at most 32; only the first ever runs. */
    std::span<const DamageJob> damageJobs() const;

    /** The Phase of a waiting damage grading: kind damageQueued, 20 steps plus two for every
        started block of 1,024 source frames. */
    Phase damageWaitingProgress() const;

    /** Gradings begun from now on run in rounds of independent units (damageUnits) without
        replay copies, where their memory fits; off in a new session. The results are the same. */
    void gradeInUnits(bool on);

    /** Gradings in units begun from now on hold their first pass's renderings whole (about twice
        the source's samples at 48 kHz), where that memory fits, so that the grading pass does not
        render them again; off in a new session. The results are the same. */
    void gradeKeepingRenderings(bool on);

    /** The units of the running grading's current round; 0 when it has none, and then `step`
        advances it. The owner may run a round's units at once on several threads with
        runDamageUnit, calling nothing else of the session meanwhile; the next `step` tallies
        the round in its fixed order. */
    std::int32_t damageUnits() const;

    /** Runs unit `unit` of the running grading's round by at most `budget` 48 kHz frames:
        running, done, or failed (also for a unit that does not exist). */
    units::StepResult runDamageUnit(std::int32_t unit, std::int64_t budget);

    /** Masters begun from now on render their landing passes and saturation probes in windows
        of units (masterUnits); off in a new session. The results are the same. */
    void landInUnits(bool on);

    /** The units of the running master's open window (MasterJob::unitCount: a landing
        pass's, a saturation probe's, the peaks-only delivery's render or the delivery
        metering's round) or of the needles job's open round (its stretches of the source),
        else 0. A `step` that opens a window ends there; the owner may run its units at once on
        as many threads with runMasterUnit, calling nothing else of the session meanwhile, and
        the next `step` closes it (running on its own thread whatever of the units is left). */
    std::int32_t masterUnits() const;

    /** Runs unit `unit` of the open window by at most `budget` frames: running, done, failed
        (also for a unit that does not exist), or waiting for the unit before it or, for a
        front, for the units behind it to take the work of a full ring. */
    units::StepResult runMasterUnit(std::int32_t unit, std::int64_t budget);

    /** The unit steps the running grading's round takes in all, 0 without a round; and its
        Phase as it will read with `share` (0..1) of those steps taken. Both may be asked while
        the round's units run. */
    std::int64_t damageRoundWork() const;
    Phase damageRoundPhase(double share) const;

    /** The running grading's damage so far: minus the difference grade of the worst window
        tallied yet, 0 .. 4 (the grade's own scale); NaN before its first window is tallied or
        without a running grading. The grading's worst window only worsens, so the damage it
        ends with is at least this. */
    double damageSoFar() const;

    /** The project: target, target edits, manual switch and device values. */
    const Project& project() const;

    /** The name of the project's target in the built-in rules. */
    std::string_view targetName() const;

    // Rule4 experiment settings, read when a master is planned; a running master keeps its own.

    /** Replaces the whole settings record. */
    void setRule4(const experiment::Rule4& settings);
    /** Stores the loudness ceiling override as given; NaN is none. */
    void setRule4Ceiling(double ceiling);
    /** Stores the drive override; a value that is not finite is stored as NaN (none). */
    void setRule4Drive(double drive);
    /** Stores the asked target pair, loudness and true-peak ceiling, as given. */
    void setRule4Target(double loudness, double ceiling);
    /** The masters begun from now on take their saturation probes' figures from `memo` where it
        holds them, and keep there the ones they render; none when null. */
    void shareProbes(std::shared_ptr<ProbeMemo> memo);

    /** The built-in Rule4 setting for a target loudness (LUFS); NaN values where it has none.
        Needs no session. */
    static detail::Rule4TargetSetting rule4TargetSetting(double loudness);

    const experiment::Rule4& rule4() const;
    double rule4Ceiling() const;
    double rule4Drive() const;
    double rule4TargetLoudness() const;
    double rule4TargetCeiling() const;

    // Events: each apply and step empties the list and appends that call's events.

    /** The events of the last apply or step call; valid until the next one. */
    std::span<const Notification> events() const;

    /** Appends an event with its job's current Phase: the record's own phase for a progress
        event, else the Phase jobProgress finds for its job. */
    void emit(Notification n);

    /** Appends an event stamped with `phase`. Runs the kind's side effects first (a progress
        event replaces its job's older progress), then stamps the source key, state, revision
        and the Phase's kind, step and steps. An event past the 65th of a call is dropped after
        its side effects and takes no sequence number. Never allocates. */
    void emit(Notification n, const Phase& phase);

    /** The current Phase of a job: the master job, the needles job, the measurement job, the
        running damage grading, in that order; the empty Phase for 0 or an unknown id. */
    Phase jobProgress(std::uint32_t job) const;

    /** The measurement job's id; 0 when none. */
    std::uint32_t measurementJob() const;

    /** Marks the session as one that only measures its source for other sessions to adopt: it
        starts no needles job from then on, since every session measures its own needles and
        none adopts them. */
    void measureOnly() { measureOnly_ = true; }

    /** Marks the session as one whose caller runs the source analysers as work units: the second
        stage waits for analyserUnits() to be taken and their adoption instead of running the
        analysers itself. */
    void measureApart() { measureApart_ = true; }

    /** The source analysers as work units (measureApart), from the load on, while the first stage
        may still run, until the second stage begins its first analyser; null otherwise, once they
        are out, or when the session's budget cannot hold every analyser at once, and then the
        stage runs them itself. The units read the loaded source in place. */
    std::unique_ptr<SourceAnalyserUnits> analyserUnits();

    /** Takes back units that have all ended, during either stage; the second stage then closes
        each analyser from its unit in stage order, with the storage demands, results and events
        of the analysers it runs itself. False for units of another source or not all ended: they
        are dropped and the stage runs the analysers itself. */
    bool adoptAnalyserUnits(std::unique_ptr<SourceAnalyserUnits> units);

    /** Whether the second stage has reached its analysers and waits for units that are out: a
        step does nothing for the measurement until they are adopted. */
    bool awaitsAnalyserUnits() const;

    /** The late crest of the master handed over last, as one work unit (LateCrestUnit) that the
        caller steps on any thread while it goes on with the session, its damage grading above
        all; null when no late crest waits or its row is gone. While the unit is out the session
        steps no late crest and no crest join, and the crest counts as no work of hasWork; a
        cancel or forget of its master ends the crest as it ends a running one, and the unit is
        then refused when it comes back. */
    std::unique_ptr<LateCrestUnit> lateCrestUnit();

    /** Takes back the unit lateCrestUnit handed out: the next step closes an ended unit's crest
        (its last progress, the row's crest and readings, then the join) as when the session
        measures it itself, and the steps go on with the crest of one not ended where it stopped.
        False for a unit the session no longer waits for, which is dropped. */
    bool adoptLateCrestUnit(std::unique_ptr<LateCrestUnit> unit);

    /** True while any job exists, the crest join has rows to visit or a queued master is
        ready to start. */
    bool hasWork() const;

    /** The bytes a step call needs beyond what the session holds: always 0. */
    std::uint64_t stepBytes() const;

    // Commands: every client change goes through apply.

    /** A command's admission and the storage it asks, without the budget check. Changes
        nothing. */
    Checked storageFor(const Command& command) const;

    /** storageFor, then the budget check, then the sample scan of a Load: what apply would
        answer, without applying. Changes nothing. */
    Checked check(const Command& command) const;

    /** Empties the event list, checks the command and either refuses it through reject or
        applies it; an applied command that changes something steps the revision. */
    Answer apply(const Command& command);

    /** Records a refusal: empties the event list, emits the refusal's events and answers
        `answer` with the current revision. */
    Answer reject(Answer answer);

    /** Refuses a request the client could not turn into a command: Contract, one rejected
        event. */
    Answer rejectProtocol(std::uint64_t id);

    // Masters.

    /** Forgets every master: the running master and its job state, the master rows and their
        job records, the running damage grading. Changes no state byte but mastering, raises no
        revision and emits nothing. */
    void clearMasters();
    /** The bytes the master rows need for one more master. */
    std::uint64_t masterRoomBytes() const;

    // The master queue: one master renders at a time, at most 8 wait behind it, and a table of
    // 16 notes tells what became of each master job id.

    /** True when an admitted Master would be queued rather than started. */
    bool masterQueues(const command::Master& master) const;
    /** 0, or 39 (ClippedGain) when the master would raise a clipping source's loudness without
        the client's consent. */
    std::uint8_t masterConsent(const command::Master& master, const Project& project) const;
    /** True when a queue entry carries `job`; 0 is never queued. */
    bool queued(std::uint32_t job) const;
    /** The refusal code, or the storage a master start needs. */
    Checked masterStorage(const command::Master& master, const Project& project, bool promoted) const;
    /** True when the head of the queue should be promoted now. */
    bool queueReady() const;
    /** The measurement ended for good without the mandatory readings. */
    bool readingsNeverCome() const;
    /** The measurement halted before its first stage ended. */
    bool readingsHalted() const;
    /** The master rows in use, oldest first. */
    std::span<const Kept> masters() const;
    /** The running master's recipe; the empty recipe when none runs. */
    const MasterRecipe& jobRecipe() const;
    /** The rule-4 result kept beside master row `row`; null when `row` is not a row in use. */
    const Rule4Result* rule4Result(std::uint64_t row) const;
    /** The drive (dB) the running rule-4 master's saturation walk settled on, as soon as it has:
        long before the master is kept. Empty while it walks and for any other master. Read
        between steps. */
    std::optional<double> runningRule4Drive() const;
    /** The queued masters, head first. */
    std::span<const QueuedMaster> masterQueue() const;
    /** The job notes in insertion order. */
    std::span<const MasterJobNote> masterJobNotes() const;

    // The pending master's audio: every operation names it by its token. A token matches when
    // its source, revision and master are the pending master's and its job is the pending,
    // non-zero job. A refusal answers 1 when no master is pending, 2 for a stale token or a
    // master that holds no samples, and changes nothing.

    /** The pending master's token; all zero when none is pending. */
    MasterToken pendingMaster() const;
    /** channels x frames x 4 for a matching token whose samples are held; else 0. */
    std::uint64_t masterAudioBytes(MasterToken token) const;
    /** The pending master's frames, channels and rate; all zero unless the token matches. */
    struct AudioShape
    {
        std::uint64_t frames = 0;
        std::uint32_t channels = 0;
        std::uint32_t rate = 0;
    };
    AudioShape masterAudioShape(MasterToken token) const;
    /** Copies the planar samples to the start of `out` (overlap allowed): 0 copied; 3 the span
        is too short; 1 or 2. */
    std::uint8_t copyMaster(MasterToken token, std::span<float> out) const;
    /** The held samples; empty unless the token matches. Valid until they are taken, released
        or dropped. */
    std::span<const float> viewMaster(MasterToken token) const;
    /** Moves the samples into `audio` (its former array freed first) with their shape, clears
        the token and bit depth and raises the revision: 0; or 1 or 2. */
    std::uint8_t takeMaster(MasterToken token, MasterAudio& audio);
    /** Frees the samples, clears the token and shape and raises the revision: 0; or 1 or 2. */
    std::uint8_t releaseMaster(MasterToken token);
    /** The WAV plan of the pending master at its delivery bit depth; empty unless the token
        matches. */
    WavPlan masterWavPlan(MasterToken token) const;
    /** Writes bytes `offset` .. `offset` + size - 1 of the pending master's WAV file into `out`:
        0 written; 1 or 2; 4 no plan, an empty span or one over 65,536 bytes, an offset at or
        past the end, or a span over the held samples; 3 the range runs past the file's end. */
    std::uint8_t copyMasterWav(MasterToken token, std::uint64_t offset, std::span<std::uint8_t> out) const;

    // Project export: the project's settings as TOML text. Each answers 1 for an unfit
    // floating-point environment, 2 without a source, 3 before the devices are placed and 35
    // while a device plan is pending; none changes the session.

    /** The length of the project text in `bytes` (code 0, field 255), or the refusal code. */
    Checked exportProjectBytes() const;
    /** Writes the project text from the span's first byte; 18 when the span is too short, and
        then nothing is written. */
    std::uint8_t exportProject(std::span<char> out) const;
    /** The project text in an array of its own; code 30 when that array cannot be had. */
    ProjectText exportProject() const;

    // Worked export: a finished master's full record as TOML text. Each answers 1 for an unfit
    // floating-point environment and 11 when no finished master row has the id; no other state
    // of the session refuses, and none changes it.

    /** The length of master `id`'s worked text in `bytes` (code 0, field 255), or the refusal
        code. */
    Checked exportWorkedBytes(std::uint32_t id) const;
    /** Writes the worked text from the span's first byte; 18 when the span is too short, and
        then nothing is written. */
    std::uint8_t exportWorked(std::uint32_t id, std::span<char> out) const;
    /** The worked text in an array of its own; code 30 when that array cannot be had. */
    WorkedText exportWorked(std::uint32_t id) const;

    /** Applies a command::ImportProject of `text`: the project text replaces the session's
        project, or the Answer says where and why it was refused. */
    Answer importProject(std::uint64_t id, std::string_view text);

    // Members the planner and the measurement implement on the session's record.

    /** The plan inputs of a project over the session's source, results and device set. */
    detail::PlanInputs planInputs(const Project& project) const;
    /** Writes the machine layer of a project's devices from the current measurements and plan. */
    void place(Project& project);
    /** The measurements a master of `project` must still wait for: one bit per analyser slot. */
    std::uint32_t planWaiting(const Project& project) const;
    /** The source's measurements still to come (one bit per analyser slot; the needles, which
        the plan waits for by its own rule, and the waveform index left out): a master planned
        from the project waits for them as well, since any of them may change its bytes. */
    std::uint32_t sourceResultsPending() const;
    /** Recomputes the plan, findings and observations of the session's project. */
    void replan();
    /** The plan view: its state, device plans, findings and sentences, as the last replan left it. */
    const PlanView& planView() const;
    /** Starts the needles job when the project's need is not covered by its result or job. */
    void requestNeedles();
    /** Drops the needles job and its result. */
    void clearNeedles();
    /** The stretches of the needles job's open round, each a unit; 0 when none is open. */
    std::int32_t needlesUnits() const;
    /** Measures stretch `unit` of the open round by at least a chunk and up to `budget` frames:
        running, done, or failed for no such unit. */
    units::StepResult runNeedlesUnit(std::int32_t unit, std::int64_t budget);
    /** One step of the running needles job: its storage and analysis, the next 1,024 frames (or,
        when the owner runs units, the close of a round of stretches and the opening of the next),
        or the finish and the result. */
    void stepNeedles();
    /** Reports the needles slot's result in a measurement event. */
    void needlesChanged();
    /** The storage the needles analysis at `thresholdDb` dBTP needs for the loaded source. */
    Checked needlesStorage(double thresholdDb) const;
    /** The running needles job's id; 0 when none. */
    std::uint32_t needlesJob() const;
    /** One step of the loaded source's waveform index: its storage and tree, then 1,024 frames,
        and its result once every frame is in. */
    void stepWaveform();
    /** The loaded source's waveform index; after an adoption, the adopted analysis's copy. */
    const detail::WaveformIndex& waveformState() const;
    /** Ends every damage grading job. */
    void endAllDamage();
    /** While the machine values are placed, recomputes the view's two equaliser curves at the
        source's rate: every equaliser device, and the equaliser without the high-pass. */
    void refreshEqCurve();
    /** One step of the loaded source's first measurement stage: prepares, feeds, finishes or
        stores the loudness meter, the clip runs and the loudness measurement, and reports it. */
    void stepMeasurements();
    /** A measurement job exists and the loaded source's first stage is not over. */
    bool firstStageRunning() const;
    /** One step of the loaded source's second measurement stage: a queued sentence, the needles
        request, the close of the first stage, one unit of the current source analyser, or the
        close of the stage. */
    void stepSourceMeasurements();
    /** A measurement job exists, the first stage is over and the second is not. */
    bool sourceStageRunning() const;
    /** The second stage waits for its analysers to be handed out as units. */
    bool analyserUnitsDue() const;
    /** The analysers may go out as units: measureApart, the second stage's record made for this
        source, no analyser begun or adopted. */
    bool analyserUnitsUntaken() const;

    // Views: the session's state as one record, built on the fly or copied into a Snapshot that
    // outlives the session. A snapshot is the client's: it is not charged to the budget.

    /** An owned copy of the full view. */
    Snapshot snapshot() const;
    /** The bytes snapshot() allocates; allocates nothing. */
    std::uint64_t snapshotBytes() const;
    /** An owned copy of the summary view: the results without their arrays. */
    Snapshot summary() const;
    /** The bytes summary() allocates; allocates nothing. */
    std::uint64_t summaryBytes() const;
    /** An owned copy of the full view with the master rows stripped of their heavy parts. */
    Snapshot sourceSnapshot() const;
    /** The bytes sourceSnapshot() allocates; allocates nothing. */
    std::uint64_t sourceSnapshotBytes() const;
    /** The view of the session's state; its spans and texts point into the session and are
        valid until the next change. */
    SnapshotView buildView() const;
    /** The view with each result copied into `scratch` (room for 14) without its arrays, and
        measurementDetail false; the master rows stripped when the capabilities ask it. */
    SnapshotView buildSummary(std::span<MeasurementResult> scratch) const;
    /** The view with the master rows stripped. */
    SnapshotView buildSourceSnapshot() const;

    // Measurement queries: plot-ready, range-cut and thinned series of the measurements.

    /** What query(q) would allocate, and the answer code it would carry when not 0. Changes
        nothing. */
    QueryStorage queryStorage(const MeasurementQuery& query) const;
    /** Answers a query about the loaded source or a master; every refusal is an answer code.
        Source answers are kept in a two-entry cache until the result they read changes. */
    QueryResult query(const MeasurementQuery& query);
    /** What masterWaveformChunk(q, pcm) would allocate, and its answer code when not 0. */
    QueryStorage masterWaveformChunkStorage(const MeasurementQuery& query, const Pcm& pcm) const;
    /** Columns (kind 9) or waveform lanes (kind 10) of a chunk of a master's delivered audio,
        frames `from` up to `to`, that the client passes back. */
    QueryResult masterWaveformChunk(const MeasurementQuery& query, const Pcm& pcm);

    // Source analysis reuse: a later session of the same source adopts the measurement of an
    // earlier one instead of measuring again.

    /** The demand for taking a source analysis (with the waveform index's copy when
        `withWaveform`), passed through demand, or the refusal: 2 no source; 17 no samples held;
        4 an adopted analysis is shared, the measurement is not finished or a measurement job
        runs. */
    Checked sourceAnalysisStorage(bool withWaveform = true) const;
    /** A new analysis of the measured source; null when the storage is refused or cannot be
        had. The session is not changed. Without `withWaveform` the analysis leaves out the
        waveform index, which only a display or a kept measurement reads: the masters of a
        session that adopts it read none of it, and the waveform's result stays as measured. */
    std::unique_ptr<SourceAnalysis> sourceAnalysis(bool withWaveform = true) const;
    /** Applies `load` with `analysis` on offer: a new source whose measurement key and bit
        depth match it adopts it instead of being measured; one that does not match is refused
        with Contract and nothing changes. The analysis must outlive its adoption. */
    Answer loadAnalysed(const command::Load& load, const SourceAnalysis* analysis);
    /** The adopted analysis; null when none. */
    const SourceAnalysis* sharedAnalysis() const;

    // Stepping: the only way work advances inside a session.

    /** Serves the session's jobs one work unit at a time in their fixed order, at most
        min(budget, 16) units, then re-plans once. Empties the event list first. Refused, with
        one fault event and nothing run, on a thread whose floating-point environment is unfit. */
    StepReport step(std::uint32_t budget);

private:
    friend class detail::Driver;
    friend struct detail::MasterPlanning;
    friend struct detail::SessionProbe;
    friend struct detail::FirstStage;
    friend struct detail::ReadingsProbe;
    friend struct detail::QueryAnswers;
    friend struct detail::SourceStage;

    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

    explicit Session(const Capabilities& capabilities);

    static constexpr std::size_t kMostMachineDifferences = 37;
    static constexpr std::size_t kEqCurvePoints = 128;

    /** A refusal with the numbers that explain it, or a pass with the command's storage. */
    struct Verdict
    {
        Checked checked;
        std::optional<double> value;
        std::optional<double> low;
        std::optional<double> high;
    };

    Verdict judge(const Command& command) const;
    /** The budget check of a command's storage, then a Load's sample scan. */
    Checked budgetAndScan(const Command& command, const Checked& stored) const;
    Verdict ownChecks(const Command& command) const;
    Verdict checkLoad(const command::Load& load) const;
    /** NoAudio for missing channel arrays, NotFinite for the first sample that is not finite. */
    static Checked scanSamples(const Pcm& pcm);
    /** scanSamples of a fed Load, in one pass over its feed: NoAudio when the feed fails. */
    static Checked scanFed(const command::Load& load);
    /** Applies an admitted Load; false, changing nothing, when the platform cannot supply the
        blocks it needs. */
    bool applyLoad(const command::Load& load, std::uint32_t& job);
    /** The bytes held by the running damage grading and the late master crest. */
    std::uint64_t releasableBytes() const;
    /** The source's samples are held (copied or borrowed). */
    bool holdsSource() const { return sourceChannels_[0] != nullptr; }
    /** The source's frames can be read: held, or fed a window at a time (and the feed has not
        failed). */
    bool readsSource() const { return holdsSource() || (feed_ != nullptr && !feedFailed_); }
    /** Frames `from` to `from + n` of a fed source as pass `reader` (1 the first stage, 2 the
        source analysers) reads them, `n` at most a window: `at` points into the pass's window,
        which is read again from the feed when it does not hold them. False when the feed fails,
        which ends the measurement. */
    bool fedFrames(std::uint32_t reader, std::uint64_t from, std::uint64_t n, std::array<const float*, 2>& at);
    /** Channel `c` of the loaded source; null past its channels or when none is held. */
    const float* sourceChannel(std::uint32_t c) const { return c < sourceChannels_.size() ? sourceChannels_[c] : nullptr; }
    Verdict checkEditTarget(const command::EditTarget& edit) const;
    Verdict checkEditDevice(const command::EditDevice& edit) const;
    Verdict checkRevertEdits(const command::RevertEdits& revert) const;
    /** The device's bit is set in the session's device set. */
    bool deviceAllowed(Device device) const;

    /** True when an admitted command would change nothing. */
    bool changesNothing(const Command& command) const;
    /** Applies an admitted command; answers the job it started or names. */
    std::uint32_t applyAdmitted(const Command& command);
    void applySetTarget(std::uint16_t target);
    void applyEditTarget(const command::EditTarget& edit);
    void applyEditDevice(const command::EditDevice& edit);
    void applyRevertEdits(const command::RevertEdits& revert);

    /** An import's storage: PlanPending while a device plan is pending, else the byte estimate. */
    Checked checkImport(const command::ImportProject& import) const;
    /** Reads an admitted import's text; a refusal's code and position go into `answer`. Memory
        (30) when the reading cannot get its memory. */
    std::unique_ptr<detail::ImportedProject> readImport(const command::ImportProject& import, Answer& answer) const;
    /** Replaces the project with a read one and keeps its machine differences. */
    void installImport(const detail::ImportedProject& read);

    /** The export's refusal code, 0 when the project text can be written. */
    std::uint8_t exportRefusal() const;
    /** Writes the project text into the sink. */
    void writeProjectText(detail::TextSink& sink) const;

    /** The worked export's refusal code, or 0 with the index of master `id`'s finished row. */
    std::uint8_t workedRefusal(std::uint32_t id, std::uint64_t* index) const;
    /** Writes the worked text of the finished row at `index` into the sink. */
    void writeWorkedText(detail::TextSink& sink, std::uint64_t index) const;

    /** The first byte of the plan view: 0 before any plan, 1 or 2 while it awaits an input, 3
        when it awaits nothing. */
    std::uint8_t planState() const;

    /** Points a view's master rows at stripped copies and clears its masterDetail. */
    void stripMasterRows(SnapshotView& view) const;
    /** Takes over the offered analysis: its results, its finished measurement and a placed
        plan. Called by the Load of a matching new source. */
    void adoptAnalysis();
    /** The bytes of the session's own table of an adopted forensics result. */
    std::uint64_t adoptedForensicsBytes() const;
    /** Whether a Load of `load` is refused because the analysis on offer is not its source's. */
    bool offeredAnalysisMismatch(const command::Load& load) const;
    /** detail::sourceKey of a held Load's samples, hashed once for the checks and the apply of
        one apply call: the hash reads every sample on one core. */
    std::uint64_t loadSourceKey(const Pcm& pcm) const;

    /** Records or updates the note of master job `job`; 0 is ignored. A seventeenth note
        pushes out the first finished one, or the oldest when none is finished. */
    void noteMasterJob(std::uint32_t job, MasterJobState state);
    /** Removes that job's queue entry, if any. */
    void removeQueued(std::uint32_t job);
    /** Removes that job's note, if any. */
    void forgetMasterJob(std::uint32_t job);
    /** The source judged under `project`, with the session's rule-4 target. */
    SourceReport sourceReportOf(const Project& project) const;
    /** The checks of a Master that will be queued: the queue's room, the fraction, the source
        key, revision and chain kind, the consent and a job id. Asks no storage. */
    Checked queuedMasterChecks(const command::Master& master) const;
    /** The checks and storage of a Master that will start at once. */
    Checked startedMasterChecks(const command::Master& master) const;
    /** Applies an admitted Master: queues it or begins it; answers its job id. */
    std::uint32_t applyMaster(const command::Master& master);
    /** Queues an admitted Master; answers its new job id. */
    std::uint32_t queueMaster(const command::Master& master);
    /** Promotes the head of the queue: starts it, or refuses it with a failed note and a
        rejected event. */
    void promoteQueuedMaster();
    /** Starts a master now; job 0 draws a new id. False when no master job could be begun. */
    bool beginMaster(const command::Master& master, const Project& project, bool imported, std::uint32_t job);

    /** Creates the master job from `plan` and begins it. False when the job cannot be had or
        cannot take what the plan priced. */
    bool startMaster(const detail::MasterPlan& plan);
    /** One unit of the running master: drive the measurements it waits for, plan and start it,
        or render one slice and complete it once the render has ended. */
    void stepMaster();
    void stepWaitingMaster(std::uint32_t waiting);
    void startWaitedMaster();
    void stepMasterRender();
    /** Summarizes the landing and steps its traces; true once they are complete. */
    bool traceMaster();
    /** Files the finished master's row, publishes its report and hands its audio over. */
    void completeMaster(bool rendered, bool asIs);
    /** Emits the report facts of a finished master in their order. */
    void emitReportFacts(const detail::MasterJob& job, const MasterReport& report);
    /** A fact notification of the running master, with its Phase; nothing when absent. */
    void emitMasterFact(const std::optional<text::Fact>& fact);
    /** Ends the running master for want of memory: the memory fault, with `bytes` needed. */
    void masterMemoryFault(double bytes);
    /** Clears the running master's job fields: id, mastering, recipe, kept fields, Phase. */
    void clearRunningMaster();

    /** 0 when `token` names the pending master and its samples are held; else 1 or 2. */
    std::uint8_t matchMaster(const MasterToken& token) const;
    /** Makes a finished master's delivery the pending master, freeing an earlier one. */
    void handOverMaster(std::shared_ptr<float[]> samples, std::uint64_t frames, std::uint32_t channels,
        std::uint32_t rate, std::uint32_t bits, std::uint32_t job);
    /** Frees the pending master and clears its token and shape. */
    void dropPendingMaster();

    /** Ends job `job` at once, whatever its kind; emits nothing. */
    void dropJob(std::uint32_t job);
    /** Ends job `job` with a contract fault: drops it, steps the revision and emits the fault
        with the Phase the job had before. */
    void failJob(std::uint32_t job);
    /** Places the machine values again after analyser `analyzer`'s result was stored. */
    void placeAgain(Analyzer analyzer);
    /** Asks for the needles again after a master ended early, when the plan's needles result
        does not agree with its need. */
    void needlesAfterDroppedMaster();
    /** The position of damage grading job `job` in the queue; the queue length when it is not
        queued. */
    std::uint64_t damageIndex(std::uint32_t job) const;
    /** Lets the tempo analyser run next when the plan waits for it and the current source
        analyser has not begun; the analysers resume where they were once tempo is stored. */
    void preferTempo(std::uint32_t waitMask);

    /** The answer to a query about a master row, `v` holding the query and its storage code. */
    QueryResult masterQuery(QueryView& v, const QueryStorage& storage);
    /** Drops the cached query answers that read an analyser's result. */
    void invalidateQueryCache(Analyzer analyzer);
    /** Settles every master's crest comparison when the source's band crest will not come. */
    void settleMasterCrest(MeasurementReason reason);
    /** Starts comparing the masters' crests with the source's band crest, from the first row. */
    void startMasterCrestJoin();
    /** One unit of the crest join: a slice of the source's crest blocks copied beside a row's,
        one step of a band's comparison, or a row that cannot be compared settled. */
    void stepMasterCrestJoin();
    /** Ends row `index`'s crest comparison with `reason`, and announces it. */
    void failCrestJoin(std::uint64_t index, MeasurementReason reason);
    /** Announces row `index`'s crest, with its impact and bands once joined, and moves on. */
    void finishCrestJoin(std::uint64_t index);

    // Job commands: Cancel, Forget and GradeDamage.

    Verdict checkCancel(const command::Cancel& cancel) const;
    Verdict checkForget(const command::Forget& forget) const;
    Verdict checkGradeDamage(const command::GradeDamage& grade) const;
    /** Ends any job: a queued master, the running master, the measurement, the needles, the late
        crest or a damage grading, with its cancellation fact. */
    void applyCancel(const command::Cancel& cancel);
    /** Removes a queued master or a finished master row with everything that serves it. */
    void applyForget(const command::Forget& forget);
    /** Queues the damage grading of a finished row; answers the grading's job id. */
    std::uint32_t applyGradeDamage(const command::GradeDamage& grade);
    /** The index of the row with master id `master`; the row count when there is none. */
    std::uint64_t rowIndex(std::uint32_t master) const;
    /** Removes row `index` and its job record; later rows and records move up one place. */
    void removeMasterRow(std::uint64_t index);
    /** Cancels a master that waits for the measurements of a measurement job just dropped. */
    void cancelWaitingMaster();

    // Damage grading: a queue of up to 32 gradings, the first of which may run.

    /** One scheduler unit of damage work: starts the first grading when none runs, then steps. */
    void serveDamage();
    /** Starts queue entry 0; false when its memory demand was refused (the entry then ends). */
    bool startDamage();
    /** One unit of the running grading. */
    void stepDamage();
    /** Puts the running grading back to waiting, discarding its work. */
    void parkDamage();
    /** Ends queue entry `index` with `reason` (0 when the grading finished). */
    void endDamage(std::uint64_t index, MeasurementReason reason, bool announce);
    /** Writes the blocked and waiting marks of the queue entries. */
    void markDamageJobs();

    // The late crest: the finished master job that measures the master's crest after hand-over.

    /** One unit of the late crest job. */
    void stepLateMasterCrest();
    /** Ends the late crest job; the row's crest is stopped (cancelled) or unavailable. */
    void cancelLateMasterCrest(MeasurementReason reason, bool announce);
    /** Keeps a finished master's job as the late crest job when it can measure the crest. */
    void keepLateCrest(std::unique_ptr<detail::MasterJob> job, bool keep, std::uint32_t master);
    /** A late crest job exists, here or out as a unit. */
    bool lateCrestPending() const { return lateCrest_ || lateCrestOut_; }
    /** Forgets a unit that is out: it is refused when it comes back. */
    void dropLateCrestUnit();

    // The record, in the order its members are made; ~Session frees them in reverse.
    experiment::Rule4 rule4_{};
    double rule4Ceiling_ = kNone;
    double rule4Drive_ = kNone;
    double rule4TargetLoudness_ = kNone;
    double rule4TargetCeiling_ = kNone;
    std::shared_ptr<ProbeMemo> probeMemo_;
    Capabilities capabilities_;
    std::uint32_t needlesJob_ = 0;
    Phase needlesPhase_;
    std::uint32_t measurementJob_ = 0;
    std::uint32_t measurementStage_ = 0;
    std::uint32_t masterSteps_ = 0;
    Phase measurementPhase_;
    Phase masterPhase_;
    detail::EventList events_;
    std::uint8_t state_ = codeOf(SessionState::Empty);
    std::uint8_t haltedFrom_ = codeOf(SessionState::Loaded);
    std::uint8_t mastering_ = 0;
    std::uint8_t placedFlag_ = 0;
    std::uint64_t revision_ = 0;
    Project project_{};
    detail::PlanMemory plan_{};
    std::array<EqPoint, kEqCurvePoints> eqCurve_{};
    std::array<EqPoint, kEqCurvePoints> eqOnlyCurve_{};
    std::array<MachineDifference, kMostMachineDifferences> machineDifferences_{};
    std::uint64_t machineDifferenceCount_ = 0;
    bool imported_ = false;
    /** Set by measureOnly: no needles job is started. */
    bool measureOnly_ = false;
    /** Set by measureApart, cleared when the stage runs its analysers itself after all. */
    bool measureApart_ = false;
    std::uint64_t measurementKey_ = 0;
    /** The key loadSourceKey hashed for the Load being applied; empty outside apply. */
    mutable std::optional<std::uint64_t> loadSourceKey_;
    /** Set while apply runs, so that loadSourceKey keeps its hash for that call only. */
    bool applying_ = false;
    SourceDescription source_;
    std::array<MeasurementResult, kAnalyzerCount> results_{};
    std::array<OwnedMeasurements, kAnalyzerCount> ownedResults_{};
    std::uint64_t ownedResultBytes_ = 0;
    std::unique_ptr<detail::MeasurementWorkspace> workspace_;
    /** The session's own copy of the source, planar; empty when the Load borrowed it. */
    std::unique_ptr<float[]> samples_;
    /** The loaded source's channels, in samples_ or the caller's own; null when none is held. */
    std::array<const float*, 2> sourceChannels_{};
    std::unique_ptr<char[]> name_;
    std::uint32_t masterJob_ = 0;
    std::uint32_t jobCounter_ = 0;
    std::uint64_t masterRowCount_ = 0;
    std::uint64_t masterSlots_ = 0;
    bool crestJoin_ = false;
    std::uint64_t crestJoinCursor_ = 0;
    std::uint32_t damageJob_ = 0;
    Phase damagePhase_;
    /** The first measurement stage of the loaded source. */
    std::unique_ptr<detail::ReadingsState> readings_;
    /** The second measurement stage of the loaded source. */
    std::unique_ptr<detail::SourceMeasurementState> sourceMeasurement_;
    /** The needles job and its result. */
    detail::NeedlesState needles_;
    /** The analysis whose results the session's slots point into; null when none. */
    const SourceAnalysis* sharedAnalysis_ = nullptr;
    /** The analysis a loadAnalysed offers, while its Load is applied. */
    const SourceAnalysis* offeredAnalysis_ = nullptr;
    /** The session's own writable copy of an adopted forensics result's numbers. */
    std::unique_ptr<MeasurementNumber[]> adoptedForensics_;
    /** The loaded source's waveform index. */
    detail::WaveformIndex waveform_;
    /** The loaded source's Load asked for no waveform index. */
    bool waveformSkipped_ = false;
    /** The feed of a fed source; null when the source is held or none is loaded. */
    SourceFeed* feed_ = nullptr;
    bool feedFailed_ = false;
    /** A window of fed frames for each of the two passes, both channels each. */
    std::unique_ptr<float[]> feedWindows_;
    std::array<std::uint64_t, 2> windowFrom_{};
    std::array<std::uint64_t, 2> windowFrames_{};
    /** The master rows and, one per row of capacity, their job records. */
    std::unique_ptr<Kept[]> masterRows_;
    std::unique_ptr<detail::MasterJobRecord[]> masterRecords_;
    /** As many rows as the row array: stripped copies that summaries and source snapshots
        point into. */
    mutable std::unique_ptr<Kept[]> strippedRows_;
    /** The running master's job object and the bytes admitted for it. */
    std::unique_ptr<detail::MasterJob> masterObject_;
    std::uint64_t masterJobBytes_ = 0;
    MasterRecipe recipe_{};
    /** What a master begun while its plan waited keeps for its later start. */
    bool waitsForPlan_ = false;
    bool keptForce_ = false;
    std::optional<double> keptFraction_;
    bool keptImported_ = false;
    /** The running master's landing summary and its trace stepping. */
    LandingSummary landingSummary_{};
    bool tracing_ = false;
    std::uint32_t traceCursor_ = 0;
    /** The master job the current unit serves, kept while its completion clears the id. */
    std::uint32_t masterPhaseJob_ = 0;
    /** Why rows whose source crest will not come cannot be compared. */
    MeasurementReason crestSettleReason_ = MeasurementReason::pending;
    /** The master queue, head first, and the master job notes. */
    std::array<QueuedMaster, 8> masterQueue_{};
    std::uint64_t masterQueueCount_ = 0;
    std::array<MasterJobNote, 16> masterNotes_{};
    std::uint64_t masterNoteCount_ = 0;
    /** The pending master: its token, planar samples, shape and delivery bit depth. */
    MasterToken pendingToken_{};
    std::shared_ptr<float[]> pendingSamples_;
    std::uint64_t pendingFrames_ = 0;
    std::uint32_t pendingChannels_ = 0;
    std::uint32_t pendingRate_ = 0;
    std::uint32_t pendingBits_ = 0;
    /** The last two source query answers; made at the first one, dropped with the source. */
    std::unique_ptr<detail::QueryCache> queryCache_;
    /** The damage grading queue, its running grading and the bytes admitted for it. */
    std::array<DamageJob, 32> damageQueue_{};
    std::uint64_t damageCount_ = 0;
    std::unique_ptr<detail::DamageHolder> damageHolder_;
    std::uint64_t damageBytes_ = 0;
    bool unitGrading_ = false;
    bool keptGrading_ = false;
    bool unitLanding_ = false;
    /** The late crest job, the id of the row it measures and the bytes admitted for it. */
    std::unique_ptr<detail::MasterJob> lateCrest_;
    std::uint32_t lateCrestId_ = 0;
    std::uint64_t lateCrestBytes_ = 0;
    /** The late crest is out as a unit; the number of its hand-out; the job came back ended from
        a unit, with that last step's result, for the next step to close. */
    bool lateCrestOut_ = false;
    std::uint64_t lateCrestTicket_ = 0;
    bool lateCrestEnded_ = false;
    std::uint8_t lateCrestStatus_ = 0;
};

} // namespace korvane::session
