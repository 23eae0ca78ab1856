// The job commands that end jobs: Cancel of any job with its fact, Forget of a queued master or a
// finished master row, and the master a dropped measurement leaves waiting.

#include "core/session/Session.h"

#include "core/master/MasterJob.h"
#include "core/session/detail/results/DamageHolder.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/text/Facts.h"

namespace korvane::session {
namespace {

constexpr std::uint32_t kNeedlesBit = 1u << static_cast<std::uint32_t>(Analyzer::needles);

} // namespace

// Returns masterRowCount_ when the id is 0, when there are no rows or when none matches, so the
// result must be tested against that count before it is used as an index.
std::uint64_t Session::rowIndex(std::uint32_t master) const
{
    for (std::uint64_t i = 0; master != 0 && masterRows_ && i < masterRowCount_; ++i)
        if (masterRows_[i].master == master)
            return i;
    return masterRowCount_;
}

std::uint64_t Session::damageIndex(std::uint32_t job) const
{
    for (std::uint64_t i = 0; job != 0 && i < damageCount_; ++i)
        if (damageQueue_[i].job == job)
            return i;
    return damageCount_;
}

Session::Verdict Session::checkCancel(const command::Cancel& cancel) const
{
    Verdict v;
    const bool anyJob = masterJob_ != 0 || measurementJob_ != 0 || needlesJob_ != 0 || lateCrestPending() ||
                        damageCount_ != 0 || masterQueueCount_ != 0;
    if (!anyJob) {
        v.checked.code = code(AnswerCode::NoJob);
        return v;
    }
    const std::uint32_t job = cancel.job;
    // The test for 0 is needed because an idle member such as masterJob_ also holds 0 and would
    // match it.
    const bool known = job != 0 && (job == masterJob_ || job == measurementJob_ || job == needlesJob_ ||
                                    (lateCrestPending() && job == lateCrestId_) || damageIndex(job) < damageCount_ ||
                                    queued(job));
    if (!known) {
        v.checked.code = code(AnswerCode::UnknownJob);
        return v;
    }
    // Only the running grading has storage to give back; one that waits in the queue is known but
    // adds nothing to released.
    if (damageJob_ != 0 && job == damageJob_)
        v.checked.released = damageBytes_;
    else if (lateCrestPending() && job == lateCrestId_)
        v.checked.released = lateCrestBytes_;
    return v;
}

Session::Verdict Session::checkForget(const command::Forget& forget) const
{
    Verdict v;
    if (rowIndex(forget.job) == masterRowCount_) {
        v.checked.code = code(AnswerCode::UnknownMaster);
        return v;
    }
    if (damageJob_ != 0 && damageHolder_ && damageHolder_->master == forget.job)
        v.checked.released += damageBytes_;
    if (lateCrestPending() && lateCrestId_ == forget.job)
        v.checked.released += lateCrestBytes_;
    return v;
}

void Session::applyCancel(const command::Cancel& cancel)
{
    const std::uint32_t job = cancel.job;
    // The phase, the queue index and the two flags are read before the job is dropped, because the
    // notices below need the state it had until then.
    const Phase before = jobProgress(job);
    const std::uint64_t index = damageIndex(job);
    const bool wasMaster = job == masterJob_;
    const bool wasMeasurement = job == measurementJob_;
    if (queued(job)) {
        removeQueued(job);
        noteMasterJob(job, MasterJobState::cancelled);
    } else if (index >= damageCount_) {
        dropJob(job);
    }
    if (wasMaster)
        noteMasterJob(job, MasterJobState::cancelled);
    Notification n;
    n.job = job;
    n.kind = NotificationKind::fact;
    n.fact.assign(text::Fact::of(wasMeasurement ? text::facts::measurementStopped : text::facts::cancelled));
    emit(n, before);
    // Ended last, so the cancelled fact goes out ahead of the grading's own notices. endDamage
    // leaves the row given up, which lets it be queued for grading again.
    if (index < damageCount_)
        endDamage(index, MeasurementReason::cancelled, true);
}

void Session::cancelWaitingMaster()
{
    // Masking out the needles bit means that a master held up by the needles alone is not
    // cancelled here; something else must still be pending.
    if (masterJob_ == 0 || !waitsForPlan_ || masterObject_ || ((planWaiting(recipe_.project) | sourceResultsPending()) & ~kNeedlesBit) == 0)
        return;
    const std::uint32_t job = masterJob_;
    Notification n;
    n.job = job;
    n.kind = NotificationKind::fact;
    n.fact.assign(text::Fact::of(text::facts::cancelled));
    const Phase phase = masterPhase_;
    noteMasterJob(job, MasterJobState::cancelled);
    clearRunningMaster();
    masterSteps_ = 0;
    masterPhase_ = {};
    emit(n, phase);
    needlesAfterDroppedMaster();
}

// The late crest and the grading find the row by its master id to write their outcome, so the row
// itself must be removed last.
void Session::applyForget(const command::Forget& forget)
{
    const std::uint32_t job = forget.job;
    if (queued(job)) {
        removeQueued(job);
        forgetMasterJob(job);
        return;
    }
    forgetMasterJob(job);
    if (lateCrestPending() && lateCrestId_ == job)
        cancelLateMasterCrest(MeasurementReason::masterForgotten, false);
    if (pendingToken_.job == job)
        dropPendingMaster();
    for (std::uint64_t i = 0; i < damageCount_; ++i)
        if (damageQueue_[i].master == job) {
            // The loop has to stop here because endDamage has shifted the queue. checkGradeDamage
            // allows one entry per master, so no second one is missed.
            endDamage(i, MeasurementReason::masterForgotten, false);
            break;
        }
    const std::uint64_t index = rowIndex(job);
    if (index < masterRowCount_)
        removeMasterRow(index);
}

// Needs an index below masterRowCount_. With 3 rows and a running master, records 0 to 3 are in
// use: removing row 1 moves records 2 and 3 to 1 and 2 and clears record 3. Without a running
// master the last record is 2, and only that one moves.
void Session::removeMasterRow(std::uint64_t index)
{
    // The running master's record sits past the last row and moves up with the others.
    const std::uint64_t lastRecord = masterJob_ != 0 && masterRowCount_ < masterSlots_ ? masterRowCount_
                                                                                     : masterRowCount_ - 1;
    for (std::uint64_t k = index; k + 1 < masterRowCount_; ++k)
        masterRows_[k] = std::move(masterRows_[k + 1]);
    masterRows_[masterRowCount_ - 1] = Kept{};
    for (std::uint64_t k = index; k < lastRecord; ++k)
        masterRecords_[k] = std::move(masterRecords_[k + 1]);
    masterRecords_[lastRecord] = detail::MasterJobRecord{};
    masterRowCount_ -= 1;
    // Keeps the cursor on the same row: at 2, removing row 0 makes it 1. A cursor on the removed
    // row stays, since the next row has moved into that place.
    if (crestJoin_ && crestJoinCursor_ > index)
        crestJoinCursor_ -= 1;
}

} // namespace korvane::session
