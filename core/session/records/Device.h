#pragma once

#include <cstdint>

namespace korvane::session {

/** The devices of a project, in this order. */
enum class Device : std::uint32_t
{
    hpf = 0,
    monoBass = 1,
    glue = 2,
    saturation = 3,
    tilt = 4,
    limiter = 5,
    dither = 6,
    low = 7,
    bands = 8,
};

/** Number of devices. */
inline constexpr std::uint32_t kDeviceCount = 9;

} // namespace korvane::session
