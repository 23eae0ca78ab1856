// The running master: its start from a plan, the unit that waits for the plan's inputs, plans,
// starts and renders it in slices, and its completion with the landing traces, the row, the
// report facts and the hand-over of its audio.

#include "core/session/Session.h"

#include "core/config/Config.h"
#include "core/master/EngineValues.h"
#include "core/master/LandingBudgets.h"
#include "core/master/LandingOps.h"
#include "core/master/MasterJob.h"
#include "core/planner/GlueCurve.h"
#include "core/planner/Rules.h"
#include "core/session/detail/Driver.h"
#include "core/session/detail/MasterJobProgress.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/session/detail/results/Rule4ResultOf.h"
#include "core/experiment/Rule4Facts.h"
#include "core/text/Facts.h"
#include "core/text/MasterReportText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace korvane::session {
namespace {

constexpr std::uint32_t kMostSteps = 4294967295u;
// The needles' place in the waiting mask. stepWaitingMaster tests it ahead of the other bits.
constexpr std::uint32_t kNeedlesBit = 1u << 12;
// Holds a running bar just short of full, so that 1.0 is reported only by a slice that ended the
// render.
constexpr double kMostRunningFraction = 0.999999;
constexpr int kTracesPerUnit = 1024;

// A row and a job record stay within the bytes the budget charges for them.
static_assert(sizeof(Kept) <= 8640, "a master row is charged 8,640 bytes");
// masterRoomBytes uses the same figures: 19,696 for each record, and 17,280 for each row slot,
// which is twice 8,640 because beginMaster allocates both masterRows_ and strippedRows_. Raising a
// limit here means raising it there.
static_assert(sizeof(detail::MasterJobRecord) <= 19696, "a master job record is charged 19,696 bytes");

LandingSummary freshSummary()
{
    LandingSummary summary;
    summary.end = LandingEnd::unconfirmed;
    return summary;
}

template <class T>
std::unique_ptr<T[]> zeroed(std::size_t count)
{
    // The trailing parentheses set every element to zero, and nothrow turns a refusal into a null
    // pointer the caller has to test.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

std::uint32_t passesRun(const detail::MasterJob& job)
{
    // Adds the passes of earlier landings to those of the current solver. Negative counts are
    // taken as 0.
    return static_cast<std::uint32_t>(std::max(job.solver.passCount, 0) + std::max(job.passesBefore, 0));
}

/** Allocates the row's metering, section, work and crest storage that `plan` priced; false
    when the platform refuses any of it. */
bool rowStorage(detail::MasterJobRecord& record, const detail::MasterPlan& plan)
{
    // A count of 0 succeeds and leaves the array null, so a null array is a failure only when
    // elements were asked for.
    const auto sized = [](auto& array, std::uint64_t count) {
        using T = typename std::remove_reference_t<decltype(array)>::element_type;
        if (count != 0)
            array = zeroed<T>(static_cast<std::size_t>(count));
        return count == 0 || array != nullptr;
    };
    record.sectionCount = plan.meterBlocks;
    record.costWorkCount = plan.blockSlots;
    record.crestBlocks = plan.crestBlocks;
    // The chain stops at the first refusal and leaves the later arrays null although their counts
    // are already recorded. On false the row must not be used; startMaster gives up at once.
    const bool ok = sized(record.columns, plan.waveCells) && sized(record.summaries, plan.waveColumns) &&
                    sized(record.momentary, plan.meterBlocks) && sized(record.shortTerm, plan.meterBlocks) &&
                    sized(record.sections, plan.meterBlocks) && sized(record.costWork, plan.blockSlots) &&
                    sized(record.crestNumbers, 10 * plan.crestBlocks) &&
                    sized(record.crestReference, 5 * plan.crestBlocks);
    detail::MasterMeterRow& m = record.meter;
    m = detail::MasterMeterRow{};
    m.columns = {record.columns.get(), static_cast<std::size_t>(plan.waveCells)};
    m.summaries = {record.summaries.get(), static_cast<std::size_t>(plan.waveColumns)};
    m.momentary = {record.momentary.get(), static_cast<std::size_t>(plan.meterBlocks)};
    m.shortTerm = {record.shortTerm.get(), static_cast<std::size_t>(plan.meterBlocks)};
    return ok;
}

/** Points the job's row storage at the record's: the job's cost and crest measurements write
    into the row, so the report's spans stay valid after the job is gone. */
void lendRowStorage(detail::MasterJob& job, const detail::MasterJobRecord& record)
{
    // The job writes through these spans, so the record's arrays must stay allocated for as long
    // as the job runs. An as-is job has no row storage, and its null arrays give spans of length
    // 0.
    job.row = record.meter;
    job.sectionStore = {record.sections.get(), static_cast<std::size_t>(record.sections ? record.sectionCount : 0)};
    job.costWork = {record.costWork.get(), static_cast<std::size_t>(record.costWork ? record.costWorkCount : 0)};
    job.crestStore = {record.crestNumbers.get(),
                      static_cast<std::size_t>(record.crestNumbers ? 10 * record.crestBlocks : 0)};
    job.crestSourceStore = {record.crestReference.get(),
                            static_cast<std::size_t>(record.crestReference ? 5 * record.crestBlocks : 0)};
}

/** Frees the landing's pre-limiter cache once the master measures itself: every landing is over
    then and nothing replays it, while the measurement and the late crest still take a while. */
void releaseLandingCache(detail::MasterJob& job)
{
    // Relies on the order of the phase enumerators: everything from measure to measured counts as
    // landed. A phase inserted between them would free the cache as well. Clearing cacheOn makes
    // later calls do nothing.
    const auto phase = static_cast<std::uint8_t>(job.phase());
    const bool landed = phase >= static_cast<std::uint8_t>(detail::MasterPhase::measure) &&
                        phase <= static_cast<std::uint8_t>(detail::MasterPhase::measured);
    if (landed && job.solver.cacheOn) {
        job.solver.cache = mastering::PreLimiterCache{};
        job.solver.cacheOn = false;
    }
}

bool asIsJob(const detail::MasterJob& job)
{
    return job.planned.delivery != DeliveryMode::mastered;
}

/** An engine number read exactly, 0 when the key is missing or holds no number. */
double engineOrZero(std::string_view path)
{
    const double v = detail::engineNumber(detail::rules().engine, path);
    return std::isfinite(v) ? v : 0.0;
}

} // namespace

// The span covers finished rows only, not the one being rendered. beginMaster replaces the array
// when it grows, so a caller must not hold the span across a new master.
std::span<const Kept> Session::masters() const
{
    return {masterRows_.get(), static_cast<std::size_t>(masterRowCount_)};
}

const MasterRecipe& Session::jobRecipe() const
{
    return recipe_;
}

// Sets up the next master and either starts it or leaves it waiting for its inputs. A job of 0
// takes a new id, any other value is used as given. False means that memory was refused.
bool Session::beginMaster(const command::Master& master, const Project& project, bool imported, std::uint32_t job)
{
    parkDamage();
    cancelLateMasterCrest(MeasurementReason::cancelled, true);
    const detail::MasterPlan plan = detail::MasterJob::plan(*this, master, project);
    if (masterRowCount_ == masterSlots_) {
        // One more row and job record; the rows and records in use move over.
        const std::uint64_t slots = masterSlots_ + 1;
        // All three blocks are obtained before a row is moved, so a refusal leaves the finished
        // masters in place. strippedRows_ starts blank, as its old contents are not carried over.
        std::unique_ptr<Kept[]> rows(new (std::nothrow) Kept[slots]);
        std::unique_ptr<detail::MasterJobRecord[]> records(new (std::nothrow) detail::MasterJobRecord[slots]);
        std::unique_ptr<Kept[]> stripped(new (std::nothrow) Kept[slots]);
        if (!rows || !records || !stripped)
            return false;
        for (std::uint64_t i = 0; i < masterRowCount_; ++i) {
            rows[i] = std::move(masterRows_[i]);
            records[i] = std::move(masterRecords_[i]);
        }
        masterRows_ = std::move(rows);
        masterRecords_ = std::move(records);
        strippedRows_ = std::move(stripped);
        masterSlots_ = slots;
    }
    masterJob_ = job != 0 ? job : ++jobCounter_;
    mastering_ = 1;
    masterSteps_ = 0;
    landingSummary_ = freshSummary();
    tracing_ = false;
    traceCursor_ = 0;
    // With an id given by the caller the mask is worked out for the project passed in; otherwise
    // the session's current plan already holds it. Pending source results are added in both cases.
    const std::uint32_t waiting =
        (job != 0 ? planWaiting(project) : plan_.view.waitingMask) | sourceResultsPending();
    // A command that brings a ready chain, with a kind other than 0, never waits for the planner's
    // inputs.
    waitsForPlan_ = master.ready.kind == 0 && waiting != 0;
    // The command is not kept. startWaitedMaster builds a new one from these fields once the
    // inputs are there.
    keptForce_ = master.force;
    keptFraction_ = master.fraction;
    keptImported_ = imported;
    recipe_ = MasterRecipe{};
    recipe_.project = project;
    recipe_.sourceKey = source_.key;
    recipe_.rulesHash = config::Config::versions().withoutPresentation;
    recipe_.origin = plan.ready.kind;
    if (!waitsForPlan_)
        return startMaster(plan);

    Phase phase;
    phase.kind = PhaseKind::analyse;
    phase.version = config::Config::versions().full;
    phase.passes = detail::expectedPasses(detail::rules().engine, plan.mode);
    const std::uint64_t slices = (source_.frames + 1023) / 1024;
    // Estimates three steps for each slice of 1,024 frames plus 64. A source of 1,024,000 frames
    // has 1,000 slices and gives 3,064 steps. The cap of 4,294,967,231 leaves room for the 64
    // within 32 bits.
    phase.steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(3 * slices, 4294967231u) + 64);
    phase.analyzers = PhaseAnalyzers{};
    masterPhase_ = phase;
    return true;
}

// Fills the record one past the finished rows and creates the job object. The row is not counted
// yet, so on false the finished masters are untouched and the caller decides how the job ends.
bool Session::startMaster(const detail::MasterPlan& plan)
{
    detail::MasterJobRecord& record = masterRecords_[masterRowCount_];
    record = detail::MasterJobRecord{};
    record.chain = plan.ready;
    if (plan.delivery == DeliveryMode::mastered) {
        // A negative bucket count becomes 0, and the tests below accept null bucket arrays in that
        // case.
        const auto n = static_cast<std::size_t>(std::max(plan.traceBuckets, 0));
        record.buckets = static_cast<std::uint32_t>(n);
        record.passes = zeroed<LandingPass>(detail::MasterJobRecord::kPassSlots);
        record.limiterBuckets = detail::zeroedBuckets(n);
        record.cutPeaksBuckets = detail::zeroedBuckets(n);
        if (plan.glueTrace)
            record.glueBuckets = detail::zeroedBuckets(n);
        if (plan.saturationTrace)
            record.saturationBuckets = detail::zeroedBuckets(n);
        record.glue = plan.glueTrace;
        if (!record.passes || (n != 0 && (!record.limiterBuckets || !record.cutPeaksBuckets)) ||
            (plan.glueTrace && n != 0 && !record.glueBuckets) ||
            (plan.saturationTrace && n != 0 && !record.saturationBuckets))
            return false;
        if (!rowStorage(record, plan))
            return false;
    }
    // The old job object is freed first, so that two of them are never held at once.
    masterObject_.reset();
    masterObject_.reset(new (std::nothrow) detail::MasterJob);
    if (masterObject_) {
        // Both are set before begin runs, so the job starts with them in place.
        masterObject_->pass.units = unitLanding_;
        masterObject_->probeMemo = probeMemo_;
    }
    if (!masterObject_ || !masterObject_->begin(*this, plan))
        return false;
    lendRowStorage(*masterObject_, record);
    masterJobBytes_ = plan.storageBytes;
    waitsForPlan_ = false;
    // The plan has taken up the force flag and the fraction by now; left standing, they would
    // carry over into a later start.
    keptForce_ = false;
    keptFraction_.reset();
    masterSteps_ = 0;
    landingSummary_ = freshSummary();
    tracing_ = false;
    traceCursor_ = 0;

    recipe_.fingerprint = detail::MasterJob::fingerprint(plan.ready);
    recipe_.deliveryRate = plan.deliveryRate;
    recipe_.deliveryBits = plan.ready.deliveryBits;
    recipe_.origin = plan.ready.kind;
    record.master = masterJob_;
    record.sourceKey = source_.key;
    record.measurementKey = measurementKey_;
    record.fingerprint = recipe_.fingerprint;
    record.rulesHash = recipe_.rulesHash;
    record.deliveryRate = plan.deliveryRate;
    record.crest = plan.crest;

    Phase phase;
    phase.kind = PhaseKind::land;
    phase.version = config::Config::versions().full;
    // Opening figures only: stepMasterRender replaces both counts after its first slice.
    phase.passes = 12;
    phase.steps = 12;
    masterPhase_ = phase;
    return true;
}

// Forgets the running master's id, recipe and waiting state. It does not free masterObject_ or its
// storage, which the caller has to see to.
void Session::clearRunningMaster()
{
    mastering_ = 0;
    masterJob_ = 0;
    recipe_ = MasterRecipe{};
    waitsForPlan_ = false;
    keptForce_ = false;
    keptFraction_.reset();
    keptImported_ = false;
}

// Ends the running master with a memory fault that names the bytes in question.
void Session::masterMemoryFault(double bytes)
{
    Notification n;
    n.job = masterJob_;
    n.kind = NotificationKind::fault;
    n.fault = 3;
    n.faultFact.assign(text::Fact::of(text::facts::sessionMemory));
    n.faultBytes = bytes;
    // The job id and the phase are copied before dropJob ends the job, and the notification goes
    // out afterwards, so a listener is told about a job that is already gone.
    const Phase phase = masterPhase_;
    dropJob(masterJob_);
    revision_ += 1;
    emit(n, phase);
}

// An empty fact sends nothing, so callers pass on optional texts without testing them. The id is
// the one stepMaster noted at the start of the step, which holds even if masterJob_ is cleared
// during it.
void Session::emitMasterFact(const std::optional<text::Fact>& fact)
{
    if (!fact)
        return;
    Notification n;
    n.job = masterPhaseJob_;
    n.kind = NotificationKind::fact;
    n.fact.assign(*fact);
    emit(n, masterPhase_);
}

// Does one unit of work for each call: a piece of the missing measurements, the start, or a slice
// of the render. When nothing is waited for any more, the start happens in that same call.
void Session::stepMaster()
{
    masterPhaseJob_ = masterJob_;
    if (!masterObject_) {
        if (waitsForPlan_) {
            const std::uint32_t waiting = planWaiting(recipe_.project) | sourceResultsPending();
            if (waiting != 0) {
                stepWaitingMaster(waiting);
                return;
            }
        }
        startWaitedMaster();
        return;
    }
    stepMasterRender();
}

// Advances whichever measurement the plan still lacks by one step, needles before the others, then
// reports progress under the master's own id. A missing input that nothing can supply fails the
// job, as it would otherwise wait for ever.
void Session::stepWaitingMaster(std::uint32_t waiting)
{
    const std::uint32_t job = masterJob_;
    if (waiting & kNeedlesBit) {
        if (needlesJob_ == 0)
            requestNeedles();
        // The request above may not have produced a job. That is fatal only if the plan, asked
        // again, still needs the needles.
        if (needlesJob_ != 0)
            stepNeedles();
        else if (planWaiting(recipe_.project) & kNeedlesBit)
            failJob(job);
    } else if (measurementJob_ == 0 && detail::Driver::continueMeasurement(*this) == 0) {
        // No measurement is running and none could be taken up again.
        failJob(job);
    } else if (firstStageRunning()) {
        stepMeasurements();
    } else if (sourceStageRunning()) {
        preferTempo(waiting & planWaiting(recipe_.project));
        stepSourceMeasurements();
    } else {
        // Inputs are missing although neither stage has work left, so waiting longer would bring
        // nothing.
        failJob(job);
    }
    // The step above may have ended the master. Progress is sent only while the same job is still
    // running.
    if (masterJob_ == job) {
        const detail::Rules& rules = detail::rules();
        const detail::TargetRules row = rules.row(recipe_.project.target);
        const auto& edits = recipe_.project.targetEdits;
        // A loudness mode edited by hand wins over the one in the target's row.
        const LoudnessMode mode = edits.loudnessMode.touched ? edits.loudnessMode.value : row.loudnessMode;
        Phase& phase = masterPhase_;
        phase.kind = PhaseKind::analyse;
        phase.pass = 0;
        phase.passes = detail::expectedPasses(rules.engine, mode);
        phase.analyzers = PhaseAnalyzers{};
        if (waiting & kNeedlesBit) {
            phase.analyzers->count = 1;
            phase.analyzers->items[0].analyzer = Analyzer::needles;
            phase.analyzers->items[0].fraction = needlesPhase_.fraction;
        } else if (measurementPhase_.kind == PhaseKind::analyse) {
            phase.analyzers = measurementPhase_.analyzers;
        }
        // Stops one short of the 32-bit limit so that step + 1 below cannot wrap.
        if (phase.step < kMostSteps - 1)
            phase.step += 1;
        // The step count was only an estimate. When step reaches 3,064 of 3,064 the total becomes
        // 3,065, so the share stays below one.
        phase.steps = std::max(phase.steps, phase.step + 1);
        const double passWeight = engineOrZero("progress.master.passWeight");
        const double measureWeight = engineOrZero("progress.master.measureWeight");
        // Scales the measuring share by its weight in the whole job. With a measure weight of 2, a
        // pass weight of 1 and 6 passes, being halfway through the steps gives 0.5 * 2 / (2 + 6) =
        // 0.125.
        phase.fraction = double(phase.step) * measureWeight /
                         (double(phase.steps) * (measureWeight + double(phase.passes) * passWeight));
        Notification n;
        n.job = job;
        n.kind = NotificationKind::progress;
        n.phase = phase;
        emit(n, phase);
    }
    // The step may have delivered results the plan depends on, so the plan is brought up to date.
    replan();
}

// Turns a master that waited into a running one: places the project, plans it again, has the
// storage judged and starts it. A refused plan fails the job, while memory that is refused by the
// budget or by the platform ends it with a memory fault.
void Session::startWaitedMaster()
{
    command::Master master;
    master.force = keptForce_;
    master.fraction = keptFraction_;
    detail::MasterPlan plan;
    if (waitsForPlan_) {
        // The machine layer the project had when the master was asked came from the measurements
        // then at hand; it is placed again from all of them, hand values kept.
        place(recipe_.project);
        plan = detail::MasterJob::plan(*this, master, recipe_.project);
    }
    if (plan.answer != AnswerCode::Accepted) {
        failJob(masterJob_);
        return;
    }
    // The storage figures come from the plan just made, so the demand is judged here, before
    // startMaster allocates anything.
    Checked wanted;
    wanted.bytes = plan.storageBytes;
    wanted.largest = plan.largestBytes;
    const Checked judged = demand(wanted);
    if (judged.code != AnswerCode::Accepted) {
        masterMemoryFault(judged.total);
        return;
    }
    // startMaster replaces masterPhase_ and with it the fraction. The value reached while waiting
    // is put back so that the bar does not fall.
    const double reached = masterPhase_.fraction;
    if (!startMaster(plan)) {
        masterMemoryFault(liveBytes() + static_cast<double>(plan.storageBytes));
        return;
    }
    masterPhase_.fraction = reached;
    if (!planInputs(project_).needlesAgree)
        requestNeedles();
    Notification n;
    n.job = masterJob_;
    n.kind = NotificationKind::progress;
    n.phase = masterPhase_;
    emit(n, masterPhase_);
    revision_ += 1;
}

// Takes effect at the next startMaster, which copies the flag into the new job; a master already
// rendering keeps its setting.
void Session::landInUnits(bool on)
{
    unitLanding_ = on;
}

// Needles units come before the master's own. runMasterUnit tests in the same order, so an index
// counted here refers to the same kind of work there.
std::int32_t Session::masterUnits() const
{
    if (const std::int32_t stretches = needlesUnits(); stretches > 0)
        return stretches;
    return masterJob_ != 0 && masterObject_ ? masterObject_->unitCount() : 0;
}

units::StepResult Session::runMasterUnit(std::int32_t unit, std::int64_t budget)
{
    if (needlesUnits() > 0)
        return runNeedlesUnit(unit, budget);
    // Also covers a missing job object: masterUnits is then 0, so a unit of 0 or more is refused
    // before the pointer is used.
    if (masterUnits() <= unit)
        return units::StepResult::failed;
    return masterObject_->runUnit(unit, budget);
}

// Renders one slice, reports progress, and once the render has ended takes the job through its
// traces to completion. An as-is job has no passes or traces and is completed in the same call.
void Session::stepMasterRender()
{
    detail::MasterJob& job = *masterObject_;
    const bool asIs = asIsJob(job);
    // Read before the step, so that comparing it afterwards shows whether this slice finished a
    // pass.
    const std::uint32_t passBase = asIs ? 0 : passesRun(job);
    mastering::StepResult status = mastering::StepResult::done;
    // While traces are being written the render is already over, and the call only moves
    // traceMaster on.
    if (!tracing_)
        status = job.step(detail::MasterJob::kSlice);
    masterSteps_ += 1;
    const bool running = status == mastering::StepResult::running;
    releaseLandingCache(job);

    // The running branches below take at least this value, so the bar never moves back when an
    // estimate changes.
    const double before = masterPhase_.fraction;
    std::optional<detail::CurveBarValue> curve;
    if (!asIs && job.curveLanding) {
        const double ratio = engineOrZero("progress.master.measureWeight") / engineOrZero("progress.master.passWeight");
        curve = job.curveProgress(before, std::isfinite(ratio) ? ratio : 0.0);
    }
    const std::uint32_t passes = asIs    ? 0
                                 : curve ? static_cast<std::uint32_t>(std::max(curve->expected, 0.0))
                                         : detail::expectedPasses(detail::rules().engine, job.planned.mode);
    const std::uint64_t extra = curve ? curve->extraSteps : 0;
    // A rough count of slices for a pass. With 480,000 frames in both source and delivery it is
    // 468 + 937 + 64 = 1,469.
    const std::uint64_t perPass = source_.frames / 1024 + static_cast<std::uint64_t>(std::max<std::int64_t>(job.deliveryFrames, 0)) / 512 + 64;
    // The total is at least the expected passes' worth, such as 6 * 1,469 = 8,814. While running
    // it also stays a full pass ahead of the steps done, so a landing that needs more passes than
    // expected does not run past its total.
    const std::uint64_t steps = std::min<std::uint64_t>(
        std::max<std::uint64_t>(masterSteps_ + (running ? perPass : 0), perPass * std::max(passes, 1u) + extra),
        kMostSteps);

    double fraction = 1.0;
    std::uint32_t pass = asIs    ? 0
                         : curve ? static_cast<std::uint32_t>(std::max(curve->done, 0.0))
                                 : passesRun(job);
    if (running && curve) {
        // A settled curve landing hands the bar on at four fifths, as a plain landing does.
        fraction = std::max(job.curveRunning() ? curve->bar : 0.8, before);
    } else if (running && !asIs) {
        using Solver = mastering::LandingDecision;
        const std::int32_t state = job.solver.state;
        const double run = std::max(job.solver.passCount, 0);
        const double inFlight = state == Solver::runPass ? detail::passShare(job) : 0.0;
        // Between startPass and gatePass the current pass is taken out of passCount and replaced
        // by its share: a count of 3 with 0.4 done gives 2.4. The inner max keeps a count of 0
        // from going negative. The range test relies on the order of the solver's states.
        const double done = state >= Solver::startPass && state <= Solver::gatePass ? std::max(run, 1.0) - 1.0 + inFlight : run;
        fraction = std::max(detail::landingBar(std::max(job.passesBefore, 0) + std::max(done, 0.0), passes), before);
        if (state == Solver::idle || state == Solver::done || state == Solver::stopped)
            fraction = std::max(fraction, 0.8);
    } else if (running) {
        // Without the delivery stages shown the bar reads no memory of its own.
        detail::ExpectedBar unused;
        fraction = std::max(detail::deliveryBar(detail::progressOf(job), job.barWeights, unused, before), before);
    }
    if (running)
        fraction = std::min(fraction, kMostRunningFraction);

    Phase& phase = masterPhase_;
    phase.kind = running ? PhaseKind::land : PhaseKind::finish;
    phase.fraction = fraction;
    phase.version = config::Config::versions().full;
    phase.pass = pass;
    phase.passes = passes;
    phase.step = masterSteps_;
    phase.steps = static_cast<std::uint32_t>(steps);
    phase.bar.reset();
    if (running)
        phase.bar = detail::phaseShare(job);
    phase.analyzers.reset();
    Notification progress;
    progress.job = masterJob_;
    progress.kind = NotificationKind::progress;
    progress.phase = phase;
    emit(progress, phase);

    if (asIs) {
        if (running)
            return;
        // An as-is delivery has no partial outcome to report, so any end other than done fails it.
        if (status != mastering::StepResult::done) {
            failJob(masterJob_);
            return;
        }
        tracing_ = true;
        if (!detail::Driver::mastered(*this, masterPhaseJob_)) {
            failJob(masterJob_);
            return;
        }
        completeMaster(true, true);
        return;
    }
    if (passesRun(job) != passBase)
        emitMasterFact(text::Fact::of(text::facts::masterPass, text::Arg::count(passesRun(job))));
    if (running)
        return;
    // False means either that trace buckets are left for the next call or that the job has just
    // failed; there is nothing more to do here in both cases.
    if (!traceMaster())
        return;
    if (!detail::Driver::mastered(*this, masterPhaseJob_)) {
        failJob(masterJob_);
        return;
    }
    completeMaster(status == mastering::StepResult::done, false);
}

// Fills the pass table and summary on the first call, then writes a limited number of trace
// buckets with each call. Returns true once the traces are complete; tracing_ and traceCursor_
// carry the position between calls.
bool Session::traceMaster()
{
    detail::MasterJob& job = *masterObject_;
    detail::MasterJobRecord& record = masterRecords_[masterRowCount_];
    const std::span<LandingPass> rows(record.passes.get(), detail::MasterJobRecord::kPassSlots);
    if (!tracing_) {
        // The rows of the landings before the last one, then the last one's from its offset.
        const std::uint32_t earlier = std::min<std::uint32_t>(job.passTableRows, rows.size());
        // The copy is limited to the slots the record has, so a longer table is cut rather than
        // written past the end.
        std::copy_n(job.passTable.begin(), earlier, rows.begin());
        if (!LandingOps::summarize(job.solver.solution, static_cast<std::uint32_t>(std::max(job.passesBefore, 0)),
                                   job.workBefore, rows, landingSummary_)) {
            failJob(masterJob_);
            return false;
        }
        traceCursor_ = 0;
        tracing_ = true;
    }
    // Traces the plan did not ask for have no buckets and are passed on as empty spans.
    const auto span = [&record](const detail::TraceBuckets& buckets) {
        return buckets ? std::span<LandingTraceBucket>(buckets.get(), record.buckets) : std::span<LandingTraceBucket>{};
    };
    const std::uint32_t cursor = traceCursor_;
    if (LandingOps::stepTraces(job.solver.solution, span(record.limiterBuckets), span(record.cutPeaksBuckets),
                               span(record.glueBuckets), span(record.saturationBuckets), job.deliveryRate,
                               landingSummary_, record.glueTrace, record.saturationTrace, traceCursor_,
                               kTracesPerUnit))
        return true;
    // A call that neither finishes nor moves the cursor would repeat for ever, so it fails the
    // job.
    if (traceCursor_ == cursor)
        failJob(masterJob_);
    return false;
}

// Writes the last row and its record, sends the facts, hands the audio over and resets the running
// state. It runs after Driver::mastered, when the finished row is the one at masterRowCount_ - 1.
// With rendered false, the row and report are kept but no audio is handed over.
void Session::completeMaster(bool rendered, bool asIs)
{
    detail::MasterJob& job = *masterObject_;
    const std::uint64_t index = masterRowCount_ - 1;
    Kept& row = masterRows_[index];
    detail::MasterJobRecord& record = masterRecords_[index];
    row.report = job.report;
    MasterReport& report = *row.report;
    record.meter = job.row;
    record.rule4 = detail::rule4ResultOf(job);
    bool ready = true;
    if (!asIs) {
        record.chain.params = job.winningParams();
        if (record.glue && record.glueBuckets) {
            // Converts the positive trace figures in place to match the winning chain's compressor
            // mix. A second run over the same record would convert them twice.
            const double share = detail::glueTraceShare(record.chain.params.compressorMix);
            for (std::uint32_t i = 0; i < record.buckets; ++i) {
                LandingTraceBucket& b = record.glueBuckets[i];
                for (double* v : {&b.min, &b.max, &b.mean})
                    if (*v > 0.0)
                        *v = detail::glueTakenDb(*v, share);
            }
        }
    }
    if (job.damageWanted) {
        record.damagePresent = true;
        record.damage = job.planned.damage;
        record.gradingParams = job.winningParams();
    }
    if (!asIs && rendered && job.phase() == detail::MasterPhase::measured) {
        // The master's crest is measured after the hand-over: until then it is pending.
        report.crest.state = code(MeasurementStatus::pending);
        report.crest.reason = MeasurementReason::pending;
        // The impact figures are blanked together with the crest. emitReportFacts skips both as
        // long as they are missing.
        if (report.cost) {
            report.cost->bandImpactDb.fill(CostFigure{});
            report.cost->impactDb = CostFigure{};
        }
    }
    if (!asIs) {
        // A crest that is already measured is marked as fully copied with all five bands done.
        if (report.crest.state == MeasurementStatus::ready) {
            record.crestCopied = report.crest.blocks;
            record.crestBandsDone = 5;
        }
        // Both conditions are needed: a landing that was not reached, or a report that is not
        // deliverable, withholds the audio and the ready fact.
        ready = landingSummary_.landed && report.deliverable == 1;
        row.landing = landingSummary_;
        const ReadingFacts readings = MasterReportText::readings(report, landingSummary_.passes);
        for (std::uint8_t i = 0; i < readings.count; ++i)
            report.readings[i] = readings.entries[i].value;
        report.readingCount = readings.count;
        emitReportFacts(job, report);
    } else {
        const ReadingFacts readings = MasterReportText::readings(report, 0);
        for (std::uint8_t i = 0; i < readings.count; ++i)
            report.readings[i] = readings.entries[i].value;
        report.readingCount = readings.count;
        const detail::MasterPlan& plan = job.planned;
        const bool quiet = plan.quietHeld;
        // Exactly one of these four facts is sent. The held quiet delivery is tested first and the
        // peaks-only text is the fallback, so the order decides which one a job that fits several
        // gets.
        if (quiet)
            emitMasterFact(detail::rule4QuietFact(plan.quietTargetLufs, report.deliveryGainDb, job.limiterDb));
        else if (plan.asIsRule4)
            emitMasterFact(
                detail::rule4AsIsFact(plan.asIsAtLufs, report.deliveryMode, job.limiterDb, report.deliveryGainDb));
        else if (report.deliveryMode == DeliveryMode::asIs)
            emitMasterFact(text::Fact::of(text::facts::sourceDeliveryAsIs));
        else
            emitMasterFact(text::Fact::of(
                text::facts::sourceDeliveryPeaksOnly,
                text::Arg::value(report.deliveryGainDb, text::Unit::db, 1, text::Sign::plain, text::Bound::exact),
                text::Arg::value(report.ceilingDbTp, text::Unit::dbtp, 1, text::Sign::plain, text::Bound::exact)));
        // The shortfall is worked out from the loudness actually measured, so it is left out when
        // the report has no integrated value.
        if (quiet && plan.quietShortDb > 0.0 && report.integratedLufs)
            emitMasterFact(detail::rule4QuietHeldFact(job.limiterDb, plan.quietTargetLufs - *report.integratedLufs));
    }
    bool keep = false;
    if (rendered && ready && job.delivery) {
        // keepDelivery has to be asked before the next statement moves job.delivery out.
        keep = !asIs && job.phase() == detail::MasterPhase::measured && job.keepDelivery();
        handOverMaster(std::move(job.delivery), static_cast<std::uint64_t>(job.deliveryFrames), job.channels,
                       job.deliveryRate, job.deliveryBits, masterPhaseJob_);
    }
    // A rendered master measures its crest in later units; the job object is no longer used here.
    if (rendered && !asIs) {
        // The landing is dropped before the object moves to the late crest. From here on `job`
        // must not be used, which is why the id below comes from masterPhaseJob_.
        masterObject_->dropLanding();
        keepLateCrest(std::move(masterObject_), keep, masterPhaseJob_);
    }
    // Frees the object of an as-is or unrendered job; after the move above it is already null.
    masterObject_.reset();
    masterJobBytes_ = 0;
    landingSummary_ = freshSummary();
    tracing_ = false;
    traceCursor_ = 0;
    if (asIs || ready)
        emitMasterFact(text::Fact::of(text::facts::masterReady));
    // Sent for every completed master, ready or not, and after all its facts, so a listener has
    // them when this arrives. The phase is cleared only after it has gone out with the
    // notification.
    Notification n;
    n.job = masterPhaseJob_;
    n.kind = NotificationKind::mastered;
    n.master = masterPhaseJob_;
    emit(n, masterPhase_);
    masterPhase_ = {};
    masterSteps_ = 0;
}

// Sends the report's findings as single facts, in the order a listener is to receive them. Texts
// that do not apply come back empty and are dropped by emitMasterFact, so tests stand only where a
// figure may be missing or two texts exclude each other.
void Session::emitReportFacts(const detail::MasterJob& job, const MasterReport& report)
{
    const auto engine = detail::rules().engine;
    // A missing engine number gives a tolerance of 0.
    const double tolerance = engineOrZero("landing.toleranceLu");
    const LandingMeasure measure = job.landingMeasure();
    const bool max = LoudnessModes::isMaxMode(report.loudnessMode);
    const double maxBudget = detail::maxBudgetDb(engine, report.loudnessMode);
    if (job.planned.asIsTooHot)
        emitMasterFact(detail::rule4AsIsTooHotFact(job.planned.asIsAtLufs, job.planned.asIsRestDb));
    if (max)
        emitMasterFact(MasterReportText::max(report, maxBudget, measure.takenDb));
    else
        emitMasterFact(MasterReportText::landing(report, landingSummary_, tolerance, measure));
    emitMasterFact(MasterReportText::shortfall(report, landingSummary_, tolerance, measure));
    // All three values are needed: the slope and the P95 figure are optional and are read without
    // a further test.
    if (landingSummary_.wall && landingSummary_.wallSlope && landingSummary_.wallP95Db)
        emitMasterFact(text::Fact::of(
            text::facts::masterLandingWallDetail,
            text::Arg::value(*landingSummary_.wallSlope, text::Unit::none, 3, text::Sign::plain, text::Bound::exact),
            text::Arg::value(*landingSummary_.wallP95Db, text::Unit::db, 2, text::Sign::plain, text::Bound::exact)));
    emitMasterFact(MasterReportText::maxFloorDetail(report, maxBudget, measure.takenDb, job.planned.maxFloorLufs,
                                                    job.firstLandedLufs));
    emitMasterFact(MasterReportText::curveLimiter(report));
    emitMasterFact(MasterReportText::curve4Ceiling(report));
    emitMasterFact(MasterReportText::peaksAboveCeiling(report));
    const MasterReportText::Said gate = MasterReportText::gate(report, measure, tolerance);
    // The gate text takes precedence. The general miss text is asked for only when there is none,
    // the mode is not a max mode and the landing hit no wall, since those cases have their own
    // texts above.
    if (gate)
        emitMasterFact(gate);
    else if (!max && !landingSummary_.wall)
        emitMasterFact(MasterReportText::miss(report));
    for (const MasterHint& hint : report.hints)
        if (hint.kind != 0)
            emitMasterFact(MasterReportText::hint(hint));
    // completeMaster sets the crest to pending when it is to be measured after the hand-over; no
    // crest fact is sent here in that case.
    if (report.crest.state != MeasurementStatus::pending)
        emitMasterFact(MasterReportText::crest(report.crest));
    if (report.cost) {
        const MasterCost& cost = *report.cost;
        emitMasterFact(MasterReportText::shape(cost));
        emitMasterFact(MasterReportText::section(cost));
        emitMasterFact(MasterReportText::sections(cost));
        // Empty while the crest is pending, because completeMaster blanks it.
        if (cost.impactDb.value)
            emitMasterFact(MasterReportText::impact(cost));
        emitMasterFact(MasterReportText::bands(cost));
        if (cost.pumpingDb.value)
            emitMasterFact(MasterReportText::pumping(cost));
        emitMasterFact(MasterReportText::limiter(cost));
        emitMasterFact(MasterReportText::active(cost));
        emitMasterFact(MasterReportText::glue(cost));
        emitMasterFact(MasterReportText::saturation(cost));
    }
    emitMasterFact(MasterReportText::damage(report.damage));
    emitMasterFact(MasterReportText::lra(report.damage));
    emitMasterFact(MasterReportText::vinyl(report));
    // The departures are worked out once and sent as up to four separate facts.
    const VinylDepartures departures = MasterReportText::vinylDepartures(report);
    emitMasterFact(departures.fold);
    emitMasterFact(departures.highPass);
    emitMasterFact(departures.ceiling);
    emitMasterFact(departures.needles);
    emitMasterFact(MasterReportText::vinylChecked(report));
    emitMasterFact(MasterReportText::vinylUncheckable(report));
    emitMasterFact(MasterReportText::quietInput(report));
}

} // namespace korvane::session
