#include "core/session/Session.h"

#include "core/planner/DevicePlans.h"
#include "core/planner/PlanInputs.h"
#include "core/planner/Proposal.h"

// The planner's members of the session: its plan inputs gathered from the loaded source, its
// results and its device set.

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

} // namespace korvane::session
