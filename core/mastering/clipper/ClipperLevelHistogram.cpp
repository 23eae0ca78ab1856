/*
 * Bins block peaks on a logarithmic scale taken straight from the float's bits, and gathers
 * output-to-input ratios per bin.
 */
#include "core/mastering/clipper/ClipperLevelHistogram.h"

#include <bit>
#include <cmath>

namespace korvane::mastering {

std::int32_t ClipperLevelHistogram::binOf(float level)
{
    if (!(level < 16.0f))
        return binCount - 1;
    const auto b = std::bit_cast<std::uint32_t>(level);
    // 3680 is 115 x 32, so 2^-12 (biased exponent 115) lands in bin 0 and 1.0 in 4064 - 3680 =
    // 384; smaller levels come out negative.
    return static_cast<std::int32_t>((b >> 18) & 0x1FFFu) - 3680;
}

float ClipperLevelHistogram::centre(std::int32_t n)
{
    return static_cast<float>(std::ldexp((static_cast<double>(n % 32) + 0.5) * 0.03125 + 1.0, n / 32 - 12));
}

void ClipperLevelHistogram::add(float inPeak, float outPeak)
{
    const std::int32_t n = binOf(inPeak);
    // A zero peak leaves here too, so the division below never has a zero divisor.
    if (n < 0)
        return;
    Bin& bin = bins[static_cast<std::size_t>(n)];
    const double r = static_cast<double>(outPeak) / static_cast<double>(inPeak);
    if (bin.count == 0 || bin.minRatio > static_cast<float>(r))
        bin.minRatio = static_cast<float>(r);
    bin.ratioSum += r;
    if (bin.count != UINT32_MAX)
        ++bin.count;
}

} // namespace korvane::mastering
