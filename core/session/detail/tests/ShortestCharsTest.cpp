/*
 * Checks that shortestChars writes the shortest text that reads back as the same double, in
 * scientific, fixed and general style. Fixed cases pin down the style rules, special values and
 * error returns, and a random run compares every style with std::to_chars. Results are built from
 * the returned end pointer, since the output carries no terminator.
 */
#include "core/numbers/ShortestChars.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

using korvane::session::detail::shortestChars;

// 400 characters are enough for any finite double in these styles; the longest text, a negative
// subnormal in fixed style, takes 327.
std::string text(double x, std::chars_format fmt)
{
    char buf[400];
    const auto r = shortestChars(buf, buf + sizeof buf, x, fmt);
    EXPECT_EQ(r.ec, std::errc{});
    return std::string(buf, r.ptr);
}

struct Case
{
    double x;
    std::chars_format fmt;
    const char* expected;
};

constexpr auto kSci = std::chars_format::scientific;
constexpr auto kFix = std::chars_format::fixed;
constexpr auto kGen = std::chars_format::general;

TEST(ShortestChars, KnownTexts)
{
    // The pairs mark where general style switches: 123456 stays plain and 1234567 gets an
    // exponent, 0.0001 stays plain and 0.00001 does not. 1e23 has no exact double, so fixed style
    // spells out the integer actually stored, while scientific gives the short form. The NaN texts
    // depend on the sign bit and the quiet bit, which is why those inputs are given as bits.
    const Case cases[] = {
        {0.1, kSci, "1e-01"},
        {0.1, kFix, "0.1"},
        {0.1, kGen, "0.1"},
        {123456.0, kGen, "123456"},
        {1234567.0, kGen, "1.234567e+06"},
        {0.0001, kGen, "0.0001"},
        {0.00001, kGen, "1e-05"},
        {5e-324, kSci, "5e-324"},
        {-0.0, kSci, "-0e+00"},
        {-0.0, kFix, "-0"},
        {0.0, kGen, "0"},
        {1e23, kFix, "99999999999999991611392"},
        {1e23, kSci, "1e+23"},
        {1e22, kFix, "10000000000000000000000"},
        {1.5, kFix, "1.5"},
        {-2.5e10, kGen, "-2.5e+10"},
        {1e300, kSci, "1e+300"},
        {std::numeric_limits<double>::infinity(), kGen, "inf"},
        {-std::numeric_limits<double>::infinity(), kFix, "-inf"},
        {std::bit_cast<double>(0xfff8000000000000ull), kGen, "-nan(ind)"},
        {std::bit_cast<double>(0x7ff8000000000000ull), kGen, "nan"},
        {std::bit_cast<double>(0x7ff0000000000001ull), kGen, "nan(snan)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.x, c.fmt), c.expected) << c.expected;
}

TEST(ShortestChars, SmallestSubnormalInFixedStyle)
{
    // "0." with 323 zeros and the 5 has 326 characters, and the minus sign makes 327.
    const std::string expected = "0." + std::string(323, '0') + "5";
    EXPECT_EQ(text(5e-324, kFix), expected);
    EXPECT_EQ(text(-5e-324, kFix).size(), 327u);
}

TEST(ShortestChars, ShortBufferIsLeftUntouched)
{
    // "0.1" needs three characters. The error returns the end of the buffer, and no partial text
    // may be written to it.
    char buf[2] = {'x', 'y'};
    const auto r = shortestChars(buf, buf + 2, 0.1, kFix);
    EXPECT_EQ(r.ec, std::errc::value_too_large);
    EXPECT_EQ(r.ptr, buf + 2);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(buf[1], 'y');
}

TEST(ShortestChars, UnknownStyleIsRefused)
{
    char buf[8] = {};
    // The cast gives a style other than the three used above. Eight characters would hold the text
    // of 1.0, so the refusal is due to the style, and the pointer returned is the start of the
    // buffer, not its end.
    const auto r = shortestChars(buf, buf + 8, 1.0, static_cast<std::chars_format>(4));
    EXPECT_EQ(r.ec, std::errc::invalid_argument);
    EXPECT_EQ(r.ptr, buf);
}

// Agrees with the standard library's shortest output in every style. The default count keeps the
// suite fast; set VANTREL_SHORTEST_COUNT for a longer run.
TEST(ShortestChars, AgreesWithStandardLibraryOnRandomDoubles)
{
    long count = 500000;
    if (const char* env = std::getenv("VANTREL_SHORTEST_COUNT"))
        count = std::atol(env);
    std::mt19937_64 rng(0x5eed);
    char ours[400];
    char theirs[400];
    long mismatches = 0;
    for (long i = 0; i < count; ++i)
    {
        std::uint64_t bits = rng();
        // Clearing the exponent field leaves the sign and 52 mantissa bits. Random bits alone
        // would hit this range only about once in 2048 values.
        if (i % 4 == 1)
            bits &= 0x800fffffffffffffull; // subnormals
        else if (i % 4 == 2)
            bits = (bits & 0x800fffffffffffffull) | (static_cast<std::uint64_t>(1023 + (rng() % 80) - 40) << 52);
        else if (i % 16 == 3)
            bits &= 0xfff0000000000000ull; // powers of two: the asymmetric interval
        const double x = std::bit_cast<double>(bits);
        // Raw random bits can also form infinities and NaNs; their texts are covered by the known
        // cases.
        if (!std::isfinite(x))
            continue;
        for (auto fmt : {kSci, kFix, kGen})
        {
            const auto a = shortestChars(ours, ours + sizeof ours, x, fmt);
            const auto b = std::to_chars(theirs, theirs + sizeof theirs, x, fmt);
            const std::string sa(ours, a.ptr), sb(theirs, b.ptr);
            // Counts per style, so one value can add up to three mismatches. Only the first nine
            // are printed, with the bits in hex to rebuild the input exactly.
            if (sa != sb && ++mismatches < 10)
                ADD_FAILURE() << std::hex << bits << ": " << sa << " vs " << sb;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
