/*
 * Does exact arithmetic on large unsigned integers, held as 32-bit limbs in a fixed array, for
 * conversions that cannot afford rounding. The arithmetic works in place, one limb at a time, and
 * hands a carry, borrow or remainder to the next limb through a 64-bit variable. Operations that
 * can turn the top limb into zero end in trim(), because zero tests, bit lengths and comparisons
 * all rely on count marking a non-zero top limb. Limbs at or above count may hold leftovers or
 * nothing at all, so they must not be read as zeros.
 */
#include "core/numbers/BigUnsigned.h"

#include <cstring>

namespace korvane::session::detail {

BigUnsigned::BigUnsigned(const BigUnsigned& other) : count(other.count)
{
    std::memcpy(limbs, other.limbs, count * sizeof(std::uint32_t));
}

BigUnsigned& BigUnsigned::operator=(const BigUnsigned& other)
{
    count = other.count;
    std::memcpy(limbs, other.limbs, count * sizeof(std::uint32_t));
    return *this;
}

void BigUnsigned::set(std::uint64_t v)
{
    limbs[0] = static_cast<std::uint32_t>(v);
    limbs[1] = static_cast<std::uint32_t>(v >> 32);
    // Both limbs are written first; trim() then drops the high one for values below 2^32, and both
    // for zero.
    count = 2;
    trim();
}

void BigUnsigned::trim()
{
    while (count > 0 && limbs[count - 1] == 0)
        --count;
}

std::uint32_t BigUnsigned::bitLength() const
{
    if (count == 0)
        return 0;
    // Needs a non-zero top limb, since __builtin_clz is undefined for 0. Two limbs with a top limb
    // of 1 give 32 + (32 - 31) = 33.
    return (count - 1) * 32 + (32 - static_cast<std::uint32_t>(__builtin_clz(limbs[count - 1])));
}

bool BigUnsigned::multiplyAdd(std::uint32_t m, std::uint32_t a)
{
    std::uint64_t carry = a;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Cannot overflow: the largest case is (2^32 - 1)^2 + (2^32 - 1), which is below 2^64, and
        // its upper half fits one limb.
        const std::uint64_t p = static_cast<std::uint64_t>(limbs[i]) * m + carry;
        limbs[i] = static_cast<std::uint32_t>(p);
        carry = p >> 32;
    }
    if (carry != 0)
    {
        if (count == kMaxLimbs)
            return false;
        limbs[count++] = static_cast<std::uint32_t>(carry);
    }
    // Multiplying by zero leaves zero limbs that must not stay in count.
    trim();
    return true;
}

bool BigUnsigned::multiplyByPowerOfTen(int exponent)
{
    // Nine decimal places at a time: the same product, and the same failure, as ten at a time.
    for (; exponent >= 9; exponent -= 9)
        if (!multiplyAdd(1000000000u))
            return false;
    // The rest is 0 to 8 and indexes the table: 10^20 takes two rounds above and then a factor of
    // 100.
    static constexpr std::uint32_t kSmall[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    return exponent == 0 || multiplyAdd(kSmall[exponent]);
}

bool BigUnsigned::shiftLeft(std::uint32_t n)
{
    if (count == 0)
        return true;
    const std::uint32_t words = n / 32;
    const std::uint32_t rest = n % 32;
    // Bits pushed out of the top limb. The tests of rest here and in the loop avoid a shift by 32,
    // which is undefined for a 32-bit value.
    const std::uint32_t top = rest == 0 ? 0 : limbs[count - 1] >> (32 - rest);
    const std::uint32_t needed = count + words + (top != 0 ? 1 : 0);
    if (needed > kMaxLimbs)
        return false;
    if (top != 0)
        limbs[count + words] = top;
    // Goes from the top down, so each limb is read before a write lands on it.
    for (std::uint32_t i = count; i-- > 0;)
    {
        const std::uint32_t low = (rest != 0 && i > 0) ? limbs[i - 1] >> (32 - rest) : 0;
        limbs[i + words] = (rest == 0) ? limbs[i] : ((limbs[i] << rest) | low);
    }
    std::memset(limbs, 0, words * sizeof(std::uint32_t));
    count = needed;
    return true;
}

bool BigUnsigned::add(const BigUnsigned& other)
{
    const std::uint32_t n = count > other.count ? count : other.count;
    std::uint64_t carry = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint64_t s = static_cast<std::uint64_t>(i < count ? limbs[i] : 0)
                                + (i < other.count ? other.limbs[i] : 0) + carry;
        limbs[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    count = n;
    if (carry != 0)
    {
        if (count == kMaxLimbs)
            return false;
        limbs[count++] = static_cast<std::uint32_t>(carry);
    }
    return true;
}

void BigUnsigned::subtract(const BigUnsigned& other)
{
    std::int64_t borrow = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Signed 64-bit, so a shortfall shows as a negative number: 0 - 1 gives -1, is stored as
        // 2^32 - 1 and borrows 1 from the next limb.
        std::int64_t d = static_cast<std::int64_t>(limbs[i]) - (i < other.count ? other.limbs[i] : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0)
            d += std::int64_t{1} << 32;
        limbs[i] = static_cast<std::uint32_t>(d);
    }
    trim();
}

void BigUnsigned::subtractMultiple(const BigUnsigned& other, std::uint32_t q)
{
    std::uint64_t carry = 0;
    std::int64_t borrow = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Multiplies and subtracts in one pass: the upper half of each product carries up while
        // the lower half is taken off here.
        const std::uint64_t p = (i < other.count ? static_cast<std::uint64_t>(other.limbs[i]) * q : 0) + carry;
        carry = p >> 32;
        std::int64_t d = static_cast<std::int64_t>(limbs[i]) - static_cast<std::uint32_t>(p) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0)
            d += std::int64_t{1} << 32;
        limbs[i] = static_cast<std::uint32_t>(d);
    }
    trim();
}

double BigUnsigned::approximateAt(std::uint32_t reference) const
{
    double v = 0.0;
    // With reference 5, limbs 3 and up count, and a value of three limbs or fewer gives 0.
    const std::uint32_t lowest = reference >= 2 ? reference - 2 : 0;
    for (std::uint32_t i = count; i-- > lowest;)
        v = v * 4294967296.0 + static_cast<double>(limbs[i]);
    return v;
}

std::uint32_t BigUnsigned::divideSmall(std::uint32_t d)
{
    std::uint64_t rem = 0;
    for (std::uint32_t i = count; i-- > 0;)
    {
        // rem is below d, so each quotient fits in 32 bits.
        const std::uint64_t cur = (rem << 32) | limbs[i];
        limbs[i] = static_cast<std::uint32_t>(cur / d);
        rem = cur % d;
    }
    trim();
    return static_cast<std::uint32_t>(rem);
}

std::uint64_t BigUnsigned::low64() const
{
    const std::uint64_t lo = count > 0 ? limbs[0] : 0;
    const std::uint64_t hi = count > 1 ? limbs[1] : 0;
    return lo | (hi << 32);
}

int BigUnsigned::compareSum(const BigUnsigned& a, const BigUnsigned& b, const BigUnsigned& c)
{
    const std::uint32_t n = a.count > b.count ? a.count : b.count;
    // One limb more than the capacity, so a sum that add() would refuse can still be compared.
    std::uint32_t sum[kMaxLimbs + 1];
    std::uint64_t carry = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const std::uint64_t s = static_cast<std::uint64_t>(i < a.count ? a.limbs[i] : 0)
                                + (i < b.count ? b.limbs[i] : 0) + carry;
        sum[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    std::uint32_t count = n;
    if (carry != 0)
        sum[count++] = static_cast<std::uint32_t>(carry);
    while (count > 0 && sum[count - 1] == 0)
        --count;
    if (count != c.count)
        return count < c.count ? -1 : 1;
    for (std::uint32_t i = count; i-- > 0;)
        if (sum[i] != c.limbs[i])
            return sum[i] < c.limbs[i] ? -1 : 1;
    return 0;
}

int BigUnsigned::compare(const BigUnsigned& a, const BigUnsigned& b)
{
    // With no zero limb on top, more limbs means a larger value; equal counts are settled by the
    // highest limb that differs.
    if (a.count != b.count)
        return a.count < b.count ? -1 : 1;
    for (std::uint32_t i = a.count; i-- > 0;)
        if (a.limbs[i] != b.limbs[i])
            return a.limbs[i] < b.limbs[i] ? -1 : 1;
    return 0;
}

} // namespace korvane::session::detail
