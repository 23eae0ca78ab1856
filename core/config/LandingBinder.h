#pragma once

#include "core/config/Engine.h"
#include "core/config/TableReader.h"

#include <string_view>

namespace korvane::session::config::detail {

/** Binds the `[landing]` section: base keys, limiterBudget, max, curve, curve3, rule4. */
void bindLanding(FaultList& faults, TableReader& landing, Engine::Landing& out);

/** Binds one character table of `landing.max` into its budget. */
void bindMaxBudget(TableReader& max, std::string_view character, double* budgetDb);

/** Binds one character table of `landing.curve` into the entries `index` of its arrays. */
void bindCurveCharacter(TableReader& curve, Engine::Landing& out, std::string_view character, std::size_t index);

/** Binds one character table of `landing.rule4` into the entries `index` of its arrays. */
void bindRule4Character(TableReader& rule4, Engine::Landing& out, std::string_view character, std::size_t index);

} // namespace korvane::session::config::detail
