#pragma once

namespace korvane::session::detail {

/** Takes the result of a bound check at the places where the core clamps or drops instead of
    failing (an event past the list's end, a count cut to its table). Does nothing: a hook where a
    debug build can stop. */
void debugBound(bool withinBound);

} // namespace korvane::session::detail
