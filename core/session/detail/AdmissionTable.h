#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** The Answer code that refuses command number `command` (its index in the Command variant) at
    once in admission column `column`; 0 lets its checks go on. */
std::uint8_t admissionRefusal(std::uint8_t command, std::uint8_t column);

} // namespace korvane::session::detail
