#pragma once

#include "core/toml/Error.h"
#include "core/toml/Limits.h"
#include "core/toml/Table.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::toml {

/** What the strict reader gives: the root table when `ok`, else the error. */
struct ParseResult {
    bool ok = false;
    Table table;
    Error error;
};

/** Reads a TOML text with the core's strict reader. The text is any byte
    sequence (not terminated, may hold NUL); `document` is the tag stored in
    every position of the result (0 none, 1 targets, 2 engine, 3 bands). Never
    throws for bad input and keeps no state; a failure gives no partial table. */
ParseResult parse(const char* text, std::size_t length, std::uint32_t document);

/** parse over a string view. */
ParseResult parse(std::string_view text, std::uint32_t document = 0);

} // namespace korvane::toml
