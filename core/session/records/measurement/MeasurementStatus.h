#pragma once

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

/** The status code of `s`, as a result stores it. */
constexpr std::uint8_t code(MeasurementStatus s) { return static_cast<std::uint8_t>(s); }

/** A stored status code read by name: `r.status == MeasurementStatus::ready`. */
constexpr bool operator==(std::uint8_t status, MeasurementStatus s) { return status == code(s); }

} // namespace korvane::session
