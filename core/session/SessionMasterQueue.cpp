// The master queue: whether a Master waits or starts, its admission checks and consent, the
// job notes, and the promotion of the queue's head.

#include "core/session/Session.h"

#include "core/experiment/Rule4Modes.h"
#include "core/master/EngineValues.h"
#include "core/master/MasterJob.h"
#include "core/planner/Rules.h"
#include "core/planner/SourceJudgement.h"
#include "core/session/detail/AdmissionTable.h"
#include "core/session/detail/measurement/ReadingsState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace korvane::session {
namespace {

// The master command's position in the Command variant, used as its row in the admission table.
// The assertion breaks the build if the variant is reordered.
constexpr std::uint8_t kMasterCommand = 6;
static_assert(std::is_same_v<std::variant_alternative_t<kMasterCommand, Command>, command::Master>);

// The highest 32-bit id. The checks refuse once the counter reaches it, because one more increment
// would wrap to 0, which means no job here.
constexpr std::uint32_t kLastJobId = 4294967295u;
// 2^53 - 1, the top of the range in which a double holds every whole number exactly.
constexpr std::uint64_t kMostBytes = 9007199254740991ull;
/** The plan's waiting bit that needs no measurement job: the needles, asked for separately. */
constexpr std::uint32_t kNeedlesBit = 1u << 12;

bool finished(MasterJobState state)
{
    return state == MasterJobState::mastered || state == MasterJobState::failed ||
           state == MasterJobState::cancelled;
}

} // namespace

// Only readings taken under the current measurementKey_ count. They have ended, yet the mandatory
// results are still not there, so waiting longer cannot help.
bool Session::readingsNeverCome() const
{
    const bool ended = readings_ && readings_->key == measurementKey_ &&
                       readings_->stage >= detail::ReadingsState::kDone;
    return ended && !mandatoryReady();
}

bool Session::readingsHalted() const
{
    return column() == 6;
}

// The first test rules out states that waiting cannot cure, so such a command is not queued. After
// that, a non-empty queue alone makes a new master wait, which keeps the order of arrival.
bool Session::masterQueues(const command::Master& master) const
{
    if (!holdsSource() || state_ == codeOf(SessionState::Empty) || readingsNeverCome() || column() == 6)
        return false;
    return masterJob_ != 0 || masterQueueCount_ != 0 || pendingToken_.job != 0 ||
           detail::admissionRefusal(kMasterCommand, column()) != 0 ||
           (master.ready.kind == 0 && project_.manual && plan_.view.waitingMask != 0);
}

// Returns 0 when no consent is needed, else ClippedGain. With a clipped source at -14 LUFS and a
// delivery of mastered, an aim of -9 needs consent, while an aim of -16 does not.
std::uint8_t Session::masterConsent(const command::Master& master, const Project& project) const
{
    if (master.acceptClippedGain)
        return 0;
    const detail::Rules& rules = detail::rules();
    const SourceReport report = sourceReportOf(project);
    const detail::TargetRules row = rules.row(project.target);
    const LoudnessMode mode =
        project.targetEdits.loudnessMode.touched ? project.targetEdits.loudnessMode.value : row.loudnessMode;

    // NaN compares false with everything, so an aim that stays unset can never ask for consent
    // below.
    double aimed = std::numeric_limits<double>::quiet_NaN();
    bool quiet = false;
    if (LoudnessModes::isCurve4Mode(mode)) {
        // A curve-4 master aims at the asked rule-4 target, else at its mode's loudness ceiling.
        if (detail::rule4TargetAsked(rule4TargetLoudness_, rule4TargetCeiling_)) {
            if (!detail::rule4TargetValid(rule4TargetLoudness_, rule4TargetCeiling_))
                return 0;
            aimed = rule4TargetLoudness_;
            quiet = detail::rule4QuietTarget(rules.engine, aimed);
        } else {
            aimed = detail::rule4ModeOf(rules.engine, mode, std::nullopt).ceilingLufs;
        }
    } else if (LoudnessModes::isMaxMode(mode)) {
        // Without a finite ceiling the aim becomes 0 LUFS, which is above any negative source
        // loudness, so the doubt falls on the side of asking.
        aimed = detail::engineNumber(rules.engine, "landing.max.ceilingLufs");
        if (!std::isfinite(aimed))
            aimed = 0.0;
    } else {
        aimed = project.targetEdits.lufs.touched ? project.targetEdits.lufs.value : row.lufs.toDouble();
    }
    const bool raises = report.delivery == DeliveryMode::mastered || master.force || quiet;
    if (raises && report.clipping == ClippingVerdict::clipped && report.integratedLufs &&
        aimed > *report.integratedLufs)
        return code(AnswerCode::ClippedGain);
    return 0;
}

// The first failing check gives the answer. Passing them is what lets queueMaster write its slot
// and raise the counter without tests of its own.
Checked Session::queuedMasterChecks(const command::Master& master) const
{
    Checked c;
    if (masterQueueCount_ == masterQueue_.size())
        c.code = code(AnswerCode::Busy);
    else if (master.fraction && !std::isfinite(*master.fraction))
        c.code = code(AnswerCode::NotFinite);
    else if (master.fraction && (*master.fraction < 0.05 || *master.fraction > 1.0))
        c.code = code(AnswerCode::OutOfDomain);
    else if ((master.sourceKey != 0 && master.sourceKey != source_.key) ||
             (master.revision != 0 && master.revision != revision_) || master.ready.kind > 1)
        c.code = code(AnswerCode::Contract);
    else if (const auto consent = masterConsent(master, project_))
        c.code = consent;
    else if (jobCounter_ == kLastJobId)
        c.code = code(AnswerCode::NoJobId);
    return c;
}

Checked Session::startedMasterChecks(const command::Master& master) const
{
    return masterStorage(master, project_, false);
}

// The project comes from the caller, so a queued entry is judged by its own targets, but the
// results, source format and rule-4 targets are the session's current ones.
SourceReport Session::sourceReportOf(const Project& project) const
{
    detail::ObservationInputs inputs;
    inputs.rules = detail::rules();
    inputs.results = results_;
    inputs.channels = source_.channels;
    inputs.sampleRate = source_.rate;
    inputs.frames = source_.frames;
    inputs.sourceBits = source_.bitDepth;
    return detail::sourceReport(inputs, &project, rule4TargetLoudness_, rule4TargetCeiling_);
}

bool Session::queued(std::uint32_t job) const
{
    if (job == 0)
        return false;
    const auto used = std::span(masterQueue_).first(masterQueueCount_);
    return std::any_of(used.begin(), used.end(), [job](const QueuedMaster& q) { return q.job == job; });
}

// Works out the answer and the byte figures without changing the session. For a promoted entry the
// waiting mask is computed from that entry's project instead of read from the current plan view,
// and a pending plan is no refusal.
Checked Session::masterStorage(const command::Master& master, const Project& project, bool promoted) const
{
    Checked c;
    if (!holdsSource()) {
        c.code = code(AnswerCode::NoAudio);
        return c;
    }
    if (const auto consent = masterConsent(master, project)) {
        c.code = consent;
        return c;
    }
    if (!promoted && master.ready.kind == 0 && project.manual && plan_.view.waitingMask != 0) {
        c.code = code(AnswerCode::PlanPending);
        return c;
    }
    const std::uint32_t waiting =
        (promoted ? planWaiting(project) : plan_.view.waitingMask) | sourceResultsPending();
    // A start may need a second id for a measurement job. With the counter at 4294967294 one id is
    // left: enough for the master alone, too few if a measurement is also needed. A mask holding
    // only the needles bit (4096) needs none.
    const bool measurementId = master.ready.kind == 0 && (waiting & ~kNeedlesBit) != 0 && measurementJob_ == 0;
    if (jobCounter_ == kLastJobId || (measurementId && jobCounter_ == kLastJobId - 1)) {
        c.code = code(AnswerCode::NoJobId);
        return c;
    }
    const detail::MasterPlan plan = detail::MasterJob::plan(*this, master, project);
    if (plan.answer != AnswerCode::Accepted) {
        c.code = plan.answer;
        return c;
    }
    const std::uint64_t room = masterRoomBytes();
    // The first test keeps the subtraction from going below zero, and comparing by subtraction
    // avoids overflow in the sum.
    if (plan.storageBytes > kMostBytes || room > kMostBytes - plan.storageBytes) {
        c.code = code(AnswerCode::TooLong);
        return c;
    }
    c.bytes = plan.storageBytes + room;
    c.largest = std::max(room, plan.largestBytes);
    c.released = releasableBytes();
    return c;
}

// Updates the job's note in place if there is one, else appends it, so a job has at most one note.
void Session::noteMasterJob(std::uint32_t job, MasterJobState state)
{
    if (job == 0)
        return;
    const auto used = std::span(masterNotes_).first(masterNoteCount_);
    if (auto it = std::find_if(used.begin(), used.end(), [job](const MasterJobNote& n) { return n.job == job; });
        it != used.end()) {
        it->state = state;
        return;
    }
    // A full list gives up its earliest finished note. If none is finished, the oldest goes, even
    // though its job has not ended.
    if (masterNoteCount_ == masterNotes_.size()) {
        auto out = std::find_if(used.begin(), used.end(), [](const MasterJobNote& n) { return finished(n.state); });
        if (out == used.end())
            out = used.begin();
        std::move(out + 1, used.end(), out);
        --masterNoteCount_;
    }
    masterNotes_[masterNoteCount_++] = {job, state, 0};
}

// Closes the gap so the others keep their order, then blanks the freed last slot. Job 0 or an
// unknown id changes nothing, and the job's note is left alone.
void Session::removeQueued(std::uint32_t job)
{
    const auto used = std::span(masterQueue_).first(masterQueueCount_);
    const auto it = std::find_if(used.begin(), used.end(), [job](const QueuedMaster& q) { return q.job == job; });
    if (job == 0 || it == used.end())
        return;
    std::move(it + 1, used.end(), it);
    masterQueue_[--masterQueueCount_] = QueuedMaster{};
}

void Session::forgetMasterJob(std::uint32_t job)
{
    const auto used = std::span(masterNotes_).first(masterNoteCount_);
    const auto it = std::find_if(used.begin(), used.end(), [job](const MasterJobNote& n) { return n.job == job; });
    if (job == 0 || it == used.end())
        return;
    std::move(it + 1, used.end(), it);
    masterNotes_[--masterNoteCount_] = MasterJobNote{};
}

// Call only after queuedMasterChecks has accepted: neither the array bound nor the id limit is
// tested here.
std::uint32_t Session::queueMaster(const command::Master& master)
{
    QueuedMaster& entry = masterQueue_[masterQueueCount_++];
    entry.job = ++jobCounter_;
    entry.master = master;
    // Both ties were checked on admission and are dropped, because revision_ may move on while the
    // entry waits; each promotion that starts or is rejected raises it.
    entry.master.sourceKey = 0;
    entry.master.revision = 0;
    // The entry carries its own project, and promotion starts from that instead of project_.
    entry.project = project_;
    entry.imported = imported_;
    noteMasterJob(entry.job, MasterJobState::queued);
    return entry.job;
}

bool Session::queueReady() const
{
    if (masterJob_ != 0 || masterQueueCount_ == 0 || pendingToken_.job != 0)
        return false;
    if (detail::admissionRefusal(kMasterCommand, column()) == 0)
        return true;
    if (readingsNeverCome())
        return false;
    // In column 6 the head counts as ready although the table refuses it: promotion then takes it
    // off the queue and reports it as rejected.
    return column() == 6;
}

void Session::promoteQueuedMaster()
{
    if (masterQueueCount_ == 0)
        return;
    // The head is moved out first, since the shift overwrites slot 0.
    QueuedMaster entry = std::move(masterQueue_[0]);
    std::move(masterQueue_.begin() + 1, masterQueue_.begin() + masterQueueCount_, masterQueue_.begin());
    masterQueue_[--masterQueueCount_] = QueuedMaster{};
    if (!entry.imported && placedFlag_ == 1)
        place(entry.project);

    std::uint8_t refusal = detail::admissionRefusal(kMasterCommand, column());
    // A refusal from the table stands only if the readings will never come or the column is 6.
    // Otherwise the answer from masterStorage replaces it.
    if (refusal == AnswerCode::Accepted || !(readingsNeverCome() || column() == 6)) {
        refusal = masterStorage(entry.master, entry.project, true).code;
        // The figures are computed again for demand, which can still turn the start down.
        if (refusal == AnswerCode::Accepted)
            refusal = demand(masterStorage(entry.master, entry.project, true)).code;
    }
    // The id given at queueing is passed on, so the job keeps the number its caller already holds.
    if (refusal == AnswerCode::Accepted && !beginMaster(entry.master, entry.project, entry.imported, entry.job)) {
        masterMemoryFault(liveBytes());
        return;
    }
    if (refusal == AnswerCode::Accepted) {
        noteMasterJob(entry.job, MasterJobState::running);
        replan();
        revision_ += 1;
        Notification n;
        n.job = masterJob_;
        n.kind = NotificationKind::progress;
        n.phase = masterPhase_;
        emit(n, masterPhase_);
        return;
    }
    // A refused entry has already left the queue. Its note turns to failed and the notification
    // carries the id, the command and the reason.
    noteMasterJob(entry.job, MasterJobState::failed);
    revision_ += 1;
    Notification n;
    n.job = entry.job;
    n.kind = NotificationKind::rejected;
    n.command = entry.master.id;
    n.answer = refusal;
    emit(n, Phase{});
}

// Returns the job id whether the master waits or starts. The 0 passed to beginMaster stands for no
// id given beforehand, so the id is read back from masterJob_.
std::uint32_t Session::applyMaster(const command::Master& master)
{
    if (masterQueues(master))
        return queueMaster(master);
    if (!beginMaster(master, project_, imported_, 0)) {
        // Admission reserved the start's storage: the platform could not supply it.
        const std::uint32_t job = masterJob_;
        // The id was copied before this call, so the returned value does not depend on what the
        // call leaves in masterJob_.
        masterMemoryFault(liveBytes());
        return job;
    }
    noteMasterJob(masterJob_, MasterJobState::running);
    return masterJob_;
}

// A view into the session's own array, head first. Removing or promoting an entry shifts what it
// shows, so don't keep it across such calls.
std::span<const QueuedMaster> Session::masterQueue() const
{
    return std::span(masterQueue_).first(masterQueueCount_);
}

std::span<const MasterJobNote> Session::masterJobNotes() const
{
    return std::span(masterNotes_).first(masterNoteCount_);
}

} // namespace korvane::session
