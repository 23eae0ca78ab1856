#pragma once

#include "core/toml/Table.h"
#include "core/toml/embedded/View.h"

#include <cstdint>

namespace korvane::toml {

/** Copies a table node of a compiled-in document into a Table, children in
    source order, with the source positions tagged `document`. Checks nothing:
    bad references give empty keys or strings, nesting below depth 15 gives
    empty tables. An empty View gives an empty table without a position. */
Table tableOf(embedded::View view, std::uint32_t document, std::size_t depth = 0);

/** Copies any node of a compiled-in document into a Value (see tableOf). */
Value valueOf(embedded::View view, std::uint32_t document, std::size_t depth = 0);

} // namespace korvane::toml
