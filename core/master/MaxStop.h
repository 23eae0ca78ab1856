#pragma once

#include <cstdint>

namespace korvane::session {

/** Why a max-mode landing stopped; each value selects its master-report sentence. */
enum class MaxStop : std::uint8_t {
    /** Going further, the limiter would exceed the mode's budget. */
    Budget = 1,
    Guard = 2,
    GuardUnmet = 3,
    /** The mode's search ceiling is reached. */
    Ceiling = 4,
    /** The passes ran out. */
    Passes = 5,
    /** No render was kept under the true-peak ceiling. */
    TruePeak = 6,
    Unguarded = 7,
    /** The delivered render takes more than the budget. */
    OverBudget = 8,
    /** The first landing stopped under the floor and was brought up to it. */
    Floor = 9,
};

} // namespace korvane::session
