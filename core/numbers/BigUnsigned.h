#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** A fixed-capacity unsigned integer of up to 256 limbs of 32 bits (8,192 bits), least significant
    limb first. `count` never includes a most significant zero limb, so zero has count 0. Every
    operation that would need more than 256 limbs fails and leaves the value unspecified; callers
    then give up on the conversion they were doing. */
struct BigUnsigned
{
    static constexpr std::uint32_t kMaxLimbs = 256;

    std::uint32_t limbs[kMaxLimbs];
    std::uint32_t count = 0;

    BigUnsigned() = default;
    /** Copies only the limbs in use. */
    BigUnsigned(const BigUnsigned& other);
    /** Copies only the limbs in use. */
    BigUnsigned& operator=(const BigUnsigned& other);

    /** Sets the value to v. */
    void set(std::uint64_t v);
    /** True when the value is zero. */
    bool isZero() const { return count == 0; }
    /** Number of significant bits (0 for zero). */
    std::uint32_t bitLength() const;
    /** Multiplies by m and adds a; false when the result needs more than 256 limbs. */
    bool multiplyAdd(std::uint32_t m, std::uint32_t a = 0);
    /** Multiplies by 10^exponent (exponent >= 0); false when the result needs more than 256 limbs. */
    bool multiplyByPowerOfTen(int exponent);
    /** Multiplies by 2^n; false when the result needs more than 256 limbs. */
    bool shiftLeft(std::uint32_t n);
    /** Adds other; false when the result needs more than 256 limbs. */
    bool add(const BigUnsigned& other);
    /** Subtracts other, which must not be larger than this value. */
    void subtract(const BigUnsigned& other);
    /** Subtracts q times other; q times other must not be larger than this value. */
    void subtractMultiple(const BigUnsigned& other, std::uint32_t q);
    /** An estimate of value / 2^(32 max(reference - 2, 0)) from the limbs from there up,
        so that two values estimated at one reference give their quotient without overflow. */
    double approximateAt(std::uint32_t reference) const;
    /** Divides by d (not zero) and answers the remainder. */
    std::uint32_t divideSmall(std::uint32_t d);
    /** The lowest 64 bits of the value. */
    std::uint64_t low64() const;

    /** Three-way comparison of a + b with c. */
    static int compareSum(const BigUnsigned& a, const BigUnsigned& b, const BigUnsigned& c);
    /** Three-way comparison: negative, zero or positive as a is below, equal to or above b. */
    static int compare(const BigUnsigned& a, const BigUnsigned& b);

private:
    void trim();
};

} // namespace korvane::session::detail
