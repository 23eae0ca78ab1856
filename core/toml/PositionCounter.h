#pragma once

#include "core/toml/Position.h"

#include <cstddef>
#include <cstdint>

namespace korvane::toml::detail {

/** Turns byte offsets of a text into line and column positions. Keeps one
    (offset, line, column) triple and counts forward from it; an earlier offset
    restarts the count at the beginning of the text. Columns count every byte
    that is not a UTF-8 continuation byte. */
class PositionCounter {
public:
    /** Counts over text[0, length); the tag goes into every position given out. */
    PositionCounter(const char* text, std::size_t length, std::uint32_t document);

    /** The position of a byte offset (at most the text's length). */
    Position at(std::size_t offset);

private:
    const unsigned char* text_;
    std::size_t length_;
    std::uint32_t document_;
    std::size_t offset_ = 0;
    std::uint32_t line_ = 1;
    std::uint32_t column_ = 1;
};

} // namespace korvane::toml::detail
