/*
 * Thin entry points that run the planner for a command and start a job from a session, leaving the
 * work to the planning object and the source-based `begin`.
 */
#include "core/master/MasterJob.h"

#include "core/master/MasterPlanning.h"

namespace korvane::session::detail {

MasterPlan MasterJob::plan(const Session& session, const command::Master& master, const Project& project)
{
    return plan(session, master, project, rules());
}

MasterPlan MasterJob::plan(const Session& session, const command::Master& master, const Project& project,
                           const Rules& rules)
{
    MasterPlanning planning{session, master, project, rules, rules.engine};
    const std::uint8_t code = planning.run();
    // The run's code is stored in the plan, so callers learn of a refusal from the returned value
    // alone.
    planning.p.answer = code;
    return planning.p;
}

MasterSource MasterJob::sourceOf(const Session& session) { return MasterPlanning::source(session); }

bool MasterJob::begin(const Session& session, const MasterPlan& plan) { return begin(sourceOf(session), plan); }

} // namespace korvane::session::detail
