// The session's step: each unit of a call's budget goes to one job in a fixed order of priority,
// and the plan is brought up to date once at the end. Also how a job is ended early.

#include "core/session/Session.h"

#include "core/master/MasterJob.h"
#include "core/session/detail/MasterJobRecord.h"
#include "core/text/Facts.h"

#include <algorithm>
#include <array>

namespace korvane::session {

namespace {

constexpr std::uint32_t kMostUnits = 16;
/** Event records one unit of the jobs served here can append, its progress event included. */
constexpr std::uint64_t kEventsPerUnit = 8;

} // namespace

StepReport Session::step(std::uint32_t budget)
{
    events_.clear();
    if (!hasWork())
        return {true, 0, false};

    if (checkFloatingPointEnvironment())
    {
        const std::uint32_t blamed = masterJob_ != 0    ? masterJob_
                                     : needlesJob_ != 0 ? needlesJob_
                                     : measurementJob_ != 0 ? measurementJob_
                                                            : damageJob_;
        Notification n;
        n.job = blamed;
        n.kind = NotificationKind::fault;
        n.fault = 2;
        n.faultFact.assign(text::Fact::of(text::facts::sessionRefusal));
        emit(n, jobProgress(blamed));
        return {!hasWork(), 0, true};
    }

    const std::uint32_t cap = std::min(budget, kMostUnits);
    std::uint32_t used = 0;
    while (used < cap && hasWork())
    {
        // A unit that could not report all its events would lose one: the call ends early instead.
        if (detail::EventList::kCapacity - events_.count() < kEventsPerUnit)
            break;
        // The head of the master queue is promoted first, a unit each.
        if (queueReady())
        {
            promoteQueuedMaster();
            ++used;
            continue;
        }
        // A unit serves the needles job, asked again when the plan waits for its result, then the
        // measurement job.
        if (needlesJob_ == 0 && source_.channels != 0 &&
            ((plan_.view.waitingMask >> static_cast<std::uint32_t>(Analyzer::needles)) & 1u))
            requestNeedles();
        bool served = false;
        if (masterJob_ != 0)
        {
            stepMaster();
            ++used;
            // An open pass window is the owner's to run before the master is stepped again.
            if (masterUnits() > 0)
                break;
            continue;
        }
        if (lateCrest_)
        {
            stepLateMasterCrest();
            ++used;
            continue;
        }
        if (crestJoin_)
        {
            stepMasterCrestJoin();
            ++used;
            continue;
        }
        if (needlesJob_ != 0)
        {
            stepNeedles();
            served = true;
            // An open round of the needles' stretches is the owner's to run first.
            if (needlesUnits() > 0)
            {
                ++used;
                break;
            }
        }
        else if (damageCount_ != 0 && measurementJob_ == 0)
        {
            serveDamage();
            ++used;
            continue;
        }
        // Only the measurement and needles jobs' rows exist so far; the other jobs' rows come
        // with them.
        if (measurementJob_ != 0)
        {
            if (firstStageRunning())
                stepMeasurements();
            else if (!waveform_.finished && readsSource())
                stepWaveform();
            else if (sourceStageRunning())
            {
                const std::uint32_t waiting = plan_.view.waitingMask;
                if ((waiting >> static_cast<std::uint32_t>(Analyzer::tempo)) & 1u)
                    preferTempo(waiting);
                stepSourceMeasurements();
            }
            else
                failJob(measurementJob_);
            served = true;
        }
        if (!served)
            break;
        ++used;
    }
    replan();
    return {!hasWork(), used, false};
}

void Session::failJob(std::uint32_t job)
{
    const Phase before = jobProgress(job);
    Notification n;
    n.job = job;
    n.kind = NotificationKind::fault;
    n.fault = 1;
    n.faultFact.assign(text::Fact::of(text::facts::sessionContract));
    dropJob(job);
    revision_ += 1;
    emit(n, before);
}

void Session::dropJob(std::uint32_t job)
{
    if (job == 0)
        return;
    if (lateCrestPending() && job == lateCrestId_)
    {
        cancelLateMasterCrest(MeasurementReason::cancelled, false);
        return;
    }
    if (const std::uint64_t i = damageIndex(job); i < damageCount_)
    {
        endDamage(i, MeasurementReason::cancelled, true);
        return;
    }
    if (job == needlesJob_)
    {
        clearNeedles();
        MeasurementResult& needles = results_[static_cast<std::size_t>(Analyzer::needles)];
        needles.status = code(MeasurementStatus::stopped);
        needles.reason = MeasurementReason::cancelled;
        needlesJob_ = 0;
        return;
    }
    if (job == measurementJob_)
    {
        measurementJob_ = 0;
        haltedFrom_ = state_;
        state_ = codeOf(SessionState::Halted);
        for (MeasurementResult& r : results_)
            if (r.analyzer != static_cast<std::uint8_t>(Analyzer::needles) && r.status == MeasurementStatus::pending)
            {
                r.status = code(MeasurementStatus::stopped);
                r.reason = MeasurementReason::cancelled;
            }
        if (results_[static_cast<std::size_t>(Analyzer::crest)].status == MeasurementStatus::ready)
            startMasterCrestJoin();
        else
            settleMasterCrest(MeasurementReason::cancelled);
        cancelWaitingMaster();
        return;
    }
    if (job == masterJob_)
    {
        masterObject_.reset();
        masterJobBytes_ = 0;
        landingSummary_ = LandingSummary{};
        landingSummary_.end = LandingEnd::unconfirmed;
        tracing_ = false;
        traceCursor_ = 0;
        if (masterRowCount_ < masterSlots_)
            masterRecords_[masterRowCount_] = detail::MasterJobRecord{};
        noteMasterJob(job, MasterJobState::failed);
        clearRunningMaster();
        masterSteps_ = 0;
        masterPhase_ = {};
        needlesAfterDroppedMaster();
    }
}

void Session::needlesAfterDroppedMaster()
{
    if (source_.channels != 0 && !planInputs(project_).needlesAgree)
        requestNeedles();
}

void Session::preferTempo(std::uint32_t waitMask)
{
    detail::SourceMeasurementState* m = sourceMeasurement_.get();
    // The source analysers in the order they run; tempo is the ninth.
    constexpr std::array<Analyzer, 8> before{Analyzer::lowEnd, Analyzer::lowEnd150, Analyzer::infraLow,
                                             Analyzer::forensics, Analyzer::stereo, Analyzer::crest,
                                             Analyzer::hum, Analyzer::bursts};
    constexpr std::uint32_t tempoPosition = 8;
    if (m == nullptr || !m->stageStarted || m->stage >= before.size() || m->phase != 0)
        return;
    const auto current = static_cast<std::uint32_t>(before[m->stage]);
    if ((waitMask >> current) & 1u)
        return;
    if (results_[static_cast<std::size_t>(Analyzer::tempo)].status != MeasurementStatus::pending)
        return;
    m->savedStage = m->stage;
    m->stage = tempoPosition;
    m->phase = 0;
    m->framesFed = 0;
    m->rowCursor = 0;
}

void Session::placeAgain(Analyzer analyzer)
{
    if (analyzer == Analyzer::waveform || analyzer == Analyzer::needles)
        return;
    if (placedFlag_ == 1 && !imported_)
    {
        place(project_);
        refreshEqCurve();
    }
}

} // namespace korvane::session
