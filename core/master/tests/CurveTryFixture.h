#pragma once

#include "core/master/CurveLandingMaths.h"

namespace korvane::session::detail {

/** A try that landed under the ceiling, met its target and held its cut, at glue mix 0.4 and
    without a needle cut. */
inline CurveTry landedTry(double u, double limiterDb, double saturationDb)
{
    CurveTry t;
    t.u = u;
    t.glueMix = 0.4;
    t.cutDb = 0;
    t.cutPeakDb = 0;
    t.limiterDb = limiterDb;
    t.saturationDb = saturationDb;
    t.underCeiling = true;
    t.met = true;
    t.cutHeld = true;
    return t;
}

} // namespace korvane::session::detail
