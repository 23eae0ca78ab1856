#pragma once

#include <cmath>
#include <cstdint>

namespace korvane::mastering {

/** The compressor's static curve: the gain change in dB for a level, with a soft knee and a
    limit on the change either way. The planner evaluates it too (with downward compression and
    a 400 dB range). */
struct CompressorCurve
{
    /** Threshold, dBFS. */
    double thresholdDb = -18.0;
    /** Ratio, 1 or more. */
    double ratio = 2.0;
    /** Knee width, dB; 0 is a hard knee. */
    double kneeDb = 6.0;
    /** Largest gain change either way, dB. */
    double rangeDb = 60.0;
    /** 0 downward compression, 1 upward compression, 2 downward expansion; any other value
        changes nothing. */
    std::int32_t mode = 0;

    /** The gain change in dB at `levelDb` (dBFS); 0 for a NaN result. Inline: the compressor
        evaluates it every frame. */
    double gainDb(double levelDb) const
    {
        const double T = thresholdDb;
        const double R = ratio;
        const double K = kneeDb;
        const double G = rangeDb;
        const double u = mode == 0 ? levelDb - T : T - levelDb;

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

        const double m = G < g ? G : g;
        const double result = -G > m ? -G : m;
        return std::isnan(result) ? 0.0 : result;
    }
};

} // namespace korvane::mastering
