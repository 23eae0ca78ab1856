/*
 * Turns a corner frequency and a sample rate into the coefficients that the header's process runs
 * on, and clears the filter's states.
 */
#include "core/mastering/compressor/SidechainHighPass.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

void SidechainHighPass::design(double hz, double rate)
{
    const double w = hz * 6.283185307179586 / rate;
    const double c = std::cos(w * 0.7071067811865476);
    const double e1 = std::exp(-0.7071067811865475 * w);
    a2 = std::exp(-1.414213562373095 * w);
    const double s = std::sin(w * 0.5);
    const double s2 = s * s;
    a1 = c * (e1 * -2.0);
    const double low = 1.0 - a1 + a2;
    const double high = a1 + 1.0 + a2;
    const double m = low * low * s2 + high * high * (1.0 - s2) - (a2 * 4.0) * ((1.0 - s2) * 4.0 * s2);
    // Scales the response to 1/sqrt(2) at hz, where the double zero's magnitude is 4 * s2; hz must
    // therefore not be 0.
    b0 = std::sqrt(std::max(m, 0.0)) * 0.7071067811865476 / (s2 * 4.0);
    b1 = -2.0 * b0;
    b2 = b0;
    z1 = 0.0f;
    z2 = 0.0f;
}

} // namespace korvane::mastering
