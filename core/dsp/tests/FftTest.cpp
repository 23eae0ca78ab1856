#include "core/dsp/Fft.h"

#include "core/math/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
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

/** The transform as it ran before its vector path, kept verbatim as the reference whose bits
    every buffer must keep. */
void referenceFft(std::span<std::complex<double>> buffer, std::int32_t sign)
{
    const std::size_t n = buffer.size();
    if (n < 2 || !std::has_single_bit(n))
        return;

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(buffer[i], buffer[j]);
    }

    const double base = static_cast<double>(sign + sign) * 3.141592653589793;
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double theta = base / static_cast<double>(len);
        const std::complex<double> step(korvane::math::cos(theta), korvane::math::sin(theta));
        const std::size_t half = len >> 1;
        for (std::size_t b = 0; b < n; b += len)
        {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t t = 0; t < half; ++t)
            {
                const std::complex<double> u = buffer[b + t];
                const std::complex<double> v = buffer[b + t + half] * w;
                buffer[b + t] = u + v;
                buffer[b + t + half] = u - v;
                w = w * step;
            }
        }
    }
}

enum class Fill
{
    Unit,        // uniform in (-1, 1)
    Wide,        // random signs and exponents from subnormal to 2^1000, zeros of both signs
    NearLimit,   // magnitudes around 2^896, where the sums come close to overflowing
    Overflowing, // random values below 2^899 ... 2^1023, or one value everywhere: sums overflow
    OneNaN,      // unit values and one NaN with a random payload and sign
    OneInfinity, // unit values and one infinity of random sign
    Scattered,   // unit values with NaNs and infinities scattered through both parts
};

Buffer filledBuffer(std::size_t n, Fill fill, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-1074, 1000);
    std::uniform_int_distribution<std::size_t> index(0, 2 * n - 1);
    const int top = 1023 - static_cast<int>(seed % 32) * 4;
    Buffer b(n);
    double* parts = reinterpret_cast<double*>(b.data());
    for (std::size_t i = 0; i < 2 * n; ++i)
    {
        switch (fill)
        {
        case Fill::Wide:
            parts[i] = rng() % 16 == 0 ? std::copysign(0.0, unit(rng)) : std::ldexp(unit(rng), exponent(rng));
            break;
        case Fill::NearLimit:
            parts[i] = std::ldexp(unit(rng), 896 - static_cast<int>(rng() % 3));
            break;
        case Fill::Overflowing:
            parts[i] = seed % 2 ? std::ldexp(unit(rng), top - static_cast<int>(rng() % 8))
                                : std::ldexp(seed % 4 == 0 ? 0.75 : -0.75, top);
            break;
        default:
            parts[i] = unit(rng);
        }
    }
    const auto nan = [&rng] {
        const std::uint64_t bits = 0x7ff8000000000000ULL | (rng() & 0x8007ffffffffffffULL);
        return std::bit_cast<double>(bits);
    };
    const auto infinity = [&rng] { return rng() % 2 ? INFINITY : -INFINITY; };
    if (fill == Fill::OneNaN)
        parts[index(rng)] = nan();
    if (fill == Fill::OneInfinity)
        parts[index(rng)] = infinity();
    if (fill == Fill::Scattered)
        for (std::size_t k = 0; k < 1 + n / 64; ++k)
        {
            parts[index(rng)] = nan();
            parts[index(rng)] = infinity();
        }
    return b;
}

/** The first part of `actual` that differs from `expected`, or -1: every finite and infinite part
    must have the same bits, every NaN part must be NaN whatever its sign and payload. */
std::ptrdiff_t firstDifference(const Buffer& actual, const Buffer& expected)
{
    const double* a = reinterpret_cast<const double*>(actual.data());
    const double* e = reinterpret_cast<const double*>(expected.data());
    for (std::size_t i = 0; i < 2 * expected.size(); ++i)
    {
        const bool same = std::isnan(e[i]) ? std::isnan(a[i])
                                           : std::bit_cast<std::uint64_t>(a[i]) == std::bit_cast<std::uint64_t>(e[i]);
        if (!same)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

TEST(Fft, EveryBufferKeepsTheBitsOfTheScalarTransform)
{
    const std::pair<Fill, const char*> fills[] = {
        {Fill::Unit, "unit"},          {Fill::Wide, "wide"},
        {Fill::NearLimit, "near limit"}, {Fill::Overflowing, "overflowing"},
        {Fill::OneNaN, "one NaN"},     {Fill::OneInfinity, "one infinity"},
        {Fill::Scattered, "scattered"},
    };
    unsigned seed = 1;
    for (std::size_t n = 2; n <= 65536; n <<= 1)
        for (const auto& [fill, name] : fills)
            for (int round = 0; round < (n <= 4096 ? 32 : 2); ++round)
                for (const int sign : {-1, 1})
                {
                    const Buffer input = filledBuffer(n, fill, ++seed);
                    Buffer expected = input;
                    referenceFft(expected, sign);
                    Buffer actual = input;
                    korvane::dsp::fft(actual, sign);
                    ASSERT_EQ(firstDifference(actual, expected), -1)
                        << n << " points, " << name << " values, sign " << sign << ", seed " << seed;
                }
}

} // namespace
