#pragma once

#include "core/units/StepResult.h"

namespace korvane::mastering {

/** The answer of one budgeted step of a run: the core's one set of step answers. */
using units::StepResult;

} // namespace korvane::mastering
