#include "core/session/Session.h"

#include "core/planner/DevicePlans.h"
#include "core/planner/PlanInputs.h"
#include "core/planner/Proposal.h"
#include "core/planner/Replan.h"
#include "core/config/Config.h"

// The planner's members of the session: its plan inputs gathered from the loaded source, its
// results and its device set, and the plan view kept up to date from them.

namespace korvane::session {

namespace {

detail::PlanInputs inputsOf(const Project& project, const SourceDescription& source,
                            std::span<const MeasurementResult> results, std::uint32_t deviceSet,
                            const detail::NeedlesState& needles)
{
    detail::PlanSource s;
    s.channels = source.channels;
    s.rate = source.rate;
    s.frames = source.frames;
    s.sourceBits = source.bitDepth;
    s.results = results;
    // What the needles job was asked for, so that its result is read only while it answers the need.
    detail::NeedlesJob job;
    job.forThisSource = needles.sourceKey == source.key;
    job.asked = needles.thresholdKnown;
    job.level = needles.thresholdDbTp;
    return detail::gatherPlanInputs(project, s, deviceSet, job);
}

} // namespace

detail::PlanInputs Session::planInputs(const Project& project) const
{
    return inputsOf(project, source_, results_, capabilities_.deviceSet, needles_);
}

void Session::place(Project& project)
{
    detail::placeMachine(inputsOf(project, source_, results_, capabilities_.deviceSet, needles_), project.devices);
}

std::uint32_t Session::planWaiting(const Project& project) const
{
    const detail::PlanInputs inputs = inputsOf(project, source_, results_, capabilities_.deviceSet, needles_);
    DevicePlans plans;
    return detail::waiting(inputs, detail::needs(inputs, project.devices, true, plans));
}

std::uint32_t Session::sourceResultsPending() const
{
    if (source_.channels == 0)
        return 0;
    std::uint32_t mask = 0;
    for (std::size_t slot = 0; slot < results_.size(); ++slot) {
        const auto a = static_cast<Analyzer>(slot);
        if (a == Analyzer::needles || a == Analyzer::waveform)
            continue;
        if (results_[slot].status == MeasurementStatus::pending || results_[slot].status == MeasurementStatus::stopped)
            mask |= 1u << slot;
    }
    return mask;
}

void Session::replan()
{
    const detail::PlanInputs inputs = inputsOf(project_, source_, results_, capabilities_.deviceSet, needles_);
    detail::ReplanSession session;
    session.sourceKey = source_.key;
    session.measurementKey = measurementKey_;
    session.configVersions = config::Config::versions().full;
    session.version = version();
    session.placed = placedFlag_ == 1;
    // The loudness stage has passed once its result is no longer pending.
    session.loudnessPassed = source_.channels != 0 && results_[0].status != MeasurementStatus::pending;
    session.mandatoryReady = mandatoryReady();
    session.imported = imported_;
    // How far the measurements the plan may await have come: the needles job's own fraction, and
    // the frames the tempo stage has fed over the source's.
    if (needlesJob_ != 0)
        session.needlesProgress = needlesPhase_.fraction;
    if (sourceStageRunning() && sourceMeasurement_
        && sourceMeasurement_->stage == detail::SourceMeasurementState::kTempoStage && source_.frames != 0)
        session.tempoProgress =
            static_cast<double>(sourceMeasurement_->framesFed) / static_cast<double>(source_.frames);
    detail::replan(plan_, session, inputs, project_);
    markDamageJobs();
}

const PlanView& Session::planView() const
{
    return plan_.view;
}

} // namespace korvane::session
