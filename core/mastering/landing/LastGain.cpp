/*
 * Computes a final gain cut for a small peak overshoot and applies it in place.
 */
#include "core/mastering/landing/LastGain.h"

#include "core/mastering/landing/SolvePass.h"
#include "core/math/math.h"

#include <cmath>

namespace korvane::mastering {

double lastGainFor(double finePeakDb, double ceilingDb)
{
    const double over = finePeakDb - ceilingDb;
    // Non-finite, absent or too large overshoots give 0, meaning no cut.
    if (!std::isfinite(over) || !(over > 0) || over > kLargestLastGainDb)
        return 0;
    return -(over + kLastGainRoomDb);
}

void applyLastGain(float* x, std::int64_t frames, double gainDb, std::uint32_t bits)
{
    const double g = math::exp10(gainDb / 20);
    for (std::int64_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(static_cast<double>(x[i]) * g);
    // Rounding follows the gain, because scaling moves samples off the word's steps.
    if (bits == 16 || bits == 20 || bits == 24)
        roundToWord(x, frames, bits);
}

} // namespace korvane::mastering
