#pragma once

#include <cstdint>

namespace korvane::experiment {

/** How the rule4 landing approaches its loudness ceiling. */
enum class Rule4Approach : std::uint8_t { whole = 0, bisect = 1, secant = 2, aimed = 3, hybrid = 4, fill = 5 };

} // namespace korvane::experiment
