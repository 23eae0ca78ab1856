#pragma once

#include "core/experiment/Rule4.h"
#include "core/master/MasterPlan.h"

namespace korvane::session::detail {

/** The rule-4 as-is check of a master's delivery decision: for a valid job with an as-is level,
    the verdict of `rule4AsIs` for the source (`lufs`, its true peak `peakDbTp`, NaN when
    absent) under `ceilingDbTp` with the limiter's `marginDb` decides the delivery; a quiet
    peaks-only verdict becomes a held quiet target. Nothing changes for an invalid job. */
void rule4AsIsPlan(MasterPlan& plan, const experiment::Rule4& job, double lufs, double peakDbTp, double ceilingDbTp,
                   double marginDb);

} // namespace korvane::session::detail
