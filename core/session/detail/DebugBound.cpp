/*
 * Gives the bound-check hook an empty body that ignores its argument.
 */
#include "core/session/detail/DebugBound.h"

namespace korvane::session::detail {

void debugBound(bool)
{
}

} // namespace korvane::session::detail
