#include "core/session/Session.h"

// The session's members that the planner and the measurement define on its record. Until a plan,
// a needles job or damage gradings are held by the session, each has nothing to do.

namespace korvane::session {

void Session::endAllDamage()
{
}


} // namespace korvane::session
