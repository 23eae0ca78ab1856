#pragma once

#include "core/exchange/ProjectText.h"

namespace korvane::session {

/** A finished master's worked text, owned by the client: the same shape as a project text (code,
    bytes, size, view). A refused export holds its code, no bytes and size 0. */
using WorkedText = ProjectText;

} // namespace korvane::session
