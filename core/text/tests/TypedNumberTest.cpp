/*
 * Pins down which texts parseTyped accepts as a number for a given decimal mark and group
 * separator. Expected values are compared exactly, with no tolerance, and std::nullopt stands for
 * a refused text.
 */
#include "core/text/TypedNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using korvane::session::text::detail::parseTyped;

const std::string kNbsp = "\xC2\xA0";
const std::string kEnGroup = ",";

TEST(ParseTyped, EnglishGrammar)
{
    struct Row
    {
        std::string text;
        std::optional<double> expected;
    };
    // The minus sign U+2212 is spelled as its three UTF-8 bytes, and the literal is split after it
    // because the hex escape would otherwise take in the digit 1. 9007199254740992 is 2^53; the
    // next integer, which a double cannot hold, is refused.
    const Row rows[] = {
        {"12.5", 12.5},  {" -3 ", -3.0},      {"+0.25", 0.25},        {"\xE2\x88\x92" "1.5", -1.5},
        {".5", 0.5},     {"5.", 5.0},         {"1,5", std::nullopt},  {"1,000", std::nullopt},
        {"1e3", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
        {"0.123456789", 0.123456789},         {"0.1234567890", std::nullopt},
        {"9007199254740992", 9007199254740992.0}, {"9007199254740993", std::nullopt},
        {"1.2.3", std::nullopt}, {"1 2", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt},
        {"000000000000000000000000000000000001", 1.0},
    };
    for (const Row& r : rows)
    {
        const auto got = parseTyped(r.text, ".", kEnGroup);
        EXPECT_EQ(got, r.expected) << "'" << r.text << "'";
    }
}

TEST(ParseTyped, CommaIsADecimalMarkWhereItIsNotTheGroup)
{
    EXPECT_EQ(parseTyped("1,5", ".", kNbsp), 1.5);
    EXPECT_EQ(parseTyped("1.5", ".", kNbsp), 1.5);
    EXPECT_EQ(parseTyped("1,5,0", ".", kNbsp), std::nullopt);
    EXPECT_EQ(parseTyped("1" + kNbsp + "000", ".", kNbsp), std::nullopt);
}

TEST(ParseTyped, MinusZeroKeepsItsSign)
{
    // -0.0 == 0.0 is true, so an equality check would miss a lost sign.
    const auto v = parseTyped("-0", ".", kEnGroup);
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(std::signbit(*v));
}

} // namespace
