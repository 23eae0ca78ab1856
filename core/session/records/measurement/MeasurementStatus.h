#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session {

/** How far an analyser's result got: the values of MeasurementResult::status. */
enum class MeasurementStatus : std::uint8_t
{
    pending = 0,
    /** Exactly when the reason is none. */
    ready = 1,
    willNotCome = 2,
    stopped = 3,
};

/** Stored as `code(s)`; a stored status code read by name: `r.status == MeasurementStatus::ready`. */
constexpr bool storedCode(MeasurementStatus) { return true; }

} // namespace korvane::session
