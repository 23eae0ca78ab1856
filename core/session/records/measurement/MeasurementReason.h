#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session {

/** Why a measurement or one of its values is missing or partial; the names are the catalogue's
    words of the group "measurementReason". A stored result uses 0..10 only. */
enum class MeasurementReason : std::uint8_t
{
    none = 0,
    pending = 1,
    cancelled = 2,
    unsupported = 3,
    tooShort = 4,
    nonFinite = 5,
    capacity = 6,
    noSignal = 7,
    notImplemented = 8,
    needNotAbove3 = 9,
    memory = 10,
    superseded = 11,
    noJobId = 12,
    masterForgotten = 13,
};

/** Stored as `code(r)` where a record keeps a reason as a number; read by name. */
constexpr bool storedCode(MeasurementReason) { return true; }

} // namespace korvane::session
