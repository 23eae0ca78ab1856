/*
 * Turns a level into a gain change by softening its distance past the threshold, scaling it by the
 * ratio and limiting the result.
 */
#include "core/mastering/CompressorCurve.h"

#include <cmath>

namespace korvane::mastering {

double CompressorCurve::gainDb(double levelDb) const
{
    const double T = thresholdDb;
    const double R = ratio;
    const double K = kneeDb;
    const double G = rangeDb;
    const double u = mode == 0 ? levelDb - T : T - levelDb;

    // With the default settings a level of -10 is 8 above the threshold, past the knee, so k = 8
    // and g = -4.
    double k = 0.0;
    if (K <= 0.0)
        k = u > 0.0 ? u : 0.0;
    else if (u <= -K / 2.0)
        k = 0.0;
    else if (u >= K / 2.0)
        k = u;
    else
        k = (u + K / 2.0) * (u + K / 2.0) / (2.0 * K);

    double g = 0.0;
    if (mode == 0)
        g = (1.0 - 1.0 / R) * -k;
    else if (mode == 1)
        g = (1.0 - 1.0 / R) * k;
    else if (mode == 2)
        g = (R - 1.0) * -k;

    // A NaN g fails both comparisons and so reaches the NaN test below.
    const double m = G < g ? G : g;
    const double result = -G > m ? -G : m;
    return std::isnan(result) ? 0.0 : result;
}

} // namespace korvane::mastering
