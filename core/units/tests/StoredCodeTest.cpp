/*
 * Checks, partly at compile time and partly at run time, that enums opting in through a
 * `storedCode` overload compare with plain integers by value. The using declarations put `code`
 * and `operator==` inside `probe`, so argument-dependent lookup finds them from the unnamed
 * namespace below.
 */
#include "core/units/StoredCode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace probe {

enum class Byte : std::uint8_t { zero = 0, one = 1, top = 255 };
constexpr bool storedCode(Byte) { return true; }

enum class Wide : std::int32_t { minus = -1, big = 70000 };
constexpr bool storedCode(Wide) { return true; }

/** An enum that did not opt in. */
enum class Plain : std::uint8_t { one = 1 };

struct Holder {
    enum class Inner : int { two = 2 };
    // As a friend defined in the class, this is found only by argument-dependent lookup, through
    // `Inner` being a member of `Holder`.
    friend constexpr bool storedCode(Inner) { return true; }
};

using korvane::units::code;
using korvane::units::operator==;

} // namespace probe

namespace {

template <class A, class B>
concept Comparable = requires(A a, B b) { a == b; };

// Only an enum that opted in compares with a stored number; a flag is no stored number.
static_assert(Comparable<std::uint8_t, probe::Byte>);
static_assert(Comparable<probe::Byte, std::uint8_t>);
static_assert(Comparable<int, probe::Holder::Inner>);
static_assert(!Comparable<std::uint8_t, probe::Plain>);
static_assert(!Comparable<int, probe::Plain>);
static_assert(!Comparable<bool, probe::Byte>);

int caseOf(std::uint8_t stored)
{
    switch (stored) {
    // A case label must be a constant expression, so this compiles only while `code` can be
    // evaluated at compile time.
    case code(probe::Byte::zero): return 10;
    case code(probe::Byte::one): return 11;
    default: return 12;
    }
}

TEST(StoredCode, AStoredNumberReadsAsItsNameEitherWayRound)
{
    const std::uint8_t one = 1, top = 255;
    EXPECT_TRUE(one == probe::Byte::one);
    EXPECT_TRUE(probe::Byte::one == one);
    EXPECT_FALSE(one != probe::Byte::one);
    EXPECT_TRUE(one != probe::Byte::zero);
    EXPECT_TRUE(top == probe::Byte::top);
    EXPECT_EQ(code(probe::Byte::top), 255);
    EXPECT_EQ(code(probe::Holder::Inner::two), 2);
    EXPECT_TRUE(2 == probe::Holder::Inner::two);
    EXPECT_EQ(caseOf(0), 10);
    EXPECT_EQ(caseOf(1), 11);
    EXPECT_EQ(caseOf(7), 12);
}

TEST(StoredCode, NumbersCompareAsNumbersNeverCutToTheEnumsType)
{
    // 257 and 256 cut to a byte would read as one and zero.
    EXPECT_FALSE(257 == probe::Byte::one);
    EXPECT_FALSE(256 == probe::Byte::zero);
    // -255 cut to a byte is -255 + 256 = 1, the value of `one`.
    EXPECT_FALSE(-255 == probe::Byte::one);
    EXPECT_TRUE(-1 == probe::Wide::minus);
    // A built-in comparison would convert -1 to unsigned and find the two equal.
    EXPECT_FALSE(0xFFFFFFFFu == probe::Wide::minus);
    EXPECT_TRUE(std::uint8_t{0} != probe::Wide::minus);
    EXPECT_TRUE(std::int64_t{70000} == probe::Wide::big);
    // The low 32 bits of this sum are still 70000, so narrowing to `Wide`'s type would match.
    EXPECT_FALSE(std::int64_t{70000} + (std::int64_t{1} << 32) == probe::Wide::big);
}

} // namespace
