#pragma once

#include "core/session/records/Pcm.h"
#include "core/session/records/SourceAnalysis.h"

namespace korvane::session {

/**
    Whether a source analysis that comes from outside the program (a file kept with a project)
    could be this build's measurement of a given source, before a session adopts it: a session
    copies the results by position, the planner reads their numbers and the waveform queries
    index the waveform copy, so an analysis that passes reads as safely as a fresh one.
*/
class SourceAnalysisCheck
{
public:
    /** Whether `analysis` holds together as a measurement of `source` (its channels, frames, rate
        and samples): the fourteen results in analyser order, no present number NaN, every array
        on the source's grid, the loudness rows on their grid and finite where they count, the
        sample peaks those of the samples, true peak and loudness within what those peaks allow,
        the tempo readings within the tempo a beat can have, and a waveform copy, when there is
        one, a finished index of the source. Reads every sample once. */
    static bool fits(const SourceAnalysis& analysis, const Pcm& source);
};

} // namespace korvane::session
