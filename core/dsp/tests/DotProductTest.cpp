/*
 * Pins the exact summation order of the dot product functions by comparing them with a plain
 * scalar version. Float addition is not associative, so another grouping could change the result.
 */
#include "core/dsp/DotProduct.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The evaluation order written out one product at a time.
float referenceDot(const float* w, const float* t, std::int32_t n)
{
    float p[16] = {};
    // Product k goes to sum k % 16, so with n = 20 the last four products land in sums 0 to 3.
    for (std::int32_t k = 0; k < n; ++k)
        p[k % 16] = p[k % 16] + w[k] * t[k];
    float s[4];
    for (int r = 0; r < 4; ++r)
        s[r] = (p[r] + p[4 + r]) + (p[8 + r] + p[12 + r]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

TEST(DotProduct, FollowsTheFixedSixteenSumOrder)
{
    std::mt19937 rng(11);
    // Wide magnitudes make any change of order show in the low bits.
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 20);
    std::vector<float> w(72), t(4 * 72);
    for (auto& v : w)
        v = std::ldexp(mantissa(rng), exponent(rng));
    for (auto& v : t)
        v = std::ldexp(mantissa(rng), exponent(rng));
    // Steps of 4 cover full groups of 16 as well as remainders of 4, 8 and 12.
    for (std::int32_t n = 4; n <= 72; n += 4)
    {
        const float expected = referenceDot(w.data(), t.data(), n);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(korvane::dsp::dotProduct(w.data(), t.data(), n)),
                  std::bit_cast<std::uint32_t>(expected))
            << n;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(korvane::dsp::dotProductWide(w.data(), t.data(), n)),
                  std::bit_cast<std::uint32_t>(expected))
            << n << " wide " << korvane::dsp::hasWideDotProduct();
        float four[4];
        // The four rows start 72 values apart whatever n is, and each result is multiplied by 3
        // after its summation.
        korvane::dsp::dotProduct4(w.data(), t.data(), 72, n, 3.0f, four);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(four[p], referenceDot(w.data(), t.data() + 72 * p, n) * 3.0f) << n << " " << p;
    }
}

} // namespace
