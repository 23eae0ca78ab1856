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
                            std::span<const MeasurementResult> results, std::uint32_t deviceSet)
{
    detail::PlanSource s;
    s.channels = source.channels;
    s.rate = source.rate;
    s.frames = source.frames;
    s.sourceBits = source.bitDepth;
    s.results = results;
    // The session keeps no needles job yet: no needles result agrees with the need.
    return detail::gatherPlanInputs(project, s, deviceSet, detail::NeedlesJob{});
}

} // namespace

detail::PlanInputs Session::planInputs(const Project& project) const
{
    return inputsOf(project, source_, results_, capabilities_.deviceSet);
}

void Session::place(Project& project)
{
    detail::placeMachine(inputsOf(project, source_, results_, capabilities_.deviceSet), project.devices);
}

std::uint32_t Session::planWaiting(const Project& project) const
{
    const detail::PlanInputs inputs = inputsOf(project, source_, results_, capabilities_.deviceSet);
    DevicePlans plans;
    return detail::waiting(inputs, detail::needs(inputs, project.devices, true, plans));
}

void Session::replan()
{
    const detail::PlanInputs inputs = inputsOf(project_, source_, results_, capabilities_.deviceSet);
    detail::ReplanSession session;
    session.sourceKey = source_.key;
    session.measurementKey = measurementKey_;
    session.configVersions = config::Config::versions().full;
    session.version = version();
    session.placed = placedFlag_ == 1;
    // The loudness stage has passed once its result is no longer pending.
    session.loudnessPassed = source_.channels != 0 && results_[0].status != 0;
    session.mandatoryReady = mandatoryReady();
    session.imported = imported_;
    // The session keeps neither a needles job's progress nor its measurement's tempo stage yet:
    // the awaited measurement's progress stays 0.
    detail::replan(plan_, session, inputs, project_);
}

const PlanView& Session::planView() const
{
    return plan_.view;
}

} // namespace korvane::session
