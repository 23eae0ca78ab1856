#pragma once

#include "core/config/Engine.h"
#include "core/config/Problem.h"
#include "core/config/Targets.h"

#include <vector>

namespace korvane::session::config {

/** The result of every binding: the typed documents and every problem found. */
struct Loaded {
    Targets targets;
    Engine engine;
    std::vector<Problem> problems;

    /** True when no problem was found. */
    bool ok() const { return problems.empty(); }
};

} // namespace korvane::session::config
