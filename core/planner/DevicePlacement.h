#pragma once

#include "core/planner/Rules.h"
#include "core/session/records/Devices.h"

#include <cstdint>

namespace korvane::session::detail {

/** Whether a target and a source of `channels` channels offer `device`: mono bass needs more
    than one channel, dither a target word length the rules dither. A device value above 8
    traps. */
bool offered(const Rules& rules, std::uint16_t target, unsigned channels, Device device);

/** Writes the rules' default values for the target and channel count into the machine layer
    of every device. The hand layer and the share fields are left as they are. */
void placeDefaults(const Rules& rules, std::uint16_t target, unsigned channels, Devices& devices);

} // namespace korvane::session::detail
