#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The answer of one budgeted step of a run: more to do, finished, or failed. */
enum class StepResult : std::uint8_t {
    running = 0,
    done = 1,
    failed = 2,
};

} // namespace korvane::mastering
