/*
 * Evaluates a Kaiser window as a ratio of two Bessel series, with the denominator computed once at
 * construction.
 */
#include "core/dsp/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace korvane::dsp {

KaiserWindow::KaiserWindow(double beta_) : beta(beta_), i0OfBeta(besselI0(beta_, 1.0)) {}

double KaiserWindow::at(double r) const
{
    // Rounding can push r * r just past 1; the clamp keeps the root from becoming NaN.
    const double s = std::sqrt(std::max(1.0 - r * r, 0.0));
    return besselI0(beta, s) / i0OfBeta;
}

double KaiserWindow::besselI0(double beta, double s)
{
    const double x = beta * s;
    const double y = x * x * 0.25;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 63; ++k)
    {
        term = (y / static_cast<double>(k * k)) * term;
        sum += term;
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}

} // namespace korvane::dsp
