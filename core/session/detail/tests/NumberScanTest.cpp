/*
 * Tests the two halves of reading a number: scanNumber cuts a token out of a text and moves a
 * cursor, and decimalToDouble turns such a text into a double. The scan is checked by token,
 * success flag and final position, also for malformed input. The conversion is compared bit for
 * bit, first with known values and then with strtod on random texts.
 */
#include "core/numbers/NumberScan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using korvane::session::detail::decimalToDouble;
using korvane::session::detail::scanNumber;
using korvane::session::detail::TextCursor;

struct Scan
{
    std::string token;
    bool ok;
    std::uint64_t position;
};

// The cursor starts with ok set, so a false afterwards comes from the scan. The token pointer can
// be null, and std::string must not be built from a null pointer, hence the empty literal in its
// place.
Scan scan(const std::string& s)
{
    TextCursor c;
    c.data = s.data();
    c.size = s.size();
    c.ok = true;
    const auto t = scanNumber(c);
    return {std::string(t.first ? t.first : "", t.length), c.ok, c.position};
}

TEST(ScanNumber, Forms)
{
    struct Row
    {
        const char* text;
        const char* token;
        bool ok;
        std::uint64_t position;
    };
    // Leading blanks are skipped and count towards the position, as in " -12.5e-3 x": 1 blank and
    // 8 characters give 9. In "012" the number ends after the zero, which succeeds and leaves "12"
    // unread. An incomplete fraction or exponent fails, but its token keeps what was consumed; a
    // lone "-" moves the position to 1 and returns no token.
    const Row rows[] = {
        {"   ", "", false, 3},
        {"-", "", false, 1},
        {"0", "0", true, 1},
        {"012", "0", true, 1},
        {"1.", "1.", false, 2},
        {"1e", "1e", false, 2},
        {"1e+", "1e+", false, 3},
        {".5", "", false, 0},
        {"+1", "", false, 0},
        {" -12.5e-3 x", "-12.5e-3", true, 9},
        {"42", "42", true, 2},
    };
    for (const Row& r : rows)
    {
        const Scan s = scan(r.text);
        EXPECT_EQ(s.token, r.token) << r.text;
        EXPECT_EQ(s.ok, r.ok) << r.text;
        EXPECT_EQ(s.position, r.position) << r.text;
    }
}

TEST(ScanNumber, LengthLimit)
{
    // The limit counts characters of the token: 1 + 1099 = 1100 pass, and 1101 fail.
    EXPECT_TRUE(scan("1" + std::string(1099, '0')).ok);
    EXPECT_FALSE(scan("1" + std::string(1100, '0')).ok);
}

// Returns the bits, so that 0 and -0 differ and no rounding slips through. The starting value
// 12345.0 shows whether a failed conversion wrote to its output.
std::uint64_t convert(const std::string& s, bool* ok = nullptr)
{
    double d = 12345.0;
    const bool r = decimalToDouble(s.data(), s.size(), d);
    if (ok)
        *ok = r;
    return std::bit_cast<std::uint64_t>(d);
}

TEST(DecimalToDouble, KnownValues)
{
    struct Row
    {
        const char* text;
        bool ok;
        std::uint64_t bits;
    };
    // 9007199254740993 lies halfway between two doubles and goes down to the one with the even
    // mantissa; the one ending in 995 goes up for the same reason. Overflow and underflow to zero
    // both fail instead of giving infinity or 0. The size of an exponent is limited even for a
    // zero mantissa: "0e2000" passes, "0e20010" fails.
    const Row rows[] = {
        {"0.1", true, 0x3fb999999999999aull},
        {"9007199254740993", true, std::bit_cast<std::uint64_t>(9007199254740992.0)},
        {"9007199254740995", true, std::bit_cast<std::uint64_t>(9007199254740996.0)},
        {"-0", true, 0x8000000000000000ull},
        {"0e2000", true, 0},
        {"0e20010", false, 0},
        {"1e400", false, 0},
        {"1e401", false, 0},
        {"1e-400", false, 0},
        {"4.9406564584124654e-324", true, 1},
        {"1.7976931348623157e308", true, 0x7fefffffffffffffull},
        {"1.7976931348623159e308", false, 0},
    };
    for (const Row& r : rows)
    {
        bool ok = false;
        const std::uint64_t bits = convert(r.text, &ok);

        EXPECT_EQ(ok, r.ok) << r.text;
        if (r.ok)
            EXPECT_EQ(bits, r.bits) << r.text;
        else
            EXPECT_EQ(bits, std::bit_cast<std::uint64_t>(12345.0)) << r.text;
    }
}

// Agrees with strtod on random decimal texts: short and long mantissas, wide exponents,
// subnormals. VANTREL_DECIMAL_COUNT sets a longer run.
TEST(DecimalToDouble, AgreesWithStrtod)
{
    long count = 300000;
    if (const char* env = std::getenv("VANTREL_DECIMAL_COUNT"))
        count = std::atol(env);
    // The fixed seed produces the same texts on every run, so a reported mismatch can be
    // reproduced.
    std::mt19937_64 rng(42);
    long mismatches = 0;
    for (long i = 0; i < count; ++i)
    {
        std::string s;
        if (rng() % 2)
            s += '-';
        // Every tenth text has up to 60 digits, far more than a 64-bit integer can hold. The
        // others stop at 19, which always fit.
        const int digits = 1 + static_cast<int>(rng() % (i % 10 == 0 ? 60 : 19));
        s += static_cast<char>('1' + rng() % 9);
        for (int d = 1; d < digits; ++d)
        {
            // Half of the texts with two or more digits get a point after the first one. The
            // others stay integers, so the digit count adds to their magnitude.
            if (d == 1 && rng() % 2)
                s += '.';
            s += static_cast<char>('0' + rng() % 10);
        }
        int exponent;
        switch (i % 4)
        {
        case 0: exponent = static_cast<int>(rng() % 40) - 20; break;
        case 1: exponent = -300 - static_cast<int>(rng() % 30); break; // subnormals
        case 2: exponent = static_cast<int>(rng() % 600) - 300; break;
        default: exponent = static_cast<int>(rng() % 10); break;
        }
        s += "e" + std::to_string(exponent);
        const double expected = std::strtod(s.c_str(), nullptr);
        bool ok = false;
        const std::uint64_t got = convert(s, &ok);
        // Where strtod gives infinity or zero, the conversion refuses instead, as with 1e400 and
        // 1e-400 above. There is no common result to compare, so these texts are skipped.
        const bool representable = std::isfinite(expected) && expected != 0.0;
        if (!representable)
            continue;
        // The increment sits in the condition, so every mismatch is counted but only the first
        // nine are printed.
        if ((!ok || got != std::bit_cast<std::uint64_t>(expected)) && ++mismatches < 10)
            ADD_FAILURE() << s << ": " << std::hex << got << " vs " << std::bit_cast<std::uint64_t>(expected);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DecimalToDouble, ManyFractionalZerosConvertExactly)
{
    // The value is 1e-501 times 1e500, so 0.1. The zeros must not use up the digits kept for the
    // mantissa, and the exponent of 500 may only be judged after the shift by the zeros is taken
    // off.
    EXPECT_EQ(convert("0." + std::string(500, '0') + "1e500"), std::bit_cast<std::uint64_t>(0.1));
}

} // namespace
