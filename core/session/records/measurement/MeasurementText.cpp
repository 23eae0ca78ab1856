#include "core/session/records/measurement/MeasurementText.h"

#include "core/numbers/StorageOverflow.h"
#include "core/text/Facts.h"

namespace korvane::session {

text::FactId MeasurementText::fact(MeasurementReason reason)
{
    namespace facts = text::facts;
    switch (reason)
    {
    case MeasurementReason::none: return facts::measurementReady;
    case MeasurementReason::pending: return facts::measurementPending;
    case MeasurementReason::cancelled: return facts::measurementStopped;
    case MeasurementReason::unsupported: return facts::measurementUnsupported;
    case MeasurementReason::tooShort: return facts::measurementTooShort;
    case MeasurementReason::nonFinite: return facts::measurementNonFinite;
    case MeasurementReason::capacity: return facts::measurementCapacity;
    case MeasurementReason::noSignal: return facts::measurementNoSignal;
    case MeasurementReason::notImplemented: return facts::measurementUnavailable;
    case MeasurementReason::needNotAbove3: return facts::needlesSkipped;
    case MeasurementReason::memory: return facts::sessionMemory;
    // A master's or job's record can carry these; the catalogue has no measurement sentence for
    // them, so they give the empty fact rather than the trap.
    case MeasurementReason::superseded:
    case MeasurementReason::noJobId:
    case MeasurementReason::masterForgotten: return 0;
    }
    detail::storageOverflow();
}

} // namespace korvane::session
