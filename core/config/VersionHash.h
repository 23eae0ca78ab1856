#pragma once

#include "core/config/Versions.h"
#include "core/toml/Table.h"

#include <array>
#include <string_view>

namespace korvane::session::config::detail {

/** Presentation-only paths of the targets document. */
extern const std::array<std::string_view, 8> kTargetsPresentation;
/** Presentation-only paths of the engine document. */
extern const std::array<std::string_view, 52> kEnginePresentation;
/** Engine paths left out as well while de-essing is not offered. */
extern const std::array<std::string_view, 2> kEngineWhileNoDeEsser;

/** The version pair of three parsed documents: FNV-1a over a walk of the
    targets, engine and bands tables. Numbers hash by their double value (so 1,
    1.0 and 1.00 hash alike); the full hash keeps the written order of the
    target rows, every other table goes in key order. */
Versions versionPair(const toml::Table& targets, const toml::Table& engine, const toml::Table& bands);

} // namespace korvane::session::config::detail
