#pragma once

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

/** The byte the core stores for `r`. */
constexpr std::uint8_t code(StepResult r) { return static_cast<std::uint8_t>(r); }

/** A stored step byte read by name: `unitState[u] == StepResult::failed`. */
constexpr bool operator==(std::uint8_t stored, StepResult r) { return stored == code(r); }

} // namespace korvane::units
