#pragma once

#include "core/config/Versions.h"
#include "core/toml/embedded/Document.h"

namespace korvane::session::config::embedded {

/** The compiled-in targets document (delivery targets and edit knobs). */
extern const toml::embedded::Document targets;
/** The compiled-in engine document (every tuning value of the engine). */
extern const toml::embedded::Document engine;
/** The compiled-in bands document (filter shapes of the EQ devices). */
extern const toml::embedded::Document bands;

} // namespace korvane::session::config::embedded

namespace korvane::session::config::detail {

/** The version pair of the three compiled-in documents, computed at build time. */
extern const Versions kCompiledVersions;

} // namespace korvane::session::config::detail
