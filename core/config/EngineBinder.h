#pragma once

#include "core/config/Engine.h"
#include "core/config/TableReader.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::session::config::detail {

/** What the section binders share while one engine document is bound. */
struct EngineBinding {
    FaultList& faults;
    Engine& engine;
    /** The target names of the targets document bound in the same call, if any. */
    const std::optional<std::vector<std::string>>& targetNames;
    /** EQ lanes claimed so far; each may be claimed once. */
    std::vector<std::int32_t> usedBands;
};

/** Binds the engine document's root: `defaults`, then every section in the
    engine's reading order, each through the section frame. The caller runs
    rejectUnread on the root afterwards. */
void bindEngine(FaultList& faults, TableReader& root, Engine& engine,
                const std::optional<std::vector<std::string>>& targetNames);

/** The `[input]` section. */
void bindInput(EngineBinding& binding, TableReader& input);
/** The `[tilt]` device. */
void bindTilt(EngineBinding& binding, TableReader& tilt);
/** The `[low]` shelf device. */
void bindLow(EngineBinding& binding, TableReader& low);
/** The `[bands]` devices. */
void bindBandDevices(EngineBinding& binding, TableReader& bands);
/** The `[eq]` section. */
void bindEq(EngineBinding& binding, TableReader& eq);

} // namespace korvane::session::config::detail
