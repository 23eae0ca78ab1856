/*
 * Turns numbers into decimal digit characters and picks the plural category from those characters,
 * so the wording follows what is shown and not the raw value. integerDigits and gridDigits each
 * fill a Digits, whose integer and fraction views are the two strings pluralOf takes. Nothing is
 * kept between calls, and the sign travels apart from the digits.
 */
#include "core/text/NumberDigits.h"

#include "core/numbers/ShortestChars.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace korvane::session::text::detail {

bool Digits::zero() const
{
    for (std::size_t i = 0; i < integerCount + fractionCount; ++i)
        if (digits[i] != '0')
            return false;
    return true;
}

void integerDigits(std::int64_t v, Digits& out)
{
    // Negating in unsigned arithmetic avoids the overflow that -v would hit for the lowest int64,
    // whose magnitude is 9223372036854775808.
    std::uint64_t magnitude = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    char reversed[20];
    std::size_t n = 0;
    // Runs at least once, so 0 yields the single digit "0".
    do
    {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    for (std::size_t i = 0; i < n; ++i)
        out.digits[i] = reversed[n - 1 - i];
    out.integerCount = n;
    out.fractionCount = 0;
    out.negative = v < 0;
}

bool gridDigits(double x, unsigned decimals, Digits& out)
{
    // x - x is NaN for infinities and NaN, so the test fails for both. The cap on decimals also
    // bounds the buffers: 309 integer digits, 9 decimals and one carry make 319.
    if (!(x - x == 0.0) || decimals >= 10)
        return false;
    const bool signBit = std::signbit(x);
    const double magnitude = std::fabs(x);

    // Shortest significand D0.D1D2... and exponent E.
    char sci[40];
    const auto r = session::detail::shortestChars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific);
    char significand[20];
    int n = 0;
    const char* p = sci;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.')
            significand[n++] = *p;
    int exponent = 0;
    // from_chars accepts a minus but no plus, so the plus of "e+05" is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    if (magnitude == 0.0)
        exponent = 0;

    // Digit of D at the power of ten `power`, or 0 where D has none.
    auto digitAt = [&](int power) -> char {
        const int index = exponent - power;
        return (index >= 0 && index < n) ? significand[index] : '0';
    };

    const int integerCount = exponent >= 0 ? exponent + 1 : 1;
    const int total = integerCount + static_cast<int>(decimals);
    char laid[340];
    for (int i = 0; i < total; ++i)
        laid[i] = digitAt(integerCount - 1 - i);

    bool carryOut = false;
    // Only the first dropped digit decides: 2.345 to two places lays out 234, sees the 5 and gives
    // 2.35. Ties in the shortest digits round up even where the binary value lies just below them.
    if (digitAt(-static_cast<int>(decimals) - 1) >= '5')
    {
        int i = total - 1;
        for (; i >= 0; --i)
        {
            if (laid[i] == '9')
            {
                laid[i] = '0';
                continue;
            }
            ++laid[i];
            break;
        }
        // The carry ran off the front: 9.96 to one place lays out 99, turns it into 00, and the
        // extra leading 1 makes 10.0.
        carryOut = i < 0;
    }
    std::size_t w = 0;
    if (carryOut)
        out.digits[w++] = '1';
    std::memcpy(out.digits + w, laid, static_cast<std::size_t>(total));
    out.integerCount = static_cast<std::size_t>(integerCount) + w;
    out.fractionCount = decimals;
    // zero() reads both counts, so this comes after they are set. -0.04 to one place is 0.0 and
    // loses its minus.
    out.negative = signBit && !out.zero();
    return true;
}

int signOf(double x)
{
    if (x == 0.0)
        return 0;
    return std::signbit(x) ? -1 : 1;
}

namespace {

int lastDigit(std::string_view i) { return i.back() - '0'; }

int lastTwo(std::string_view i)
{
    return i.size() >= 2 ? (i[i.size() - 2] - '0') * 10 + lastDigit(i) : lastDigit(i);
}

bool allZero(std::string_view s)
{
    for (char c : s)
        if (c != '0')
            return false;
    return true;
}

} // namespace

// Sees magnitudes only, so -1 is treated as 1. `i` must hold at least one digit, because lastDigit
// reads its end; an empty `f` means no decimals are shown.
PluralCategory pluralOf(Lang lang, std::string_view i, std::string_view f)
{
    const std::size_t v = f.size();
    const bool fractionZero = allZero(f);
    const bool isOne = i == "1";
    // 1000000 and 3000000 qualify, 1500000 does not.
    const bool millions = v == 0 && i != "0" && i.size() >= 7 && allZero(i.substr(i.size() - 6));
    const int mod10 = lastDigit(i);
    const int mod100 = lastTwo(i);
    switch (lang)
    {
    case Lang::en:
    case Lang::de:
        return isOne && v == 0 ? PluralCategory::one : PluralCategory::other;
    case Lang::ru:
    case Lang::uk:
        if (v > 0)
            return PluralCategory::other;
        // 21 is one, but 11 falls through to many.
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::one;
        // 22 is few, 12 is many.
        if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14))
            return PluralCategory::few;
        return PluralCategory::many;
    case Lang::cs:
        if (v > 0)
            return PluralCategory::many;
        if (isOne)
            return PluralCategory::one;
        // The length test keeps 22 out of few.
        if (i.size() == 1 && mod10 >= 2 && mod10 <= 4)
            return PluralCategory::few;
        return PluralCategory::other;
    case Lang::es:
        // 1 and 1.0 are one, 1.5 is other.
        if (isOne && fractionZero)
            return PluralCategory::one;
        return millions ? PluralCategory::many : PluralCategory::other;
    case Lang::fr:
    case Lang::pt:
        // Decimals do not matter here: 0.5 and 1.9 are both one.
        if (i == "0" || isOne)
            return PluralCategory::one;
        return millions ? PluralCategory::many : PluralCategory::other;
    case Lang::it:
        if (isOne && v == 0)
            return PluralCategory::one;
        return millions ? PluralCategory::many : PluralCategory::other;
    case Lang::pl:
        if (v > 0)
            return PluralCategory::other;
        if (isOne)
            return PluralCategory::one;
        if (mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14))
            return PluralCategory::few;
        return PluralCategory::many;
    case Lang::ro:
        if (isOne && v == 0)
            return PluralCategory::one;
        // 0, 2 and 119 are few, while 20 and 100 are other.
        if (v > 0 || i == "0" || (mod100 >= 1 && mod100 <= 19))
            return PluralCategory::few;
        return PluralCategory::other;
    case Lang::tr:
        return isOne && fractionZero ? PluralCategory::one : PluralCategory::other;
    }
    return PluralCategory::other;
}

} // namespace korvane::session::text::detail
