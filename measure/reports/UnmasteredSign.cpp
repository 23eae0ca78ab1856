/*
 * Sorts a loudness report into one sign by limits tested in a fixed order, the first match
 * winning: -16 LUFS with a +2.5 dBTP peak is peaksOver, not quiet.
 */
#include "measure/reports/UnmasteredSign.h"

namespace orvello {

UnmasteredSign unmasteredSign(const LoudnessReport& report)
{
    if (!report.integrated)
        return UnmasteredSign::none;
    const double integrated = *report.integrated;
    // A missing peak counts as -200, under both peak limits, so it can't lead to peaksOver.
    const double tp = report.truePeak.value_or(-200.0);
    if (tp > 2.0)
        return UnmasteredSign::peaksOver;
    if (integrated <= -15.0)
        return UnmasteredSign::quiet;
    if (integrated <= -13.0 && tp > 1.0)
        return UnmasteredSign::peaksOver;
    if (integrated <= -13.0 && report.clipRuns >= 3)
        return UnmasteredSign::clipped;
    return UnmasteredSign::none;
}

} // namespace orvello
