#pragma once

#include "core/session/records/Devices.h"
#include "core/session/records/LoudnessMode.h"

#include <cstdint>

namespace korvane::session {

/** The target values a user can set over the chosen target's own. */
template <template <class> class W>
struct TargetFields {
    /** Target loudness, LUFS. */
    W<double> lufs{};
    /** True-peak ceiling, dBTP. */
    W<double> tp{};
    W<LoudnessMode> loudnessMode{};
};

/** What a session masters a source towards: the chosen target, the user's edits of it, the
    manual switch and every device's values. */
struct Project {
    /** Index of the target in the built-in rules. */
    std::uint16_t target = 0;
    /** The hand-set target loudness, ceiling and loudness mode. */
    TargetFields<Touched> targetEdits{};
    /** The project's manual switch, as the client last set it. */
    bool manual = false;
    Devices devices{};
};

} // namespace korvane::session
