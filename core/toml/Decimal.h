#pragma once

#include <cstdint>
#include <optional>

namespace korvane::toml {

/** An exact fixed-point number as written in a TOML text: the value is
    mantissa / 10^scale. Trailing zeros are kept (1.50 is mantissa 150, scale 2)
    and so is the sign of a written negative zero. */
struct Decimal {
    /** Largest mantissa magnitude the core accepts: 2^53. */
    static constexpr std::int64_t kMantissaLimit = std::int64_t{1} << 53;
    /** Largest number of digits after the point. */
    static constexpr std::uint8_t kMaxScale = 9;

    std::int64_t mantissa = 0;
    std::uint8_t scale = 1;
    bool negativeZero = false;

    /** True when scale is 1..9, |mantissa| <= 2^53 and the negative-zero flag
        is only set on a zero mantissa: the decimals the core reads and writes. */
    bool valid() const;

    /** The decimal as a double: NaN for a scale outside 1..9 or a mantissa
        beyond +-2^53; with the negative-zero flag -0.0 for a zero mantissa and
        NaN otherwise; else one correctly rounded division of the mantissa by
        the exact power of ten. */
    double toDouble() const;

    /** The exact decimal of x with the fewest decimals from 1 to 9, when one exists: nothing for
        NaN, infinities, values that need more than nine decimals and values whose scaled
        mantissa exceeds 2^53. A whole number gets one decimal (3 is mantissa 30, scale 1). */
    static std::optional<Decimal> fromDouble(double x);

    friend bool operator==(const Decimal&, const Decimal&) = default;
};

} // namespace korvane::toml
