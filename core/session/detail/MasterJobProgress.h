#pragma once

#include "core/master/MasterJob.h"
#include "core/master/MasterProgress.h"

#include <optional>

namespace korvane::session::detail {

/** The counters of a master job that its progress functions read, taken from the job as it
    stands after its last slice. */
MasterProgressState progressOf(const MasterJob& job);

/** The share of the job's current phase that is done, 0..1; none when the phase cannot tell. */
std::optional<double> phaseShare(const MasterJob& job);

/** The share of the landing pass in flight that is done, 0..1; 0 when the pass has no work
    counted yet. */
double passShare(const MasterJob& job);

} // namespace korvane::session::detail
