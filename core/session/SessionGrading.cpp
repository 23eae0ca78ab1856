// Damage grading of finished masters: a queue of up to 32 gradings served one at a time when no
// measurement runs, parked while a new master renders, and published into the master's row.

#include "core/session/Session.h"

#include "core/config/Config.h"
#include "core/session/detail/results/DamageHolder.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/text/MasterReportText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace korvane::session {
namespace {

// The highest value a 32-bit id can take; checkGradeDamage refuses once jobCounter_ stands here,
// because one more step would wrap to 0, which damageIndex reads as no job.
constexpr std::uint32_t kLastJobId = 4294967295u;
/** The bytes a running grading is charged beside its plan: the holder and its chain. */
constexpr std::uint64_t kHolderBytes = 94136;
constexpr std::uint64_t kFramesPerUnit = 1024;
constexpr double kMostRunningFraction = 0.99;

// Growth of DamageHolder past its charge must stop the build, since startDamage counts
// kHolderBytes, not the real size, when it asks for storage.
static_assert(sizeof(detail::DamageHolder) <= kHolderBytes, "a grading holder is charged 94,136 bytes");

// A negative figure counts as 0 instead of turning into a huge unsigned demand, and startDamage
// reads 0 for the rounds or replay bytes as that way of grading being absent.
std::uint64_t bytesOf(std::int64_t figure)
{
    return figure > 0 ? static_cast<std::uint64_t>(figure) : 0;
}

/** A row's damage may be graded (again): not graded yet, stopped, or refused for memory. */
bool gradable(const MasterDamage& damage)
{
    return damage.state == DamageState::pending || damage.state == DamageState::givenUp ||
           (damage.state == DamageState::notGraded && damage.reason == static_cast<std::uint8_t>(MeasurementReason::memory));
}

} // namespace

// The span looks straight into the queue, where endDamage shifts the entries, so it must be read
// before the queue next changes.
std::span<const DamageJob> Session::damageJobs() const
{
    return {damageQueue_.data(), static_cast<std::size_t>(damageCount_)};
}

Phase Session::damageWaitingProgress() const
{
    // Rounds the frames up to whole blocks of 1024 and counts each block twice: 48000 frames give
    // 49023 >> 9 = 95, and clearing the low bit leaves 94, which is 2 times 47.
    const std::uint64_t blocks = ((source_.frames + 1023) >> 9) & ~std::uint64_t{1};
    Phase phase;
    phase.kind = PhaseKind::damageQueued;
    phase.version = config::Config::versions().full;
    // The cap leaves room for the added 20, so the sum is at most 4294967295 and fits 32 bits.
    // With 94 blocks the estimate is 114 steps.
    phase.steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, 4294967275u) + 20);
    return phase;
}

// Gives the first refusal that applies and changes nothing. applyGradeDamage relies on these
// tests, since it uses the row, its report and the next queue slot without looking again.
Session::Verdict Session::checkGradeDamage(const command::GradeDamage& grade) const
{
    Verdict v;
    const std::uint64_t index = rowIndex(grade.job);
    if (index == masterRowCount_) {
        v.checked.code = code(AnswerCode::UnknownMaster);
        return v;
    }
    for (std::uint64_t i = 0; i < damageCount_; ++i)
        if (damageQueue_[i].master == grade.job) {
            v.checked.code = code(AnswerCode::DamageQueued);
            return v;
        }
    const Kept& row = masterRows_[index];
    const detail::MasterJobRecord& record = masterRecords_[index];
    if (!row.report || !gradable(row.report->damage) || !record.damagePresent || record.damage.possible == 0) {
        v.checked.code = code(AnswerCode::DamageSettled);
        return v;
    }
    if (jobCounter_ == kLastJobId) {
        v.checked.code = code(AnswerCode::NoJobId);
        return v;
    }
    if (damageCount_ == damageQueue_.size())
        v.checked.code = code(AnswerCode::DamageQueueFull);
    return v;
}

std::uint32_t Session::applyGradeDamage(const command::GradeDamage& grade)
{
    const std::uint64_t index = rowIndex(grade.job);
    DamageJob& entry = damageQueue_[damageCount_++];
    entry = DamageJob{};
    entry.job = ++jobCounter_;
    entry.master = grade.job;
    entry.phase = damageWaitingProgress();
    // A row that was given up or refused for memory goes back to pending, so its report does not
    // show the old outcome while the retry waits.
    MasterDamage& damage = masterRows_[index].report->damage;
    damage.state = code(DamageState::pending);
    damage.reason = static_cast<std::uint8_t>(MeasurementReason::pending);
    Notification n;
    n.job = entry.job;
    n.kind = NotificationKind::damage;
    n.damageMaster = grade.job;
    n.damageState = code(DamageState::pending);
    n.damageReason = MeasurementReason::pending;
    emit(n, entry.phase);
    return entry.job;
}

// Needs a queue with an entry, because startDamage reads slot 0 without looking at damageCount_. A
// grading that starts also takes its first step in the same call; one that cannot start has left
// the queue, and the next entry waits for another call.
void Session::serveDamage()
{
    if (damageJob_ == 0 && !startDamage())
        return;
    stepDamage();
}

// Picks the way of grading by what demand accepts, in this order: rounds with the renderings kept,
// rounds alone, replay copies, then the bare holder. The first one accepted makes the later ones
// be skipped. False means that slot 0 was ended and removed.
bool Session::startDamage()
{
    // This refers to slot 0, which endDamage overwrites when it closes the gap, so both failing
    // paths return right after that call.
    const DamageJob& entry = damageQueue_[0];
    const std::uint64_t index = rowIndex(entry.master);
    if (index == masterRowCount_ || !masterRecords_[index].damagePresent) {
        // Forget ends a row's grading with it, so only a broken record gets here.
        endDamage(0, MeasurementReason::unsupported, true);
        return false;
    }
    const detail::MasterJobRecord& record = masterRecords_[index];
    const detail::DamagePlan& plan = record.damage;
    const std::uint64_t planBytes = bytesOf(plan.bytes);
    std::uint64_t reserved = kHolderBytes;
    bool withExtra = false;
    bool inRounds = false;
    bool keep = false;
    const std::uint64_t rounds = bytesOf(detail::Damage::roundsBytes(plan, static_cast<std::int32_t>(source_.channels)));
    if (const std::uint64_t kept = bytesOf(plan.replayBytes); unitGrading_ && keptGrading_ && rounds != 0 && kept != 0) {
        // The first pass's renderings held whole: the grading pass renders nothing again.
        Checked wanted;
        // With rounds of 6 MB, kept renderings of 30 MB and a plan of 2 MB this asks for 38 MB
        // plus the holder; rounds alone would ask for 8 MB plus the holder. The plan stays out of
        // reserved because it is added once below for whichever way is chosen.
        wanted.bytes = rounds + kept + planBytes + kHolderBytes;
        wanted.largest = std::max({bytesOf(plan.scratchBytes), rounds, bytesOf(plan.replayPeakBytes)});
        if (demand(wanted).code == AnswerCode::Accepted) {
            inRounds = true;
            keep = true;
            reserved = rounds + kept + kHolderBytes;
        }
    }
    if (unitGrading_ && rounds != 0 && !inRounds) {
        // The renderings run again beside the windows' grading, so the ring of hops stands in
        // for the replay copies at a fraction of their bytes.
        Checked wanted;
        wanted.bytes = rounds + planBytes + kHolderBytes;
        wanted.largest = std::max(bytesOf(plan.scratchBytes), rounds);
        if (demand(wanted).code == AnswerCode::Accepted) {
            inRounds = true;
            reserved = rounds + kHolderBytes;
        }
    }
    if (const std::uint64_t extra = bytesOf(plan.replayBytes); !inRounds && extra != 0) {
        Checked wanted;
        wanted.bytes = extra + planBytes + kHolderBytes;
        wanted.largest = std::max(bytesOf(plan.scratchBytes), bytesOf(plan.replayPeakBytes));
        if (demand(wanted).code == AnswerCode::Accepted) {
            withExtra = true;
            reserved = extra + kHolderBytes;
        }
    }
    // At this point reserved is the total of the chosen way, or just kHolderBytes when none was
    // accepted. A refusal here ends the grading for lack of memory.
    Checked wanted;
    wanted.bytes = reserved + planBytes;
    wanted.largest = bytesOf(plan.scratchBytes);
    std::unique_ptr<detail::DamageHolder> holder;
    if (demand(wanted).code == AnswerCode::Accepted)
        holder.reset(new (std::nothrow) detail::DamageHolder);
    if (!holder) {
        // A holder the platform cannot supply ends like a refused demand, so a retry is admitted.
        endDamage(0, MeasurementReason::memory, true);
        return false;
    }
    holder->master = entry.master;
    holder->plan = plan;
    holder->params = record.gradingParams;
    holder->withExtra = withExtra ? 1 : 0;
    holder->inRounds = inRounds ? 1 : 0;
    holder->keep = keep ? 1 : 0;
    damageHolder_ = std::move(holder);
    damageJob_ = entry.job;
    damageBytes_ = reserved + planBytes;
    damagePhase_ = damageWaitingProgress();
    damageQueue_[0].running = 1;
    damageQueue_[0].phase = damagePhase_;
    return true;
}

// One call does either the begin or one step, then reports it. A failed begin counts as done with
// failed set, so it takes the same finishing path and endDamage writes the row as not graded.
void Session::stepDamage()
{
    detail::DamageHolder& h = *damageHolder_;
    bool done = false;
    if (!h.begun) {
        h.begun = 1;
        h.channels = {};
        if (holdsSource()) {
            h.channels[0] = sourceChannel(0);
            if (source_.channels == 2)
                h.channels[1] = sourceChannel(1);
        }
        const auto count = static_cast<std::int32_t>(source_.channels);
        const bool begun = holdsSource() &&
                           (h.inRounds ? h.damage.beginInRounds(h.plan, h.chain, h.params, h.channels.data(),
                                                                source_.frames, count, h.keep != 0)
                                       : h.damage.begin(h.plan, h.chain, h.params, h.channels.data(), source_.frames,
                                                        count, h.withExtra != 0));
        done = !begun;
        h.failed = begun ? 0 : 1;
    } else {
        done = h.damage.step(static_cast<std::int64_t>(kFramesPerUnit));
    }
    // A grading in rounds counts its begin and then the steps its closed rounds stand for.
    if (!h.damage.inRounds || h.steps == 0)
        h.steps += 1;
    Phase& phase = damagePhase_;
    phase.step = h.steps + static_cast<std::uint32_t>(h.damage.credited);
    // The total grows when the estimate proves short: step 120 against 114 makes 121 steps, and
    // 120 / 121 = 0.9917 is then held at 0.99.
    phase.steps = std::max(phase.steps, phase.step + 1);
    phase.fraction = std::min(double(phase.step) / double(phase.steps), kMostRunningFraction);
    phase.kind = h.damage.state == detail::DamageJobState::rendering || h.damage.state == detail::DamageJobState::integrating
                     ? PhaseKind::damageQueued
                     : PhaseKind::damageGrade;
    phase.bar = h.damage.walk();
    damageQueue_[0].phase = phase;
    Notification n;
    n.job = damageJob_;
    n.kind = NotificationKind::progress;
    if (!done) {
        n.phase = phase;
        emit(n, phase);
        return;
    }
    Phase finish;
    finish.kind = PhaseKind::finish;
    finish.fraction = 1.0;
    finish.step = phase.step;
    finish.steps = phase.step;
    // Since phase refers to damagePhase_, this store is what endDamage picks up as the phase of
    // the running job for its last notices.
    phase = finish;
    damageQueue_[0].phase = finish;
    n.phase = finish;
    emit(n, finish);
    // Reason none stands for a grading that ran to its end, the one case in which endDamage may
    // publish figures.
    endDamage(0, MeasurementReason::none, true);
}

void Session::gradeInUnits(bool on)
{
    unitGrading_ = on;
}

// Has an effect only while unitGrading_ is on as well, and not before the next startDamage, which
// is where both flags are read.
void Session::gradeKeepingRenderings(bool on)
{
    keptGrading_ = on;
}

// Returns 0 unless a grading has begun and not failed. The other unit and round methods use this
// as their guard before they follow damageHolder_.
std::int32_t Session::damageUnits() const
{
    if (damageJob_ == 0 || !damageHolder_ || !damageHolder_->begun || damageHolder_->failed)
        return 0;
    return damageHolder_->damage.units();
}

units::StepResult Session::runDamageUnit(std::int32_t unit, std::int64_t budget)
{
    if (damageUnits() <= unit)
        return units::StepResult::failed;
    // The grading keeps its units' states as these bytes.
    return static_cast<units::StepResult>(damageHolder_->damage.runUnit(unit, budget));
}

std::int64_t Session::damageRoundWork() const
{
    return damageUnits() > 0 ? damageHolder_->damage.roundWork : 0;
}

// Works out progress inside an open round without storing it. With 1 step, 40 credited, a round
// credit of 16 and a share of 0.5 the step is 1 + 40 + 8 = 49.
Phase Session::damageRoundPhase(double share) const
{
    Phase phase = damagePhase_;
    if (damageUnits() <= 0)
        return phase;
    const detail::Damage& d = damageHolder_->damage;
    const double s = share < 0.0 ? 0.0 : (share > 1.0 ? 1.0 : share);
    phase.step = damageHolder_->steps + static_cast<std::uint32_t>(d.credited) +
                 static_cast<std::uint32_t>(s * static_cast<double>(d.roundCredit));
    phase.steps = std::max(phase.steps, phase.step + 1);
    phase.fraction = std::min(double(phase.step) / double(phase.steps), kMostRunningFraction);
    return phase;
}

double Session::damageSoFar() const
{
    if (damageJob_ == 0 || !damageHolder_ || !damageHolder_->begun || damageHolder_->failed)
        return std::numeric_limits<double>::quiet_NaN();
    const detail::Damage& d = damageHolder_->damage;
    if (d.worstStart < 0 || !std::isfinite(d.worst.gradeOdg))
        return std::numeric_limits<double>::quiet_NaN();
    // The sign is turned, so a worst grade of -1.3 reads as 1.3, while a positive grade of 0.2 is
    // held at 0.
    return std::clamp(-d.worst.gradeOdg, 0.0, 4.0);
}

// The entry stays in the queue under the same id, but the holder and its work are gone, so the
// next startDamage begins the grading from the start.
void Session::parkDamage()
{
    if (damageJob_ == 0)
        return;
    damageHolder_.reset();
    damageBytes_ = 0;
    damagePhase_ = {};
    const std::uint32_t job = damageJob_;
    damageJob_ = 0;
    const std::uint64_t index = damageIndex(job);
    const Phase waiting = damageWaitingProgress();
    if (index < damageCount_) {
        damageQueue_[index].running = 0;
        damageQueue_[index].phase = waiting;
    }
    Notification n;
    n.job = job;
    n.kind = NotificationKind::progress;
    n.phase = waiting;
    emit(n, waiting);
}

// Writes the outcome into the row, sends the notices, then removes the entry. Memory leaves the
// row not graded, none publishes the figures or marks a failed begin as unsupported, and other
// reasons leave it given up. The notices and publish need the holder and phase, so these are
// released afterwards.
void Session::endDamage(std::uint64_t index, MeasurementReason reason, bool announce)
{
    const DamageJob entry = damageQueue_[index];
    const bool running = entry.running != 0 && entry.job == damageJob_;
    const Phase phase = running ? damagePhase_ : entry.phase;
    const std::uint64_t row = rowIndex(entry.master);

    Notification n;
    n.job = entry.job;
    n.kind = NotificationKind::damage;
    n.damageMaster = entry.master;
    n.damageState = code(DamageState::givenUp);
    n.damageReason = reason;
    if (row < masterRowCount_ && masterRows_[row].report) {
        MasterDamage& damage = masterRows_[row].report->damage;
        if (reason == MeasurementReason::memory) {
            damage.state = code(DamageState::notGraded);
            damage.reason = static_cast<std::uint8_t>(MeasurementReason::memory);
        } else if (reason != MeasurementReason::none) {
            damage.state = code(DamageState::givenUp);
            damage.reason = static_cast<std::uint8_t>(reason);
        } else if (!running || !damageHolder_ || damageHolder_->failed) {
            damage.state = code(DamageState::notGraded);
            damage.reason = static_cast<std::uint8_t>(MeasurementReason::unsupported);
        } else {
            damageHolder_->damage.publish(damage);
        }
        n.damageState = damage.state;
        n.damageReason = static_cast<MeasurementReason>(damage.reason);
        if (announce) {
            Notification f;
            f.job = entry.job;
            f.kind = NotificationKind::fact;
            f.fact.assign(MasterReportText::damage(damage));
            emit(f, phase);
        }
    }
    emit(n, phase);
    if (entry.running != 0) {
        damageHolder_.reset();
        damageJob_ = 0;
        damageBytes_ = 0;
        damagePhase_ = {};
    }
    // Closes the gap so that slot 0 is again the next to be served: ending index 1 of 3 moves slot
    // 2 to slot 1, leaves a count of 2 and clears slot 2.
    for (std::uint64_t k = index; k + 1 < damageCount_; ++k)
        damageQueue_[k] = damageQueue_[k + 1];
    damageCount_ -= 1;
    damageQueue_[damageCount_] = DamageJob{};
}

void Session::endAllDamage()
{
    // Slot 0 is ended each time and the rest move up, so the count falls by one per turn. No fact
    // is announced, yet the damage notice still goes out for each entry.
    while (damageCount_ != 0)
        endDamage(0, MeasurementReason::masterForgotten, false);
    events_.keep();
}

void Session::markDamageJobs()
{
    // Either job holds the gradings back: an entry that is not running is then both waiting and
    // blocked, and with neither job it is only waiting.
    const bool held = measurementJob_ != 0 || needlesJob_ != 0;
    for (std::uint64_t i = 0; i < damageCount_; ++i) {
        DamageJob& entry = damageQueue_[i];
        const bool runs = entry.running != 0 && entry.job == damageJob_;
        entry.waiting = runs ? 0 : 1;
        entry.blocked = !runs && held ? 1 : 0;
    }
}

} // namespace korvane::session
