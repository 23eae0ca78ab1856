#pragma once

#include <cstdint>

namespace korvane::session {

/** The loudness landing modes a target row can name; manual means none. */
enum class LoudnessMode : std::uint8_t {
    manual = 0,
    maxClean = 1,
    maxDense = 2,
    maxExtreme = 3,
    maxNuke = 4,
    curveClean = 5,
    curveDense = 6,
    curveExtreme = 7,
    curveNuke = 8,
    curve3Clean = 9,
    curve3Dense = 10,
    curve3Extreme = 11,
    curve3Nuke = 12,
    curve4Clean = 13,
    curve4Dense = 14,
    curve4Extreme = 15,
    curve4Nuke = 16,
};

/** Questions about a loudness mode. */
struct LoudnessModes {
    /** True for the four curve4 modes (13 to 16). */
    static constexpr bool isCurve4Mode(LoudnessMode m)
    {
        return static_cast<int>(m) >= 13 && static_cast<int>(m) <= 16;
    }
    /** True for the four max modes (1 to 4). */
    static constexpr bool isMaxMode(LoudnessMode m) { return static_cast<int>(m) >= 1 && static_cast<int>(m) <= 4; }
};

} // namespace korvane::session
