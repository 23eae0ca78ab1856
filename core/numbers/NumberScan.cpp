/*
 * Reads decimal numbers from text in two steps: scanNumber() checks the form and cuts out a token,
 * and decimalToDouble() turns such a token into a double. The conversion holds the value as an
 * exact fraction of two BigUnsigned integers, scales it so that the integer quotient has the
 * precision of the result, and divides bit by bit. The remainder then decides the rounding, so no
 * floating-point arithmetic takes part.
 */
#include "core/numbers/NumberScan.h"

#include "core/numbers/BigUnsigned.h"

#include <bit>

namespace korvane::session::detail {
namespace {

constexpr std::size_t kMaxTokenLength = 1100;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

NumberToken scanNumber(TextCursor& c)
{
    while (c.position < c.size && isBlank(c.data[c.position]))
        ++c.position;
    if (c.position >= c.size)
    {
        c.ok = false;
        return {};
    }
    const std::uint64_t start = c.position;
    if (c.data[c.position] == '-')
        ++c.position;
    if (c.position >= c.size)
    {
        c.ok = false;
        return {};
    }
    const char lead = c.data[c.position];
    if (lead == '0')
    {
        // A leading zero ends the integer part, so "012" yields the token "0" and leaves "12" to
        // the caller.
        ++c.position;
    }
    else if (lead >= '1' && lead <= '9')
    {
        while (c.position < c.size && isDigit(c.data[c.position]))
            ++c.position;
    }
    else
    {
        c.ok = false;
        return {};
    }
    if (c.position < c.size && c.data[c.position] == '.')
    {
        ++c.position;
        const std::uint64_t digits = c.position;
        while (c.position < c.size && isDigit(c.data[c.position]))
            ++c.position;
        // At least one digit must follow the point. The scan goes on after this error, so the
        // cursor still passes the rest of the number and a token is returned with ok cleared.
        if (c.position == digits)
            c.ok = false;
    }
    if (c.position < c.size && (c.data[c.position] == 'e' || c.data[c.position] == 'E'))
    {
        ++c.position;
        if (c.position < c.size && (c.data[c.position] == '+' || c.data[c.position] == '-'))
            ++c.position;
        const std::uint64_t digits = c.position;
        while (c.position < c.size && isDigit(c.data[c.position]))
            ++c.position;
        if (c.position == digits)
            c.ok = false;
    }
    std::uint64_t length = c.position - start;
    if (length > kMaxTokenLength)
        c.ok = false;
    if (length > c.size - start)
        length = c.size - start;
    return {c.data + start, static_cast<std::size_t>(length)};
}

bool decimalToDouble(const char* first, std::size_t length, double& out)
{
    std::size_t i = 0;
    const bool negative = length > 0 && first[0] == '-';
    if (negative)
        i = 1;
    const double signedZero = negative ? -0.0 : 0.0;
    // An empty token or a lone minus sign counts as zero and keeps its sign.
    if (i >= length)
    {
        out = signedZero;
        return true;
    }

    // The digits form one integer and exponent counts the decimal places: "12.5e3" becomes 125
    // with -1 + 3 = 2.
    BigUnsigned n;
    n.set(0);
    long long exponent = 0;
    bool fractional = false;
    for (; i < length; ++i)
    {
        const char ch = first[i];
        if (ch == '.')
        {
            fractional = true;
        }
        else if (isDigit(ch))
        {
            if (!(n.isZero() && ch == '0') && !n.multiplyAdd(10, static_cast<std::uint32_t>(ch - '0')))
                return false;
            if (fractional)
                --exponent;
        }
        else if (ch == 'e' || ch == 'E')
        {
            ++i;
            bool minus = false;
            if (i < length && (first[i] == '+' || first[i] == '-'))
                minus = first[i++] == '-';
            long long v = 0;
            for (; i < length && isDigit(first[i]); ++i)
            {
                // Tested before the next digit is added, so v never exceeds 20009 however long the
                // exponent is.
                if (v > 2000)
                    return false;
                v = v * 10 + (first[i] - '0');
            }
            exponent += minus ? -v : v;
            break;
        }
    }

    if (n.isZero())
    {
        out = signedZero;
        return true;
    }
    if (exponent > 400 || exponent < -1200)
        return false;

    BigUnsigned d;
    d.set(1);
    if (exponent < 0)
    {
        if (!d.multiplyByPowerOfTen(static_cast<int>(-exponent)))
            return false;
    }
    else if (!n.multiplyByPowerOfTen(static_cast<int>(exponent)))
    {
        return false;
    }

    // 2^b <= n/d < 2^(b+1)
    long long b = static_cast<long long>(n.bitLength()) - static_cast<long long>(d.bitLength());
    {
        // The bit lengths give b exactly or one too high, so one comparison settles it. For 1/10
        // they give 1 - 4 = -3; 1 x 2^3 is below 10, so b becomes -4, and 2^-4 <= 0.1 < 2^-3.
        BigUnsigned nn = n;
        BigUnsigned dd = d;
        if (b < 0 && !nn.shiftLeft(static_cast<std::uint32_t>(-b)))
            return false;
        if (b > 0 && !dd.shiftLeft(static_cast<std::uint32_t>(b)))
            return false;
        if (BigUnsigned::compare(nn, dd) < 0)
            --b;
    }
    // Values from 2^-1075 up to 2^-1074 go on, because rounding still decides between zero and the
    // smallest subnormal.
    if (b > 1023 || b < -1075)
        return false;

    // A normal value is scaled to a quotient from 2^52 up to 2^53, which is 53 bits. Subnormals
    // share one fixed unit, 2^-1074, and so get fewer bits.
    const bool subnormal = b < -1022;
    const long long s = subnormal ? 1074 : 52 - b;
    if (s >= 0)
    {
        if (!n.shiftLeft(static_cast<std::uint32_t>(s)))
            return false;
    }
    else if (!d.shiftLeft(static_cast<std::uint32_t>(-s)))
    {
        return false;
    }

    std::uint64_t q = 0;
    // Binary long division: each bit whose multiple of d still fits is taken off n, which ends as
    // the remainder.
    for (int k = 53; k >= 0; --k)
    {
        BigUnsigned shifted = d;
        if (!shifted.shiftLeft(static_cast<std::uint32_t>(k)))
            return false;
        if (BigUnsigned::compare(n, shifted) >= 0)
        {
            n.subtract(shifted);
            q |= std::uint64_t{1} << k;
        }
    }

    // Twice the remainder against d tells below, at or above one half without a fraction; an exact
    // half goes to the even q.
    BigUnsigned twiceRemainder = n;
    if (!twiceRemainder.shiftLeft(1))
        return false;
    const int c = BigUnsigned::compare(twiceRemainder, d);
    if (c > 0 || (c == 0 && (q & 1) != 0))
        ++q;

    std::uint64_t bits;
    if (!subnormal)
    {
        // Rounding up 53 one bits gives 2^53, which is one bit too long: halve it and raise the
        // exponent, which may leave the range.
        if (q == (std::uint64_t{1} << 53))
        {
            ++b;
            if (b > 1023)
                return false;
            q >>= 1;
        }
        // The leading bit of q is implied by the format and masked off. For 1.0, b is 0 and q is
        // 2^52, so only the exponent field 1023 remains.
        bits = (q & 0x000fffffffffffffull) | (static_cast<std::uint64_t>(b + 1023) << 52);
    }
    else
    {
        // The exponent field stays 0. If q was rounded up to 2^52, the same bits are the smallest
        // normal number.
        bits = q;
    }
    if (negative)
        bits |= 0x8000000000000000ull;
    out = std::bit_cast<double>(bits);
    return true;
}

} // namespace korvane::session::detail
