/*
 * Turns raw clipper settings into finite glide targets, with the two shares limited to 0..1.
 */
#include "core/mastering/clipper/ClipperTarget.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

float unitShare(float v, float fallback)
{
    // The fallback comes before the limit, so an infinite autoComp becomes 0.5, not 1, and a NaN
    // never reaches the comparisons.
    const float x = std::min(1.0f, finiteOr(v, fallback));
    return x < 0.0f ? 0.0f : x;
}

} // namespace

ClipperTarget ClipperTarget::from(const ClipperParams& p)
{
    ClipperTarget t;
    t.driveDb = finiteOr(p.driveDb, 3.0f);
    t.bias = finiteOr(p.bias, 0.0f);
    t.autoComp = unitShare(p.autoComp, 0.5f);
    t.mix = unitShare(p.mix, 1.0f);
    t.outputDb = finiteOr(p.outputDb, 0.0f);
    return t;
}

} // namespace korvane::mastering
