/*
 * Derives the K-weighting coefficients for a rate by warping each corner frequency through tan, so
 * the digital filter keeps that corner in place; meters then run the shelf's result into the
 * high-pass through kWeightedStep.
 */
#include "core/analysis/KWeighting.h"

#include "core/math/math.h"

namespace korvane::analysis {

void KWeighting::design(double fs)
{
    // Shelf at 1681.97 Hz (pi x f0 in the numerator), +4 dB, Q 0.7072.
    {
        const double k = math::tan(5284.078578647628 / fs);
        const double vh = math::exp10(0.19999219269866736);
        const double vb = math::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double kk = k * k;
        const double r = k / q;
        const double a0 = (r + 1.0) + kk;
        const double e = (vb * k) / q;
        const double bracket1 = kk - vh;
        const double bracket2 = kk - 1.0;
        shelf.b0 = ((vh + e) + kk) / a0;
        shelf.b1 = (bracket1 + bracket1) / a0;
        shelf.b2 = ((vh - e) + kk) / a0;
        shelf.a1 = (bracket2 + bracket2) / a0;
        shelf.a2 = ((1.0 - r) + kk) / a0;
    }
    // High-pass at 38.14 Hz, Q 0.5003.
    {
        const double k = math::tan(119.8061151453059 / fs);
        const double kk = k * k;
        const double r = k / 0.5003270373238773;
        const double a0 = (r + 1.0) + kk;
        const double bracket = kk - 1.0;
        // Unlike the shelf's, this numerator is not divided by a0. Its terms sum to zero (1 - 2 +
        // 1), so a constant input leaves nothing behind.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = (bracket + bracket) / a0;
        highPass.a2 = ((1.0 - r) + kk) / a0;
    }
}

} // namespace korvane::analysis
