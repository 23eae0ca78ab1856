#pragma once

#include "core/analysis/HumParameters.h"
#include "core/analysis/HumPlan.h"

namespace korvane::analysis {

/** The mains hum detector: looks for 50 or 60 Hz hum and its harmonics in the quiet passages
    of a source. */
class HumDetector
{
public:
    /** Checks `params` at `rate` (8,000..768,000 Hz) and derives the window (the order picked
        for a bin width of at most 10/27 Hz when fftOrder is 0), the hop and the bin ranges of
        the peak search and the noise estimate; invalid on any failed check. */
    static HumPlan plan(const HumParameters& params, double rate);
};

} // namespace korvane::analysis
