#pragma once

#include "core/master/MasterPlan.h"
#include "core/planner/Rules.h"
#include "core/session/Command.h"
#include "core/session/Project.h"

namespace korvane::session {
class Session;
}

namespace korvane::session::detail {

/** The master job. Planning turns one master command into a checked, priced `MasterPlan`
    before anything is allocated. */
class MasterJob
{
public:
    /** The plan of `master` for `project` under the built-in rules. */
    static MasterPlan plan(const Session& session, const command::Master& master, const Project& project);
    /** The plan under `rules`. Reads only; allocates nothing, changes nothing, never traps: a
        refusal is the plan's `answer`. */
    static MasterPlan plan(const Session& session, const command::Master& master, const Project& project,
                           const Rules& rules);
};

/** True when every real-valued chain parameter is finite and every enumerated one inside its
    range. */
bool paramsFinite(const mastering::MasteringChainParams& params);

} // namespace korvane::session::detail
