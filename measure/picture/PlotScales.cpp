/*
 * Maps band energies to a packed wave colour and a time span to a ruler step, in two functions
 * that share no state.
 */
#include "measure/picture/PlotScales.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{

std::uint32_t spectrumColour (double low, double middle, double high)
{
    const double l = std::sqrt (std::max (low, 0.0));
    const double m = std::sqrt (std::max (middle, 0.0));
    // The factor 25 lies under the root, so treble counts five times in amplitude.
    const double h = std::sqrt (std::max (high, 0.0) * 25.0);
    const double total = l + m + h;

    // No energy, or energies no number can hold (a float file can carry infinities and
    // not-a-numbers): the neutral grey, so the colour index below stays in range.
    if (! (total > 0.0) || ! std::isfinite (total))
        return 150u * 65536u + 150u * 256u + 150u;

    static constexpr int rows[5][3] = {
        { 255, 70, 50 }, { 255, 165, 40 }, { 90, 230, 120 }, { 60, 205, 235 }, { 125, 120, 255 },
    };

    // The balance runs from 0 for bass alone to 2 for treble alone. Equal l and h without m give t
    // = 2, the green middle row.
    const double t = std::clamp (((2.0 * h + m) / total - 1.0) * 2.5 + 1.0, 0.0, 2.0) * 2.0;
    // Treble alone gives t = 4; the cap at 3 keeps rows[i + 1] in range, and f = 1 then yields the
    // last row.
    const int i = std::min ((int) std::floor (t), 3);
    const double f = t - i;

    std::uint32_t channel[3];
    for (int c = 0; c < 3; ++c)
    {
        const auto value = std::lround (rows[i][c] + (rows[i + 1][c] - rows[i][c]) * f);
        channel[c] = (std::uint32_t) std::clamp<long> (value, 0, 255) & ~7u;
    }

    return channel[2] * 65536u + channel[1] * 256u + channel[0];
}

double tickStep (double seconds, double pixels, double minimumPixels)
{
    if (seconds <= 0.0 || pixels <= 0.0)
        return 3600.0;

    for (double step : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0 })
        if (minimumPixels <= pixels * step / seconds)
            return step;

    return 3600.0;
}

} // namespace orvello::meter
