/*
 * Tests the maths functions in three ways: exact bit patterns for edge cases, closeness to the C
 * library over ordinary ranges, and bit equality between the array functions and their scalar
 * counterparts. Results are mostly compared as integers where the exact bits matter, because
 * floating-point equality treats -0 and +0 as equal and NaN as unequal to itself. The value table
 * for the array tests mixes edges with random numbers, so that vector lanes and scalar fallbacks
 * meet within one group.
 */
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Fn = double (*)(double);

// One call and its expected result as raw bits, which can tell apart the sign of a zero and the
// payload of a NaN.
struct BitCase
{
    const char* name;
    Fn fn;
    double input;
    std::uint64_t expected;
};

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }
double fromBits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kQuietNaN = 0x7ff8000000000000ull;

// The expected bits pin the results of this exact sequence of operations, not the correctly
// rounded ones. For instance, exp10(2) is expected one unit above 100, and exp10(-1) one unit
// below the double nearest to 0.1. A change in evaluation order can therefore fail here while
// staying accurate.
const BitCase kCases[] = {
    {"sin(-0)", korvane::math::sin, -0.0, 0},
    {"tan(-0)", korvane::math::tan, -0.0, 0},
    {"cos(-0)", korvane::math::cos, -0.0, bits(1.0)},
    {"sin(2^24)", korvane::math::sin, 16777216.0, kQuietNaN},
    {"sin(-2^24)", korvane::math::sin, -16777216.0, kQuietNaN},
    {"sin(inf)", korvane::math::sin, kInf, kQuietNaN},
    {"cos(-inf)", korvane::math::cos, -kInf, kQuietNaN},
    {"tan(nan payload)", korvane::math::tan, fromBits(0xfff0000000000123ull), kQuietNaN},
    {"log2(1)", korvane::math::log2, 1.0, bits(0.0)},
    {"log2(2)", korvane::math::log2, 2.0, bits(1.0)},
    {"log2(8)", korvane::math::log2, 8.0, bits(3.0)},
    {"log2(0.5)", korvane::math::log2, 0.5, bits(-1.0)},
    {"log2(2^-1074)", korvane::math::log2, fromBits(1), bits(-1074.0)},
    {"log2(-0)", korvane::math::log2, -0.0, bits(-kInf)},
    {"log2(inf)", korvane::math::log2, kInf, bits(kInf)},
    {"log2(-1)", korvane::math::log2, -1.0, kQuietNaN},
    {"log10(10)", korvane::math::log10, 10.0, bits(1.0)},
    {"log10(100)", korvane::math::log10, 100.0, bits(2.0)},
    {"log10(1000)", korvane::math::log10, 1000.0, bits(3.0)},
    {"log10(0.001)", korvane::math::log10, 0.001, bits(-3.0)},
    {"log10(1e-5)", korvane::math::log10, 1e-5, bits(-5.0)},
    {"log10(1e-310)", korvane::math::log10, 1e-310, bits(-310.0)},
    {"log10(-0)", korvane::math::log10, -0.0, bits(-kInf)},
    {"log10(-inf)", korvane::math::log10, -kInf, kQuietNaN},
    {"exp2(0)", korvane::math::exp2, 0.0, bits(1.0)},
    {"exp2(10)", korvane::math::exp2, 10.0, bits(1024.0)},
    {"exp2(-1074)", korvane::math::exp2, -1074.0, 1},
    {"exp2(-1074.5)", korvane::math::exp2, -1074.5, 0},
    {"exp2(1023.5)", korvane::math::exp2, 1023.5, bits(kInf)},
    {"exp2(0.5)", korvane::math::exp2, 0.5, 0x3ff6a09e667f3bccull},
    {"exp10(1)", korvane::math::exp10, 1.0, bits(10.0)},
    {"exp10(3)", korvane::math::exp10, 3.0, bits(1000.0)},
    {"exp10(2)", korvane::math::exp10, 2.0, 0x4059000000000001ull},
    {"exp10(-1)", korvane::math::exp10, -1.0, 0x3fb9999999999999ull},
    {"exp10(308.25)", korvane::math::exp10, 308.25, bits(kInf)},
    {"exp10(-323.5)", korvane::math::exp10, -323.5, 0},
    {"exp10(-inf)", korvane::math::exp10, -kInf, 0},
    {"atan(0)", korvane::math::atan, 0.0, 0},
    {"atan(inf)", korvane::math::atan, kInf, bits(1.5707963267948966)},
};

TEST(DeterministicMath, EdgeCaseBitPatterns)
{
    for (const BitCase& c : kCases)
        EXPECT_EQ(bits(c.fn(c.input)), c.expected) << c.name;
}

TEST(DeterministicMath, NaNInputsComeBackUnchanged)
{
    // A payload other than the default shows that the input itself is returned. The trigonometric
    // functions are left out because they replace any NaN by the default one.
    const double payload = fromBits(0x7ff8000000000abcull);
    for (Fn fn : {korvane::math::log2, korvane::math::log10, korvane::math::exp2, korvane::math::exp10})
        EXPECT_EQ(bits(fn(payload)), bits(payload));
}

TEST(DeterministicMath, ReductionStillRunsJustBelowTheLimit)
{
    // The input is 2^24 - 1, the last integer inside the domain. The tolerance is far wider than
    // near zero, since the reduction subtracts more than ten million quarter turns and its error
    // grows with them.
    const double s = korvane::math::sin(16777215.0);
    EXPECT_FALSE(std::isnan(s));
    EXPECT_NEAR(s, std::sin(16777215.0), 1e-9);
}

TEST(DeterministicMath, TangentOfHalfPiIsLargeAndPositive)
{
    // The double nearest to pi/2 lies about 6.1e-17 below it, so the true tangent is about
    // 1.63e16. A reduction that lost the low bits of pi/2 would miss this range or flip the sign.
    const double t = korvane::math::tan(1.5707963267948966);
    EXPECT_GT(t, 1.6e16);
    EXPECT_LT(t, 1.7e16);
}

TEST(DeterministicMath, Exp2JustBelowOverflowIsFinite)
{
    // This input rounds down to n = 1023 and a factor near 1.414, so the product still fits; from
    // 1023.5 the result is infinite.
    EXPECT_TRUE(std::isfinite(korvane::math::exp2(1023.4999999)));
}

TEST(DeterministicMath, AgreesWithTheCLibraryClosely)
{
    for (double x = -30.0; x < 30.0; x += 0.0137)
    {
        EXPECT_NEAR(korvane::math::sin(x), std::sin(x), 1e-15) << x;
        EXPECT_NEAR(korvane::math::cos(x), std::cos(x), 1e-15) << x;
        // The tolerance scales with the result for functions whose values span many magnitudes;
        // sine, cosine and arctangent use an absolute one.
        EXPECT_NEAR(korvane::math::exp2(x), std::exp2(x), std::exp2(x) * 4e-16) << x;
        EXPECT_NEAR(korvane::math::exp10(x / 3), std::pow(10.0, x / 3), std::pow(10.0, x / 3) * 4e-16) << x;
        EXPECT_NEAR(korvane::math::atan(x), std::atan(x), 1e-15) << x;
        // The offset keeps the argument of the logarithms and of pow positive even when x is close
        // to zero.
        const double p = std::fabs(x) + 1e-3;
        // The small absolute term gives room near p = 1, where the logarithm goes to zero and a
        // purely relative bound would shrink with it.
        EXPECT_NEAR(korvane::math::log2(p), std::log2(p), 1e-15 * std::fabs(std::log2(p)) + 1e-16) << x;
        EXPECT_NEAR(korvane::math::log10(p), std::log10(p), 1e-15 * std::fabs(std::log10(p)) + 1e-16) << x;
        EXPECT_NEAR(korvane::math::pow(p, 0.37), std::pow(p, 0.37), std::pow(p, 0.37) * 1e-15) << x;
    }
}

TEST(DeterministicMath, PowSpecialCases)
{
    // A zero exponent gives 1 even for a negative base, but not for a NaN base, as the NaN case
    // below shows.
    EXPECT_EQ(korvane::math::pow(-1.0, 0.0), 1.0);
    EXPECT_TRUE(std::isnan(korvane::math::pow(0.0, 2.0)));
    EXPECT_TRUE(std::isnan(korvane::math::pow(-2.0, 2.0)));
    EXPECT_TRUE(std::isnan(korvane::math::pow(kNaN, 0.0)));
    EXPECT_EQ(korvane::math::pow(2.0, 10.0), 1024.0);
}

TEST(DeterministicMath, AtanKeepsTheSign)
{
    // Compared as bits, since -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(bits(korvane::math::atan(-0.0)), bits(-0.0));
    EXPECT_EQ(korvane::math::atan(-3.0), -korvane::math::atan(3.0));
}

TEST(DeterministicMath, BuiltWithoutContraction)
{
    EXPECT_TRUE(korvane::math::builtWithoutContraction());
}

/** Values that reach every branch of log2, exp2 and pow: each edge of the lanes' domains, one
    step either side of it, signed zeros, subnormals, infinities, NaNs with payloads, halves that
    round away from zero, and random values from tiny to huge of both signs. */
std::vector<double> edgeAndRandomValues(unsigned seed)
{
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, 1.5, -1.5, 2.5, -2.5, kInf, -kInf, kNaN,
                             fromBits(0xfff0000000000123ull), fromBits(0x7ff4000000000001ull), fromBits(1),
                             fromBits(0x000fffffffffffffull), fromBits(0x0010000000000000ull),
                             std::numeric_limits<double>::max(), 0x1p996, 0x1p995, -0x1p996,
                             std::sqrt(0.5), std::nextafter(std::sqrt(0.5), 0.0), std::nextafter(std::sqrt(0.5), 1.0)};
    // Each edge is joined by its two neighbouring doubles, so a comparison that is strict where it
    // should be inclusive, or the reverse, changes which path a value takes.
    for (const double edge : {-1022.0, 1023.0, -1022.5, 1023.5, 1024.0, -1074.0, -1074.5, -1075.0})
    {
        v.push_back(edge);
        v.push_back(std::nextafter(edge, -kInf));
        v.push_back(std::nextafter(edge, kInf));
    }
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The range reaches past both ends of the double format, so ldexp also produces subnormals,
    // zeros and infinities.
    std::uniform_int_distribution<int> exponent(-1080, 1030);
    // Odd entries spread over the magnitudes; even ones stay within 2000 of zero, where the limits
    // of exp2 lie.
    for (int i = 0; i < 4000; ++i)
        v.push_back(i % 2 ? std::ldexp(unit(rng), exponent(rng)) : unit(rng) * 2000.0);
    // Shuffling scatters the special values among ordinary ones, so groups of four contain both
    // lanes that stay in the vector path and lanes that fall back.
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

TEST(DeterministicMath, ValuesInLanesKeepTheBitsOfOneAtATime)
{
    const std::vector<double> values = edgeAndRandomValues(7);
    // The exponents include values that powLanes must refuse, such as zeros, infinities, NaN and
    // 2^996, next to 2^995, which it accepts.
    const double exponents[] = {0.05, 0.23, 0.3, 0.4, 2.5, -0.8, 3.6, 1.71332, 0.0, -0.0, 1.0, -1.0,
                                1e-300, 0x1p996, 0x1p995, kInf, -kInf, kNaN, 1024.0, -1100.0};
    // Every count from 0 to 9 reaches every tail of a group of four; then the whole table.
    std::vector<std::size_t> counts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, values.size()};
    // The offsets shift both the memory alignment and the grouping, so a given value lands in
    // different lanes.
    for (const std::size_t n : counts)
        for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
        {
            // The full table therefore runs only at offset 0; the small counts run at all three
            // offsets.
            if (offset + n > values.size())
                continue;
            const double* x = values.data() + offset;
            std::vector<double> out(n);
            korvane::math::log2Each(x, out.data(), n);
            // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(out[i]), bits(korvane::math::log2(x[i]))) << "log2(" << x[i] << ")";
            korvane::math::log10Each(x, out.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(out[i]), bits(korvane::math::log10(x[i]))) << "log10(" << x[i] << ")";
            korvane::math::exp2Each(x, out.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(bits(out[i]), bits(korvane::math::exp2(x[i]))) << "exp2(" << x[i] << ")";
            for (const double y : exponents)
            {
                korvane::math::powEach(x, y, out.data(), n);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(bits(out[i]), bits(korvane::math::pow(x[i], y))) << "pow(" << x[i] << ", " << y << ")";
            }
        }
    // In place.
    std::vector<double> inPlace = values;
    // Output overwrites input here, and the comparison uses the untouched copy in values. A
    // fallback that read its input after the slot was written would show up as a mismatch.
    korvane::math::powEach(inPlace.data(), 0.23, inPlace.data(), inPlace.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(bits(inPlace[i]), bits(korvane::math::pow(values[i], 0.23))) << "pow(" << values[i] << ", 0.23) in place";
}

} // namespace
