#pragma once

#include <cstdint>

namespace korvane::session {

/** What one Session::step call did. */
struct StepReport
{
    /** After the call the session has no job of any kind and no queued master ready to start. */
    bool idle = true;
    /** Work units spent, 0..16. */
    std::uint32_t used = 0;
    /** The call refused to run because the thread's floating-point environment is unfit; no
        unit was spent. */
    bool refused = false;
};

} // namespace korvane::session
