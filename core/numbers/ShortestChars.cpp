/*
 * Turns a double into its shortest round-trip text. shortestChars() splits the bits, handles
 * infinities, NaNs and zeros itself, and passes the other values to shortestDigits(), which works
 * out digits and a decimal exponent with exact integers. The layout then follows from the style
 * and the position of the decimal point; large integers in fixed layout are printed digit for
 * digit by exactInteger() instead. The text is built in a local buffer and copied out only when it
 * fits, so a failed call leaves the caller's buffer alone.
 */
#include "core/numbers/ShortestChars.h"

#include "core/numbers/BigUnsigned.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace korvane::session::detail {
namespace {

// Also bounds the scratch buffer in exactInteger(): the largest double has 309 digits, which fill
// 35 chunks of nine, or 315 places.
constexpr std::size_t kMaxText = 330;

/** The shortest significand digits of a finite, non-zero magnitude and the decimal exponent k
    with value = 0.d1d2...dn x 10^k. */
struct ShortestDigits
{
    // A double never needs more than 17 digits to read back exactly.
    char digits[20];
    int count = 0;
    int k = 0;
};

// Quotient (0 to 9) of r / s, leaving the remainder in r. An estimate from the leading bits,
// lowered by one so it never overshoots, is corrected by at most two subtractions.
int divideDigit(BigUnsigned& r, const BigUnsigned& s)
{
    // Needs r below 10 s. A quotient of 7.3 is estimated as 6, and one subtraction below brings it
    // to 7.
    int d = static_cast<int>(r.approximateAt(s.count) / s.approximateAt(s.count)) - 1;
    if (d > 9)
        d = 9;
    if (d > 0)
        r.subtractMultiple(s, static_cast<std::uint32_t>(d));
    else
        d = 0;
    while (BigUnsigned::compare(r, s) >= 0)
    {
        r.subtract(s);
        ++d;
    }
    return d;
}

// Free-format shortest digits with exact integers: digits are generated until the value is
// inside the rounding interval of x; the last digit is the nearer candidate, ties to even.
ShortestDigits shortestDigits(std::uint64_t f, int be, bool closer, bool even)
{
    // The value is r / s throughout, and mPlus / s and mMinus / s are half the gaps to the next
    // double above and below. The factor 2 in r and s keeps these halves whole. With closer set
    // the lower gap is half the upper one, so the factor is 4 and mPlus is twice mMinus.
    BigUnsigned r, s, mPlus, mMinus;
    r.set(f);
    s.set(1);
    mPlus.set(1);
    mMinus.set(1);
    if (be >= 0)
    {
        r.shiftLeft(static_cast<std::uint32_t>(be + (closer ? 2 : 1)));
        s.set(closer ? 4 : 2);
        mPlus.shiftLeft(static_cast<std::uint32_t>(be + (closer ? 1 : 0)));
        mMinus.shiftLeft(static_cast<std::uint32_t>(be));
    }
    else
    {
        r.shiftLeft(closer ? 2 : 1);
        s.shiftLeft(static_cast<std::uint32_t>(-be + (closer ? 2 : 1)));
        if (closer)
            mPlus.set(2);
    }

    // The power of two at or below the value gives a lower bound for its decimal logarithm, and
    // the small deduction keeps rounding errors from pushing it too high. Its ceiling is therefore
    // either right or one too low.
    const int bits = 64 - __builtin_clzll(f);
    const double estimate = static_cast<double>(be + bits - 1) * 0.30102999566398114 - 1e-10;
    int k = static_cast<int>(estimate);
    // The cast drops the fraction towards zero, so a positive estimate still needs this step to
    // become a ceiling.
    if (static_cast<double>(k) < estimate)
        ++k;
    if (k >= 0)
    {
        s.multiplyByPowerOfTen(k);
    }
    else
    {
        r.multiplyByPowerOfTen(-k);
        mPlus.multiplyByPowerOfTen(-k);
        mMinus.multiplyByPowerOfTen(-k);
    }
    // Corrects a k that is one too low, judged by the upper end of the interval and not the value
    // itself. For 1.0 the estimate gives k = 0; r + mPlus exceeds s, so k becomes 1 and the value
    // is 0.1 x 10^1.
    const int high = BigUnsigned::compareSum(r, mPlus, s);
    if (even ? high >= 0 : high > 0)
    {
        s.multiplyAdd(10);
        ++k;
    }

    ShortestDigits out;
    out.k = k;
    for (;;)
    {
        // Value and margins grow tenfold together, so the next digit is the whole part of r / s
        // and the margins stay comparable with the remainder.
        r.multiplyAdd(10);
        mPlus.multiplyAdd(10);
        if (closer)
            mMinus.multiplyAdd(10);
        else
            mMinus = mPlus;
        int d = divideDigit(r, s);
        // low means the digits so far already read back as x; highHit means they do with the last
        // digit raised by one. The ends of the interval count only for an even significand,
        // because a tie reads back to the even neighbour.
        const int lowCmp = BigUnsigned::compare(r, mMinus);
        const bool low = even ? lowCmp <= 0 : lowCmp < 0;
        const int highCmp = BigUnsigned::compareSum(r, mPlus, s);
        const bool highHit = even ? highCmp >= 0 : highCmp > 0;
        if (!low && !highHit)
        {
            out.digits[out.count++] = static_cast<char>('0' + d);
            continue;
        }
        if (low && highHit)
        {
            BigUnsigned twice = r;
            twice.shiftLeft(1);
            const int c = BigUnsigned::compare(twice, s);
            if (c > 0 || (c == 0 && d % 2 == 1))
                ++d;
        }
        else if (highHit)
        {
            // The double nearest 0.3 lies just below it: the first digit is 2, only the raised
            // digit is inside the interval, and the result is the single digit 3.
            ++d;
        }
        // A rounded-up 9 carries into the digits before it.
        int pos = out.count;
        while (d == 10)
        {
            if (pos == 0)
            {
                // There is no digit left to carry into, so 9 becomes 1 with the exponent one
                // higher.
                d = 1;
                ++out.k;
                break;
            }
            --pos;
            d = out.digits[pos] - '0' + 1;
        }
        out.digits[pos] = static_cast<char>('0' + d);
        out.count = pos + 1;
        break;
    }
    while (out.count > 1 && out.digits[out.count - 1] == '0')
        --out.count;
    return out;
}

// Appends the decimal digits of the exact integer f x 2^be (be >= 0).
char* exactInteger(char* p, std::uint64_t f, int be)
{
    // Takes nine digits per division, lowest first, and writes them out in reverse. The top chunk
    // is padded too, so 2^60 yields 1 followed by eight zeros in reversed, which are dropped
    // before output.
    BigUnsigned v;
    v.set(f);
    v.shiftLeft(static_cast<std::uint32_t>(be));
    char reversed[kMaxText];
    int n = 0;
    while (!v.isZero())
    {
        std::uint32_t chunk = v.divideSmall(1000000000u);
        for (int i = 0; i < 9; ++i)
        {
            reversed[n++] = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    while (n > 1 && reversed[n - 1] == '0')
        --n;
    while (n > 0)
        *p++ = reversed[--n];
    return p;
}

char* writeExponent(char* p, int x)
{
    *p++ = 'e';
    *p++ = x >= 0 ? '+' : '-';
    // Pads to at least two digits, so 5 is written as e+05; a double's exponent has three at most.
    int m = x >= 0 ? x : -x;
    char buf[4];
    int n = 0;
    do
    {
        buf[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m > 0);
    if (n < 2)
        buf[n++] = '0';
    while (n > 0)
        *p++ = buf[--n];
    return p;
}

} // namespace

std::to_chars_result shortestChars(char* first, char* last, double x, std::chars_format fmt)
{
    const int style = static_cast<int>(fmt);
    if (style < 1 || style > 3)
        return {first, std::errc::invalid_argument};

    char text[kMaxText];
    char* p = text;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t fraction = bits & 0x000fffffffffffffull;
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    // Taken from the sign bit and not from a comparison, so negative zero and NaNs keep their
    // sign.
    if ((bits >> 63) != 0)
        *p++ = '-';

    auto put = [&p](const char* s) {
        const std::size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    };

    // A negative NaN with only the quiet bit set comes out as "-nan(ind)".
    if (biased == 0x7ff)
    {
        if (fraction == 0)
            put("inf");
        else if ((bits >> 63) != 0 && fraction == 0x0008000000000000ull)
            put("nan(ind)");
        else if ((fraction & 0x0008000000000000ull) != 0)
            put("nan");
        else
            put("nan(snan)");
    }
    else if (biased == 0 && fraction == 0)
    {
        // Zero is settled here because shortestDigits() needs a non-zero significand.
        put(style == 1 ? "0e+00" : "0");
    }
    else
    {
        // Value = f x 2^be, with the implied leading bit restored for normal numbers: 1.0 becomes
        // 2^52 x 2^-52.
        const std::uint64_t f = biased == 0 ? fraction : (fraction | 0x0010000000000000ull);
        const int be = biased == 0 ? -1074 : biased - 1075;
        // At a power of two the double below is half as far away as the one above. The smallest
        // normal is excepted, since subnormals have the same spacing.
        const ShortestDigits sd = shortestDigits(f, be, fraction == 0 && biased > 1, (f & 1) == 0);
        const int n = sd.count;
        // bigX is the exponent of the first digit and e that of the last. 1234.5 has digits 12345
        // and k = 4, hence bigX = 3 and e = -1.
        const int bigX = sd.k - 1;
        const int e = sd.k - n;
        // General style writes 100000 in full, but 1000000 as 1e+06.
        const bool scientific = style == 1 || (style == 3 && (bigX < -4 || bigX >= 6));
        if (scientific)
        {
            *p++ = sd.digits[0];
            if (n > 1)
            {
                *p++ = '.';
                std::memcpy(p, sd.digits + 1, static_cast<std::size_t>(n - 1));
                p += n - 1;
            }
            p = writeExponent(p, bigX);
        }
        else if (e >= 1)
        {
            // Below 2^53 padding with zeros gives the exact integer. Above, it may not: 2^60 would
            // end in 7000, while its exact digits end in 6976.
            if (x < 9007199254740992.0 && x > -9007199254740992.0)
            {
                std::memcpy(p, sd.digits, static_cast<std::size_t>(n));
                p += n;
                std::memset(p, '0', static_cast<std::size_t>(e));
                p += e;
            }
            else
            {
                p = exactInteger(p, f, be);
            }
        }
        else if (bigX < 0)
        {
            put("0.");
            // For 0.05, bigX is -2, so one zero goes between the point and the 5.
            std::memset(p, '0', static_cast<std::size_t>(-bigX - 1));
            p += -bigX - 1;
            std::memcpy(p, sd.digits, static_cast<std::size_t>(n));
            p += n;
        }
        else
        {
            // e is at most 0 here, so the digits cover the whole integer part; at e = 0 nothing
            // follows and the point is left out.
            std::memcpy(p, sd.digits, static_cast<std::size_t>(bigX + 1));
            p += bigX + 1;
            if (e < 0)
            {
                *p++ = '.';
                std::memcpy(p, sd.digits + bigX + 1, static_cast<std::size_t>(n - bigX - 1));
                p += n - bigX - 1;
            }
        }
    }

    const std::size_t length = static_cast<std::size_t>(p - text);
    if (static_cast<std::size_t>(last - first) < length)
        return {last, std::errc::value_too_large};
    std::memcpy(first, text, length);
    return {first + length, std::errc{}};
}

} // namespace korvane::session::detail
