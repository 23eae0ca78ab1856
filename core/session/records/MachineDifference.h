#pragma once

#include "core/session/records/Device.h"

#include <cstdint>

namespace korvane::session {

/** A machine value of an imported project that differs from what the machine proposes now. */
struct MachineDifference
{
    Device device = Device::hpf;
    /** The field's index within its device's fields. */
    std::uint8_t field = 0;
    /** The machine value the project text held. */
    double imported = 0.0;
    /** The value the planner proposes for the session's source. */
    double proposed = 0.0;
};

} // namespace korvane::session
