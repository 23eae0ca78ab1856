#pragma once

#include "core/mastering/landing/LandingRecords.h"

#include <cstdint>

namespace korvane::mastering {

/** What a progress hook is told. */
struct ProgressPhase {
    /** 2 while a pass renders, 3 while the chosen pass is delivered. */
    std::int32_t kind = 2;
    /** Passes run + 1. */
    std::int32_t pass = 1;
    std::int32_t passLimit = 0;
    double fraction = 0;
    /** The pass just ended; set only for the end-of-pass report. */
    const SolvePassRecord* record = nullptr;
};

/** A progress hook: (user data, phase) -> false to stop. */
using ProgressHook = bool (*)(void* user, const ProgressPhase& phase);

/** The progress of a landing or of one run, counted in work units. Reports at most once per
    `step` units; a hook answering false stops the work that reports to it. */
struct SolveProgress {
    ProgressHook hook = nullptr;
    void* user = nullptr;
    ProgressPhase phase{};
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t reported = 0;
    std::int64_t step = 1;
    bool stopped = false;

    /** Counts n units done; false when the work must stop. */
    bool advance(std::int64_t n);
    /** Counts one unit (a state change or a trace step); false when the work must stop. */
    bool tick();
};

} // namespace korvane::mastering
