#pragma once

#include <cstdint>

namespace korvane::toml {

/** Where a key, value or table stands in its source text. Line and column are
    1-based (columns count characters, not bytes); a value with no source has
    line 0 and column 0. The document tag says which document the text was:
    0 none, 1 targets, 2 engine, 3 bands. */
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t document = 0;

    friend bool operator==(const Position&, const Position&) = default;
};

} // namespace korvane::toml
