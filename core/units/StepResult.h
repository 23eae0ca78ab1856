#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::units {

/** What a budgeted step answers, of a run, a job or a work unit: more to do (step again), done,
    failed, or waiting (a work unit with nothing to take yet; stepping it again later goes on).
    The values are the bytes the core stores and its interfaces document. */
enum class StepResult : std::uint8_t {
    running = 0,
    done = 1,
    failed = 2,
    waiting = 3,
};

/** Stored as `code(s)`; a stored step byte read by name: `unitState[u] == StepResult::failed`. */
constexpr bool storedCode(StepResult) { return true; }

} // namespace korvane::units
