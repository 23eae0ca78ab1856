/*
 * Gives tests direct access to a session's private fields and private methods through static
 * functions that take the session as an argument. The setters write fields straight away and run
 * no command, so the caller must keep related fields consistent with each other. Other functions
 * return references or views into the session, which stay valid only while the session and the
 * storage behind them live. The rest forward to private methods, so a test can run one step of a
 * longer sequence alone.
 */
#pragma once

#include "core/session/Session.h"
#include "core/session/detail/MasterJobRecord.h"

#include <algorithm>
#include <span>

namespace korvane::session::detail {

// Puts a session's record into the states that later commands and steps reach, so that the
// accessors and events can be tested on their own.
struct SessionProbe
{
    // Writes the three raw bytes as given, so a test can also set combinations that no command
    // sequence has produced.
    static void setState(Session& s, std::uint8_t state, std::uint8_t haltedFrom, std::uint8_t mastering)
    {
        s.state_ = state;
        s.haltedFrom_ = haltedFrom;
        s.mastering_ = mastering;
    }
    static void setRevision(Session& s, std::uint64_t revision) { s.revision_ = revision; }
    static void setSourceKey(Session& s, std::uint64_t key) { s.source_.key = key; }
    static void setSource(Session& s, std::uint32_t channels, std::uint32_t rate, std::uint64_t frames)
    {
        s.source_.channels = channels;
        s.source_.rate = rate;
        s.source_.frames = frames;
    }
    // Sets the job id and its phase together, because a phase says nothing without the job it
    // belongs to.
    static void setMasterJob(Session& s, std::uint32_t id, const Phase& phase)
    {
        s.masterJob_ = id;
        s.masterPhase_ = phase;
    }
    static MasterRecipe& recipe(Session& s) { return s.recipe_; }
    static const NeedlesState& needles(const Session& s) { return s.needles_; }
    static void setMeasurementJob(Session& s, std::uint32_t id, const Phase& phase)
    {
        s.measurementJob_ = id;
        s.measurementPhase_ = phase;
    }
    static void setNeedlesJob(Session& s, std::uint32_t id, const Phase& phase)
    {
        s.needlesJob_ = id;
        s.needlesPhase_ = phase;
    }
    static void setDamageJob(Session& s, std::uint32_t id, const Phase& phase)
    {
        s.damageJob_ = id;
        s.damagePhase_ = phase;
    }
    // Rows and slots are separate counts here and neither is derived from the other, so the caller
    // chooses both.
    static void setMasterSlots(Session& s, std::uint64_t rows, std::uint64_t slots)
    {
        s.masterRowCount_ = rows;
        s.masterSlots_ = slots;
    }
    static void setJobCounter(Session& s, std::uint32_t last) { s.jobCounter_ = last; }
    static void setPlanState(Session& s, PlanState state) { s.plan_.view.state = state; }
    static void setWaitingMask(Session& s, std::uint32_t mask) { s.plan_.view.waitingMask = mask; }
    static void setPlacedFlag(Session& s, std::uint8_t placed) { s.placedFlag_ = placed; }
    static std::uint8_t placedFlag(const Session& s) { return s.placedFlag_; }
    static std::span<const EqPoint> eqCurve(const Session& s) { return s.eqCurve_; }
    static std::span<const EqPoint> eqOnlyCurve(const Session& s) { return s.eqOnlyCurve_; }
    // Dereferences the workspace pointer, so the session must hold a workspace when this is
    // called.
    static MeasurementWorkspace& workspace(Session& s) { return *s.workspace_; }
    static bool crestJoin(const Session& s) { return s.crestJoin_; }
    static void startCrestJoin(Session& s) { s.startMasterCrestJoin(); }
    // The analyzer is a plain index into the results and is not range checked here.
    static MeasurementResult& result(Session& s, std::size_t analyzer) { return s.results_[analyzer]; }
    static const float* sourceChannel(const Session& s, std::uint32_t c) { return s.sourceChannel(c); }
    static Project& project(Session& s) { return s.project_; }
    static DevicePlans& devicePlans(Session& s) { return s.plan_.view.plans; }
    static std::uint64_t machineDifferenceCount(const Session& s) { return s.machineDifferenceCount_; }
    static bool imported(const Session& s) { return s.imported_; }
    // Hands out the raw pointer without giving up ownership; it is null when the session holds no
    // measurement state.
    static const SourceMeasurementState* sourceMeasurement(const Session& s) { return s.sourceMeasurement_.get(); }
    static void preferTempo(Session& s, std::uint32_t waitMask) { s.preferTempo(waitMask); }
    static void placeAgain(Session& s, Analyzer analyzer) { s.placeAgain(analyzer); }
    static std::uint64_t damageIndex(const Session& s, std::uint32_t job) { return s.damageIndex(job); }
    static PlanMemory& planMemory(Session& s) { return s.plan_; }
    // Overwrites the entries from the front and then sets the count. The span must fit the
    // session's storage, and entries past the new count keep their former contents.
    static void setMachineDifferences(Session& s, std::span<const MachineDifference> differences)
    {
        std::copy(differences.begin(), differences.end(), s.machineDifferences_.begin());
        s.machineDifferenceCount_ = differences.size();
    }
    static void handOverMaster(Session& s, std::shared_ptr<float[]> samples, std::uint64_t frames,
        std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t job)
    {
        s.handOverMaster(std::move(samples), frames, channels, rate, bits, job);
    }
    static void noteMasterJob(Session& s, std::uint32_t job, MasterJobState state) { s.noteMasterJob(job, state); }
    static void removeQueued(Session& s, std::uint32_t job) { s.removeQueued(job); }
    static void forgetMasterJob(Session& s, std::uint32_t job) { s.forgetMasterJob(job); }
    // What apply and step do first.
    static void beginCall(Session& s) { s.events_.clear(); }

    static Kept& masterRow(Session& s, std::size_t index) { return s.masterRows_[index]; }
    static const MasterJobRecord& masterRecord(const Session& s, std::size_t index) { return s.masterRecords_[index]; }
    /** Queues `count` damage gradings of row `master` with job ids from `firstJob` on. */
    static void fillDamageQueue(Session& s, std::uint64_t count, std::uint32_t firstJob, std::uint32_t master)
    {
        // Appends behind what is already queued, so the queue needs room for count more entries.
        // With count 3 and firstJob 10, the new entries carry jobs 10, 11 and 12, all for the same
        // master.
        for (std::uint64_t i = 0; i < count; ++i)
        {
            DamageJob& entry = s.damageQueue_[s.damageCount_++];
            // Resets the slot first, so fields not set below do not keep values from a job that
            // used the slot before.
            entry = DamageJob{};
            entry.job = firstJob + static_cast<std::uint32_t>(i);
            entry.master = master;
            // Asked for after the count was raised for this entry, so the session computes the
            // waiting progress with the entry already counted.
            entry.phase = s.damageWaitingProgress();
        }
    }
    /** The running master's job object; null when none exists. */
    static MasterJob* runningMaster(Session& s) { return s.masterObject_.get(); }
};

} // namespace korvane::session::detail
