/*
 * Turns the DC-blocker corner, the curve type and the oversampled rate F into filter coefficients,
 * and into the flags by which the kernels choose their path.
 */
#include "core/mastering/clipper/ClipperFilters.h"

#include "core/session/records/SaturationType.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

void ClipperFilters::derive(ClipperFilters& f, float dcBlockHz, std::int32_t type, double F)
{
    using session::SaturationType;
    // A corner of 0 or below switches the blocker off, while NaN or infinity means 10 Hz. At F =
    // 96000, 10 Hz gives a pole of about 0.99935.
    const double hz = std::isfinite(dcBlockHz) ? static_cast<double>(dcBlockHz) : 10.0;
    const double fc = hz < 0.0 ? 0.0 : std::min(0.49 * F, hz);
    f.dcPole = fc <= 0.0 ? 0.0f : static_cast<float>(std::exp(fc * -6.283185307179586 / F));
    const auto t = static_cast<SaturationType>(type);
    f.dcActive = hz > 0.0 && (t == SaturationType::asym || t == SaturationType::tube);

    // A one-pole low-pass at 40 Hz: 251.327... is 2 pi x 40.
    f.transformerCoefficient = static_cast<float>(1.0 - std::exp(-251.32741228718345 / F));

    // The bilinear image of a first-order shelf, +6 dB above a 50 microsecond time constant;
    // the rate must leave room above its pole.
    const bool emphasis = 0.45 * F > 6351.117203845508;
    if (emphasis)
    {
        // 10000 / F is 1 / (2 x 50 microseconds x F); the second corner lies 10^(6/20) = 1.99526
        // times higher.
        const double p = 1.0 / std::tan(10000.0 / F);
        const double r = 1.0 / std::tan(19952.623149688796 / F);
        f.preEmphasis[0] = static_cast<float>((1.0 + p) / (1.0 + r));
        f.preEmphasis[1] = static_cast<float>((1.0 - p) / (1.0 + r));
        f.preEmphasis[2] = static_cast<float>((1.0 - r) / (1.0 + r));
        // The exact inverse of the pre-emphasis: 1 / b0, a1 / b0 and b1 / b0, so the pair cancels
        // around a linear curve.
        f.deEmphasis[0] = static_cast<float>((1.0 + r) / (1.0 + p));
        f.deEmphasis[1] = static_cast<float>((1.0 - r) / (1.0 + p));
        f.deEmphasis[2] = static_cast<float>((1.0 - p) / (1.0 + p));
    }
    f.tapeEmphasis = t == SaturationType::tape && emphasis;
    f.stateful = t == SaturationType::transformer || f.tapeEmphasis;
}

} // namespace korvane::mastering
