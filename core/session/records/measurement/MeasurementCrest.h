#pragma once

#include "core/analysis/BandCrestResult.h"
#include "core/session/records/measurement/MeasurementResult.h"

namespace korvane::session {

/** Reads a stored band crest result back. */
class MeasurementCrest
{
public:
    /** The band crest view of `result`. Never fails: a result of another analyser gives the
        defaults, and missing or out-of-range numbers leave them. The view's tables point into
        `result`'s arrays. */
    static analysis::BandCrestResult view(const MeasurementResult& result);
};

} // namespace korvane::session
