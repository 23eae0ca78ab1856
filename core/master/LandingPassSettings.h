#pragma once

#include "core/mastering/landing/LandingSettings.h"
#include "core/mastering/landing/SolvePass.h"

namespace korvane::session::detail {

/** What one landing pass takes from the landing settings. */
inline mastering::PassSettings passSettingsOf(const LandingSettings& s)
{
    mastering::PassSettings p;
    p.statisticsThreshold = s.tuningFloor;
    p.activityDb = s.limiterActiveInputDb;
    p.baseQuantile = s.firstQuantile;
    p.oversampledQuantile = s.secondQuantile;
    p.traceBuckets = s.traceBuckets;
    p.deliveryBits = s.deliveryBits;
    // The closing flag of the settings: the peak-clip cut counts with the limiter's reduction.
    p.cutWithLimiter = s.curveSettings;
    return p;
}

} // namespace korvane::session::detail
