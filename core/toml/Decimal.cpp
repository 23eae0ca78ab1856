#include "core/toml/Decimal.h"

#include <limits>

namespace korvane::toml {

bool Decimal::valid() const
{
    if (scale < 1 || scale > kMaxScale)
        return false;
    if (mantissa < -kMantissaLimit || mantissa > kMantissaLimit)
        return false;
    return !negativeZero || mantissa == 0;
}

double Decimal::toDouble() const
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (scale < 1 || scale > kMaxScale || mantissa < -kMantissaLimit || mantissa > kMantissaLimit)
        return nan;
    if (negativeZero)
        return mantissa == 0 ? -0.0 : nan;
    std::uint64_t power = 1;
    for (std::uint8_t i = 0; i < scale; ++i)
        power *= 10;
    // Both operands are exact doubles (|mantissa| <= 2^53, 10^9 < 2^53), so the
    // quotient is the correctly rounded value of the decimal.
    return static_cast<double>(mantissa) / static_cast<double>(power);
}

} // namespace korvane::toml
