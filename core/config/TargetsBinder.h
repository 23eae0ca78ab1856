#pragma once

#include "core/config/Engine.h"
#include "core/config/Loaded.h"
#include "core/config/TableReader.h"

#include <string_view>

namespace korvane::session::config::detail {

/** Binds the targets document's root into loaded.targets. Runs after the
    engine binder: the mono-bass and low-shelf limits of the rows come from the
    bound engine when it set them. */
void bindTargets(FaultList& faults, TableReader& root, Loaded& loaded, const Engine& engine);

/** Reads one knob table of `edit` (lufs or tp). For tp an accepted domain also
    becomes the rows' true-peak limits, written to rowBounds. */
void readKnob(TableReader& edit, std::string_view key, EditKnob* out, Bounds* rowBounds);

} // namespace korvane::session::config::detail
