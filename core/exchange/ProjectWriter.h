#pragma once

#include "core/exchange/TextSink.h"
#include "core/planner/Rules.h"
#include "core/session/records/Project.h"

#include <string_view>

namespace korvane::session::detail {

/** The rules edition: the engine document's top-level `defaults` string; empty when it is
    missing or no string. */
std::string_view rulesEdition(const Rules& rules);

/** Writes the project text of `project` for a source of `channels` channels: the rules edition,
    the manual switch, the target with its hand edits, then per device only the machine values
    that differ from the rules' defaults and the hand values. Run it counting, then writing. */
void writeProject(TextSink& sink, const Project& project, unsigned channels, const Rules& rules);

} // namespace korvane::session::detail
