#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session {

/** The clipper's saturation curves; the comment after each value is the keyword the planner and
    the project files use. Any other value is the identity curve. */
enum class SaturationType : std::int32_t {
    tanh = 0,        ///< "tanh"
    atan = 1,        ///< "atan"
    cubic = 2,       ///< "cubic": 1.5u - 0.5u^3, held at +-1 beyond |u| = 1
    asym = 3,        ///< "asym": tanh(drive (x + bias)) - tanh(drive bias)
    tube = 4,        ///< "tube"
    transistor = 5,  ///< "transistor": u / (u^4 + 1)^(1/4)
    transformer = 6, ///< "transformer": tanh, with a saturated 40 Hz band in the stage
    tape = 7,        ///< "tape": tanh, with pre- and de-emphasis in the stage
};

/** Stored as `code(t)` (the clipper's `shape`, a curve's `saturationType`); read by name. */
constexpr bool storedCode(SaturationType) { return true; }

} // namespace korvane::session
