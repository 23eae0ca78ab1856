#pragma once

#include "core/planner/ObservationFrame.h"
#include "core/session/records/Project.h"
#include "core/session/records/SourceReport.h"
#include "core/text/Fact.h"

namespace korvane::session::detail {

/** The source judged before mastering: clipping, a former lossy coding, whether it is already
    a finished master and, when `project` is given, how such a master is delivered.
    `rule4Lufs` and `rule4CeilingDbTp` are the rule-4 target the caller was asked for, NaN
    when none was asked. Never fails. */
SourceReport sourceReport(const ObservationInputs& inputs, const Project* project, double rule4Lufs,
                          double rule4CeilingDbTp);

/** Adds the delivery decision of an already-mastered source, and its sentences, to `report`. */
void masteredDelivery(SourceReport& report, const Rules& rules, const Project& project, double rule4Lufs,
                      double rule4CeilingDbTp);

/** The catalogue word of a measurement reason (1 to 13); any other value traps. */
text::Term reasonTerm(MeasurementReason reason);

} // namespace korvane::session::detail
