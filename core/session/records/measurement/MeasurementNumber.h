#pragma once

#include "core/session/records/measurement/MeasurementReason.h"

#include <cstddef>
#include <cstdint>

namespace korvane::session {

/** One named number of a measurement result. The name is not owned. */
struct MeasurementNumber
{
    /** 1..64 bytes of UTF-8, not terminated; an indexed name ends in "[", one digit and "]". */
    const char* name = nullptr;
    /** The byte length of name. */
    std::size_t nameLength = 0;
    /** The number; 0 when there is none. */
    double value = 0.0;
    /** True exactly when reason is none. */
    bool hasValue = false;
    /** Why the value is missing, 0..10. */
    MeasurementReason reason = MeasurementReason::none;
    /** A code the writer may attach, 0 as a rule. */
    std::uint32_t tag = 0;
};

} // namespace korvane::session
