#pragma once

#include "core/config/Engine.h"
#include "core/config/TableReader.h"

#include <string_view>

namespace korvane::session::config::detail {

/** Binds the bands document's root into the tilt, low and band records of the engine. */
void bindBands(FaultList& faults, TableReader& root, Engine& engine);

/** A required `key` that must hold exactly `word`, else NotOneOf. */
void readFixedType(TableReader& device, std::string_view key, std::string_view word);

/** The type, hz and q of one band device. */
void readBandShape(TableReader& device, Engine::Band& band);

} // namespace korvane::session::config::detail
