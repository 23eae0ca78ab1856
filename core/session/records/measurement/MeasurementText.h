#pragma once

#include "core/session/records/measurement/MeasurementReason.h"
#include "core/text/Fact.h"

namespace korvane::session {

/** The sentence that goes with a measurement reason. */
class MeasurementText
{
public:
    /** The catalogue sentence of a stored reason (0..10). The reasons only records of masters
        and jobs carry (superseded, noJobId, masterForgotten) have no sentence of their own and
        give the empty fact 0. Any other value is a broken invariant and ends the program through
        the core's trap. */
    static text::FactId fact(MeasurementReason reason);
};

} // namespace korvane::session
