/*
 * Finds the shortest decimal for a double by trying 1 to 9 places and keeping the first that
 * divides back to exactly x.
 */
#include "core/toml/Decimal.h"

#include <cmath>

namespace korvane::toml {

std::optional<Decimal> Decimal::fromDouble(double x)
{
    constexpr double kLimit = 9007199254740992.0;
    const bool negative = std::signbit(x);
    double power = 1.0;
    for (std::uint8_t k = 1; k <= kMaxScale; ++k)
    {
        power *= 10.0;
        const double a = std::fabs(x * power);
        // Written as a negated <= so that NaN is refused too.
        if (!(a <= kLimit))
            continue;
        double m = std::trunc(a);
        if (a - m >= 0.5)
            m += 1.0;
        if (m > kLimit)
            continue;
        const double candidate = negative ? (m == 0.0 ? -0.0 : (-m) / power) : m / power;
        // 0.25 fails at k = 1 (2.5 rounds to 3, and 0.3 is not 0.25) and succeeds at k = 2 with
        // mantissa 25.
        if (candidate != x || std::signbit(candidate) != negative)
            continue;
        Decimal d;
        d.mantissa = static_cast<std::int64_t>(negative ? -m : m);
        d.scale = k;
        d.negativeZero = negative && m == 0.0;
        return d;
    }
    return std::nullopt;
}

} // namespace korvane::toml
