#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** The admission column, 0..14, of a session's state, the state it was halted from, its mastering
    byte and whether its machine values are placed under a plan that awaits nothing. A state above
    4, which no operation stores, traps. */
std::uint8_t admissionColumn(std::uint8_t state, std::uint8_t haltedFrom, std::uint8_t mastering,
                             bool placedAndPlanned);

} // namespace korvane::session::detail
