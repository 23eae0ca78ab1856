#include "core/dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace {

using Buffer = std::vector<std::complex<double>>;

Buffer randomBuffer(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Buffer b(n);
    for (auto& v : b)
        v = {value(rng), value(rng)};
    return b;
}

TEST(Fft, SixteenPointsMatchADirectTransform)
{
    const Buffer input = randomBuffer(16, 3);
    for (const int sign : {-1, 1})
    {
        Buffer out = input;
        korvane::dsp::fft(out, sign);
        for (std::size_t k = 0; k < 16; ++k)
        {
            // Long double keeps the reference's own rounding well below the tolerance.
            std::complex<long double> sum = 0;
            for (std::size_t n = 0; n < 16; ++n)
            {
                const long double angle = static_cast<long double>(sign) * 2.0L
                                          * 3.141592653589793238462643383279L
                                          * static_cast<long double>(k * n) / 16.0L;
                sum += std::complex<long double>(input[n]) * std::polar(1.0L, angle);
            }
            EXPECT_NEAR(out[k].real(), static_cast<double>(sum.real()), 1e-12) << "bin " << k << " sign " << sign;
            EXPECT_NEAR(out[k].imag(), static_cast<double>(sum.imag()), 1e-12) << "bin " << k << " sign " << sign;
        }
    }
}

TEST(Fft, ForwardThenInverseGivesTheInputTimesTheSize)
{
    for (const std::size_t n : {2u, 8u, 1024u, 65536u})
    {
        const Buffer input = randomBuffer(n, static_cast<unsigned>(n));
        Buffer b = input;
        korvane::dsp::fft(b, -1);
        korvane::dsp::fft(b, 1);
        // The twiddle advances by multiplication, so its error grows with the block length.
        const double tolerance = 4e-16 * static_cast<double>(n) * static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            ASSERT_NEAR(b[i].real(), input[i].real() * static_cast<double>(n), tolerance) << n << " at " << i;
            ASSERT_NEAR(b[i].imag(), input[i].imag() * static_cast<double>(n), tolerance) << n << " at " << i;
        }
    }
}

TEST(Fft, TinyAndNonPowerOfTwoBuffersAreLeftAlone)
{
    Buffer none;
    korvane::dsp::fft(none, -1);
    Buffer one{{3.0, -2.0}};
    korvane::dsp::fft(one, -1);
    EXPECT_EQ(one[0], std::complex<double>(3.0, -2.0));
    const Buffer input = randomBuffer(12, 5);
    Buffer twelve = input;
    korvane::dsp::fft(twelve, -1);
    EXPECT_EQ(twelve, input);
}

TEST(Fft, AnInfiniteSampleStaysInfiniteInEveryBin)
{
    // The twiddle products of an infinite value must not all collapse to NaN.
    Buffer b(8, {0.0, 0.0});
    b[0] = {INFINITY, 0.0};
    korvane::dsp::fft(b, -1);
    for (const auto& v : b)
        EXPECT_TRUE(std::isinf(v.real()) || std::isinf(v.imag()));
}

} // namespace
