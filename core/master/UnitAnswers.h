#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** What a master's work unit answers when stepped: 0 running, 1 done, 2 failed, 3 waiting for
    the unit before it (or, for a front, for the units behind it to take a full ring's work). */
struct UnitAnswers {
    static constexpr std::uint8_t kRunning = 0;
    static constexpr std::uint8_t kDone = 1;
    static constexpr std::uint8_t kFailed = 2;
    static constexpr std::uint8_t kWaiting = 3;
};

} // namespace korvane::session::detail
