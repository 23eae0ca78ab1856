/*
 * Checks the conversion from double to decimal: the shortest exact form is found, it converts back
 * to the same double, and values without such a form are refused.
 */
#include "core/toml/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using korvane::toml::Decimal;

TEST(DecimalFromDouble, ExactDecimals)
{
    struct Row
    {
        double x;
        std::int64_t mantissa;
        int scale;
        bool negativeZero;
    };
    // At least one digit follows the point, so 3.0 becomes mantissa 30 with scale 1.
    const Row rows[] = {
        {0.1, 1, 1, false},  {0.25, 25, 2, false}, {1e-9, 1, 9, false}, {-2.5, -25, 1, false},
        {3.0, 30, 1, false}, {0.0, 0, 1, false},   {-0.0, 0, 1, true},  {123.456, 123456, 3, false},
    };
    for (const Row& r : rows)
    {
        const auto d = Decimal::fromDouble(r.x);
        ASSERT_TRUE(d.has_value()) << r.x;
        EXPECT_EQ(d->mantissa, r.mantissa) << r.x;
        EXPECT_EQ(d->scale, r.scale) << r.x;
        // The flag needs its own check, because 0.0 == -0.0 holds in the round trip below.
        EXPECT_EQ(d->negativeZero, r.negativeZero) << r.x;
        EXPECT_EQ(d->toDouble(), r.x) << r.x;
    }
}

TEST(DecimalFromDouble, NothingWithoutAnExactDecimal)
{
    // 1e-10 needs ten digits after the point, one too many.
    for (double x : {1e-10, 1e16, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     900719925474099.2 * 10, 1.0 / 3.0})
        EXPECT_FALSE(Decimal::fromDouble(x).has_value()) << x;
}

} // namespace
