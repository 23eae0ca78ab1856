#pragma once

#include <cstdint>

namespace korvane::mastering {

/** Where a cross-faded stage (clipper, limiter) stands between running and bypassed. */
struct StageSwitch
{
    /** The stage's output is used. */
    static constexpr std::uint8_t active = 0;
    /** Fading out towards bypass. */
    static constexpr std::uint8_t fadingOut = 1;
    /** The stage does not run; its latency-matched dry signal is used. */
    static constexpr std::uint8_t bypassed = 2;
    /** Running again after a reset, the dry signal still used until its delays are full. */
    static constexpr std::uint8_t settling = 3;
    /** Fading in. */
    static constexpr std::uint8_t fadingIn = 4;

    /** One of the five states above. */
    std::uint8_t state = active;
    /** Frames counted in the current state. */
    std::int32_t counter = 0;
};

} // namespace korvane::mastering
