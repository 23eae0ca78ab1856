#include "core/mastering/chain/LibraryExp10.h"

#include "core/mastering/tests/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::libraryExp10;
using korvane::mastering::libraryExp10ToFloat;
using korvane::mastering::settledExp10ToFloat;

using korvane::mastering::testing::bitsOf;

// Gains in dB as the chain forms them (float dB over 20), across the whole range, random and
// swept; every value the polynomial settles must be the library's float, and it must settle
// nearly all of those within its range (|x| <= 18). Powers just beside a float rounding
// boundary are the ones a window too narrow gets wrong.
TEST(LibraryExp10, TheBatchGivesTheLibrarysFloatForEveryGain)
{
    std::vector<double> x;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> db(-400.0f, 400.0f);
    for (int i = 0; i < 2000000; ++i)
        x.push_back(static_cast<double>(db(rng)) / 20.0);
    for (float w = -6.0f; w < -5.9f; w = std::nextafter(w, 0.0f))
        x.push_back(static_cast<double>(w) / 20.0);
    // Exponents whose power lies within a few double units of the midpoint between two floats.
    std::uniform_real_distribution<float> level(1e-6f, 1.0f);
    for (int i = 0; i < 200000; ++i)
    {
        const float f = level(rng);
        const double midpoint = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 2.0f))) / 2.0;
        x.push_back(std::log10(midpoint));
    }
    std::uniform_real_distribution<double> wide(-20.0, 20.0);
    for (int i = 0; i < 500000; ++i)
        x.push_back(wide(rng));
    for (double special : {0.0, -0.0, 1e-300, -1e-300, 18.0, -18.0, 18.1, -18.1, 40.0, -40.0, 400.0, -400.0,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        x.push_back(special);

    std::vector<float> out(x.size());
    libraryExp10ToFloat(x.data(), static_cast<std::int32_t>(x.size()), out.data());
    std::size_t settled = 0;
    std::size_t inRange = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const auto expected = static_cast<float>(libraryExp10(x[i]));
        ASSERT_EQ(bitsOf(out[i]), bitsOf(expected)) << "exponent " << x[i];
        if (std::fabs(x[i]) <= 18.0)
            ++inRange;
        float r = 0.0f;
        if (settledExp10ToFloat(x[i], r))
        {
            ++settled;
            ASSERT_EQ(bitsOf(r), bitsOf(expected)) << "exponent " << x[i];
        }
    }
    EXPECT_GT(static_cast<double>(settled), 0.9 * static_cast<double>(inRange));
}

TEST(LibraryExp10, OutOfRangeAndNonFiniteExponentsGoToTheLibrary)
{
    float r = 0.0f;
    EXPECT_FALSE(settledExp10ToFloat(std::numeric_limits<double>::quiet_NaN(), r));
    EXPECT_FALSE(settledExp10ToFloat(std::numeric_limits<double>::infinity(), r));
    EXPECT_FALSE(settledExp10ToFloat(19.0, r));
    EXPECT_FALSE(settledExp10ToFloat(-19.0, r));
    EXPECT_TRUE(settledExp10ToFloat(-1.0, r));
    EXPECT_EQ(r, 0.1f);
}

} // namespace
