/*
 * Recomputes both EQ curves from the current project at the source's rate, and does nothing until
 * the project is placed.
 */
#include "core/session/Session.h"

#include "core/planner/Rules.h"

namespace korvane::session {

void Session::refreshEqCurve()
{
    if (placedFlag_ != 1)
        return;
    const auto rate = static_cast<double>(source_.rate);
    detail::eqCurve(project_, detail::rules(), rate, eqCurve_);
    detail::eqOnlyCurve(project_, detail::rules(), rate, eqOnlyCurve_);
}

} // namespace korvane::session
