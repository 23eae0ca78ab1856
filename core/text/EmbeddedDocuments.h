#pragma once

#include "core/toml/embedded/Document.h"

namespace korvane::session::text::embedded {

/** Number formats of the twelve languages: numbers.CODE marks and note names, units.KEY.CODE patterns. */
extern const toml::embedded::Document format;

} // namespace korvane::session::text::embedded
