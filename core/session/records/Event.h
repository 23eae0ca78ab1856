#pragma once

#include <cstdint>

namespace korvane::session {

/** What a driver hook reports. */
enum class Event : std::uint8_t
{
    firstStageMeasured = 0,
    secondStageMeasured = 1,
    mastered = 2,
};

} // namespace korvane::session
