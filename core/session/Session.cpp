/*
 * Creates sessions within a byte budget, keeps the account of what they hold, and stamps the
 * events they report. Creation runs every check before the record is allocated, and from then on
 * storage demands are judged against a byte count that is rebuilt from the blocks held at that
 * moment. Events pass through one routine that first updates the caches and the crest comparison
 * they affect, then copies the current source key, state and revision, so those fields must be up
 * to date before an event is emitted. Clearing the masters resets their blocks, byte tallies,
 * queues and job ids together, because the byte count and the work test read them independently.
 */
#include "core/session/Session.h"

#include "core/master/MasterJob.h"
#include "core/session/detail/results/DamageHolder.h"
#include "core/session/detail/MasterJobRecord.h"

#include "core/config/Config.h"
#include "core/planner/GlueCurve.h"
#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/session/records/Answer.h"
#include "core/session/detail/AdmissionColumn.h"
#include "core/session/detail/DebugBound.h"
#include "core/numbers/FloatingPointEnvironment.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string_view>

namespace korvane::session {
namespace {

// From 2^53 on, a double can no longer tell every integer from its neighbour, so byte counts have
// to stay below it.
constexpr double kTwo53 = 9007199254740992.0;
constexpr std::uint64_t kMostBytes = 9007199254740991u; // 2^53 - 1
// A master slot: its row and its job record.
constexpr std::uint64_t kMasterSlotBytes = 28336;
// A slot's row in the table that summaries strip their master rows into.
constexpr std::uint64_t kStrippedRowBytes = 8640;

/** The bytes of a master job record's arrays, each counted while it is allocated, from the same
    element sizes the master's plan prices them with. */
std::uint64_t recordArrayBytes(const detail::MasterJobRecord& r)
{
    // A null array adds nothing even if its count is already set, so a partly allocated record is
    // priced correctly. With 100 buckets the pass slots cost 100 * 80 + 2304 = 10,304 bytes, and
    // the glue and saturation buckets add 4,000 each once they exist.
    std::uint64_t bytes = 0;
    // The pass slots with the limiter and cut-peaks buckets; glue and saturation buckets apart.
    bytes += r.passes ? std::uint64_t{r.buckets} * 80 + 2304 : 0;
    bytes += r.glueBuckets ? std::uint64_t{r.buckets} * 40 : 0;
    bytes += r.saturationBuckets ? std::uint64_t{r.buckets} * 40 : 0;
    // Ten crest numbers a block for the master and five for the source.
    bytes += r.crestNumbers ? r.crestBlocks * 120 : 0;
    bytes += r.momentary ? r.sectionCount * 8 : 0;
    bytes += r.sections ? r.sectionCount * 48 : 0;
    bytes += r.shortTerm ? r.sectionCount * 8 : 0;
    bytes += r.costWork ? r.costWorkCount * 8 : 0;
    bytes += r.columns ? std::uint64_t{r.meter.columns.size()} * 56 : 0;
    bytes += r.summaries ? std::uint64_t{r.meter.summaries.size()} * 256 : 0;
    return bytes;
}

// A byte count a client gives as a double: +0 or positive, below 2^53, and without a fraction
// (it survives the round trip through an unsigned integer bit for bit).
bool exactByteCount(double v)
{
    // The range test must come before the cast below, since converting a NaN, a negative or a too
    // large double to an unsigned integer is undefined. The sign test also turns away -0.0, which
    // would pass an ordinary comparison with zero.
    if (std::isnan(v) || std::signbit(v) || !(v < kTwo53))
        return false;
    // For 1.5 the round trip gives 1.0, whose bits differ, so the count is refused; 4096.0 comes
    // back unchanged.
    const double back = static_cast<double>(static_cast<std::uint64_t>(v));
    return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(v);
}

} // namespace

// A member added to Session can break this assertion. kCreateBytes is also the base of liveBytes
// and the smallest budget checkCreate accepts, so raising it moves both.
static_assert(sizeof(Session) <= Session::kCreateBytes,
              "the session record with its event list must fit the bytes a new session is charged");

Session::Session(const Capabilities& capabilities)
    : capabilities_(capabilities)
{
    // Slot a belongs to analyser a: readers index results_ by the Analyzer value, so the stored
    // number and the position must agree.
    for (std::size_t a = 0; a < kAnalyzerCount; ++a)
        results_[a].analyzer = static_cast<std::uint8_t>(a);
    project_.target = detail::rules().defaultTarget;
}

// Defaulted here rather than in the header, because freeing the unique_ptr members needs the
// complete types that the header only forward-declares.
Session::~Session() = default;

std::uint64_t Session::createBytes(const Capabilities&)
{
    return kCreateBytes;
}

bool Session::checkFloatingPointEnvironment()
{
    return detail::floatingPointEnvironmentUnfit();
}

std::uint8_t Session::checkCreate(const Capabilities& capabilities, std::uint64_t versions)
{
    if (checkFloatingPointEnvironment())
        return codeOf(CreateCode::FloatingPointEnvironment);
    if (versions != config::Config::versions().full)
        return codeOf(CreateCode::OtherVersions);
    // Later comparisons rely on this step: once it has passed, neither budget can be NaN, negative
    // or fractional.
    if (!exactByteCount(capabilities.budgetBytes) || !exactByteCount(capabilities.blockBytes))
        return codeOf(CreateCode::BadCapabilities);
    if (capabilities.maxRate < 8000 || capabilities.deviceSet > 511)
        return codeOf(CreateCode::BadCapabilities);
    // Both limits need at least the creation charge. A budget of exactly 210,536 passes, but then
    // any later demand that releases nothing is refused.
    const double least = static_cast<double>(kCreateBytes);
    if (capabilities.budgetBytes < least || capabilities.blockBytes < least)
        return codeOf(CreateCode::TooLittleMemory);
    return codeOf(CreateCode::Made);
}

Session::Created Session::create()
{
    return create(Capabilities{}, config::Config::versions().full);
}

Session::Created Session::create(const Capabilities& capabilities, std::uint64_t versions)
{
    Created created;
    created.code = checkCreate(capabilities, versions);
    if (created.code != codeOf(CreateCode::Made))
        return created;
    // The non-throwing new turns a failed allocation into a null pointer, which becomes a code
    // below instead of an exception.
    created.session.reset(new (std::nothrow) Session(capabilities));
    if (!created.session)
        created.code = codeOf(CreateCode::TooLittleMemory);
    return created;
}

const Capabilities& Session::capabilities() const
{
    return capabilities_;
}

std::uint8_t Session::setCapacity(const Capacity& capacity)
{
    if (checkFloatingPointEnvironment())
        return 1;
    if (!exactByteCount(capacity.budgetBytes) || !exactByteCount(capacity.blockBytes))
        return 3;
    // Both values were checked before either is written, so a refusal leaves the old pair intact.
    // The rate limit and device set stay as they were at creation.
    capabilities_.budgetBytes = capacity.budgetBytes;
    capabilities_.blockBytes = capacity.blockBytes;
    return 0;
}

// Nothing is cached: each call adds up the blocks present now. A new kind of owned block needs a
// term here, or demand will admit more than the budget allows.
double Session::liveBytes() const
{
    std::uint64_t bytes = kCreateBytes;
    // The first factor is widened so the product is computed in 64 bits; two channels of 48,000
    // frames come to 384,000 bytes.
    bytes += holdsSource() ? std::uint64_t{source_.channels} * source_.frames * 4 : 0;
    bytes += source_.nameLength;
    bytes += ownedResultBytes_;
    bytes += workspace_ ? workspace_->bytes() : 0;
    // Rows are charged by capacity, not by how many are in use, so masterSlots_ must return to
    // zero when the row arrays are freed.
    bytes += masterSlots_ * kMasterSlotBytes;
    bytes += strippedRows_ ? masterSlots_ * kStrippedRowBytes : 0;
    for (std::uint64_t i = 0; masterRecords_ && i < masterSlots_; ++i)
        bytes += recordArrayBytes(masterRecords_[i]);
    bytes += readings_ ? readings_->heldBytes : 0;
    bytes += sourceMeasurement_ ? sourceMeasurement_->grantedResultBytes : 0;
    bytes += needles_.analysis ? needles_.analysis->bytes : 0;
    bytes += sharedAnalysis_ ? sharedAnalysis_->bytes() : 0;
    bytes += adoptedForensicsBytes();
    bytes += waveform_.bytesHeld;
    // This tally, like damageBytes_ and lateCrestBytes_, is the amount admitted for a job rather
    // than a measured size, so it has to be zeroed when the job goes.
    bytes += masterJobBytes_;
    bytes += pendingSamples_ ? std::uint64_t{pendingChannels_} * pendingFrames_ * 4 : 0;
    bytes += queryCache_ ? queryCache_->bytes() : 0;
    bytes += damageBytes_;
    bytes += lateCrestBytes_;
    return static_cast<double>(bytes);
}

Checked Session::demand(const Checked& checked) const
{
    // A command that asks for no storage passes even when the session already holds more than a
    // lowered budget.
    if (checked.bytes == 0)
        return checked;
    const auto live = static_cast<std::uint64_t>(liveBytes());
    // Capping the released bytes at the live count keeps the unsigned subtraction from wrapping.
    const std::uint64_t base = live - std::min(checked.released, live);
    Checked refused;
    // The base is tested first because kMostBytes - base would wrap otherwise, and comparing
    // against the remainder avoids overflowing the sum.
    if (base > kMostBytes || checked.bytes > kMostBytes - base) {
        refused.code = static_cast<std::uint8_t>(AnswerCode::TooLong);
        return refused;
    }
    // With 300,000 bytes live, 50,000 released and 100,000 asked, the total is 350,000: a budget
    // of 350,000 passes and one of 349,999 is refused.
    const double total = static_cast<double>(base + checked.bytes);
    if (total > capabilities_.budgetBytes || static_cast<double>(checked.largest) > capabilities_.blockBytes) {
        refused.code = static_cast<std::uint8_t>(AnswerCode::Memory);
        refused.bytes = checked.bytes;
        refused.total = total;
        refused.largest = checked.largest;
        return refused;
    }
    return checked;
}

std::uint8_t Session::state() const
{
    return state_;
}

std::uint8_t Session::column() const
{
    return detail::admissionColumn(state_, haltedFrom_, mastering_, placed());
}

bool Session::placed() const
{
    // The flag alone is not enough: while the plan still waits for an input, the machine values do
    // not count as placed.
    return placedFlag_ == 1 && plan_.view.state == PlanState::planned;
}

bool Session::mandatoryReady() const
{
    const MeasurementResult& loudness = results_[static_cast<std::size_t>(Analyzer::loudness)];
    return detail::readingOf(loudness, "integratedLufs").has_value() &&
           detail::readingOf(loudness, "truePeakDb").has_value();
}

detail::TempoChoice Session::tempoForDevice() const
{
    return detail::tempoChoice(detail::rules(), results_[static_cast<std::size_t>(Analyzer::tempo)]);
}

std::uint8_t Session::mastering() const
{
    return mastering_;
}

std::uint64_t Session::revision() const
{
    return revision_;
}

SourceDescription Session::source() const
{
    return source_;
}

std::uint32_t Session::job() const
{
    return masterJob_;
}

std::uint32_t Session::damageJob() const
{
    return damageJob_;
}

const Project& Session::project() const
{
    return project_;
}

std::string_view Session::targetName() const
{
    return detail::rules().row(project_.target).name;
}

// Like the other rule-4 setters, this neither raises the revision nor emits an event.
void Session::setRule4(const experiment::Rule4& settings)
{
    rule4_ = settings;
}

void Session::setRule4Ceiling(double ceiling)
{
    rule4Ceiling_ = ceiling;
}

void Session::setRule4Drive(double drive)
{
    rule4Drive_ = std::isfinite(drive) ? drive : kNone;
}

void Session::shareProbes(std::shared_ptr<ProbeMemo> memo)
{
    probeMemo_ = std::move(memo);
}

void Session::setRule4Target(double loudness, double ceiling)
{
    rule4TargetLoudness_ = loudness;
    rule4TargetCeiling_ = ceiling;
}

detail::Rule4TargetSetting Session::rule4TargetSetting(double loudness)
{
    return detail::rule4TargetSettingOf(detail::rules().engine, loudness);
}

const experiment::Rule4& Session::rule4() const
{
    return rule4_;
}

double Session::rule4Ceiling() const
{
    return rule4Ceiling_;
}

double Session::rule4Drive() const
{
    return rule4Drive_;
}

double Session::rule4TargetLoudness() const
{
    return rule4TargetLoudness_;
}

double Session::rule4TargetCeiling() const
{
    return rule4TargetCeiling_;
}

std::span<const Notification> Session::events() const
{
    return events_.view();
}

void Session::emit(Notification n)
{
    // The lookup works by job id, so a job whose id has already been cleared yields the empty
    // Phase. A caller ending a job should save its Phase first and use the other overload.
    const Phase phase = n.kind == NotificationKind::progress ? n.phase : jobProgress(n.job);
    emit(n, phase);
}

void Session::emit(Notification n, const Phase& phase)
{
    // These effects come before the append, so they happen even when the list is full and the
    // event is dropped.
    switch (n.kind) {
    case NotificationKind::analyzer:
        invalidateQueryCache(n.result.analyzer);
        if (n.result.analyzer == Analyzer::crest) {
            if (n.result.status == MeasurementStatus::willNotCome)
                settleMasterCrest(n.result.reason);
            else if (n.result.status == MeasurementStatus::ready)
                startMasterCrestJoin();
        }
        break;
    case NotificationKind::stageDone:
        invalidateQueryCache(Analyzer::loudness);
        invalidateQueryCache(Analyzer::clipRuns);
        break;
    case NotificationKind::progress:
        events_.replaceProgress(n.job, n.phase.kind == PhaseKind::finish);
        break;
    default:
        break;
    }
    n.source = source_.key;
    n.state = state_;
    n.revision = revision_;
    n.phaseKind = phase.kind;
    n.step = phase.step;
    n.steps = phase.steps;
    detail::debugBound(events_.append(n));
}

Phase Session::jobProgress(std::uint32_t job) const
{
    // Idle job fields also hold 0, so without this test job 0 would match the first idle one.
    if (job == 0)
        return {};
    if (job == masterJob_)
        return masterPhase_;
    if (job == needlesJob_)
        return needlesPhase_;
    if (job == measurementJob_)
        return measurementPhase_;
    if (job == damageJob_)
        return damagePhase_;
    // Reached only for gradings that are not running, since the running one's phase was answered
    // above.
    for (std::uint64_t i = 0; i < damageCount_; ++i)
        if (damageQueue_[i].job == job)
            return damageQueue_[i].phase;
    return {};
}

std::uint32_t Session::measurementJob() const
{
    return measurementJob_;
}

bool Session::hasWork() const
{
    // Tests lateCrest_ rather than lateCrestPending(), so lateCrestOut_ alone does not count as
    // work.
    return measurementJob_ != 0 || masterJob_ != 0 || needlesJob_ != 0 || crestJoin_ || damageJob_ != 0 ||
           damageCount_ != 0 || lateCrest_ || queueReady();
}

std::uint64_t Session::stepBytes() const
{
    return 0;
}

// Each block is released together with its byte tally or slot count, which keeps liveBytes correct
// afterwards. jobCounter_ is not reset here.
void Session::clearMasters()
{
    mastering_ = 0;
    masterJob_ = 0;
    masterPhase_ = {};
    masterSteps_ = 0;
    masterRowCount_ = 0;
    masterSlots_ = 0;
    crestJoin_ = false;
    crestJoinCursor_ = 0;
    damageJob_ = 0;
    damagePhase_ = {};
    damageQueue_.fill(DamageJob{});
    damageCount_ = 0;
    damageHolder_.reset();
    damageBytes_ = 0;
    lateCrest_.reset();
    lateCrestId_ = 0;
    lateCrestBytes_ = 0;
    dropLateCrestUnit();
    dropPendingMaster();
    masterObject_.reset();
    masterJobBytes_ = 0;
    masterRows_.reset();
    masterRecords_.reset();
    strippedRows_.reset();
    clearRunningMaster();
    landingSummary_ = LandingSummary{};
    landingSummary_.end = LandingEnd::unconfirmed;
    tracing_ = false;
    traceCursor_ = 0;
    masterQueue_.fill(QueuedMaster{});
    masterQueueCount_ = 0;
    masterNotes_.fill(MasterJobNote{});
    masterNoteCount_ = 0;
}

std::uint8_t Session::planState() const
{
    return static_cast<std::uint8_t>(plan_.view.state);
}

void Session::settleMasterCrest(MeasurementReason reason)
{
    // Only arms the join; the rows are settled later, a unit at a time. With no rows this switches
    // the join off, whereas startMasterCrestJoin leaves the flag untouched.
    crestJoin_ = masterRowCount_ != 0;
    crestJoinCursor_ = 0;
    crestSettleReason_ = reason;
}

void Session::startMasterCrestJoin()
{
    if (masterRowCount_ == 0)
        return;
    crestJoin_ = true;
    // Going back to the first row also restarts a join that was already under way.
    crestJoinCursor_ = 0;
}

Version Session::version()
{
    return {0, 25, 0, 0};
}

Version Session::coreVersion()
{
    return {0, 72, 0, 0};
}

} // namespace korvane::session
