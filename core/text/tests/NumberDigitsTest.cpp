/*
 * Pins down the digit layer that number rendering rests on: rounding a double to a fixed count of
 * decimals, spelling a 64-bit integer, reading a sign, and picking a plural category. The pieces
 * meet in the digit strings, since pluralOf takes integer and fraction digits as text rather than
 * a number. That is how 1 and 1.0 can land in different categories. The larger tests are tables,
 * with one expectation per row.
 */
#include "core/text/NumberDigits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace korvane::session::text;
using namespace korvane::session::text::detail;

// Joins sign, integer and fraction into one string so a row can state its result as a literal.
// EXPECT is used because ASSERT returns without a value and would not compile in a function that
// returns a string.
std::string shown(double x, unsigned decimals)
{
    Digits d;
    EXPECT_TRUE(gridDigits(x, decimals, d));
    std::string s = d.negative ? "-" : "";
    s += std::string(d.integer());
    if (decimals > 0)
        s += "." + std::string(d.fraction());
    return s;
}

TEST(GridDigits, RoundsHalfUpOnTheShortestDigits)
{
    struct Row
    {
        double x;
        unsigned decimals;
        const char* expected;
    };
    // 1.005 is stored slightly below 1.005, so rounding its exact binary value would give 1.00;
    // rounding the shortest digits that identify it gives 1.01. 9.96 carries into a new integer
    // digit, and -0.004 rounds to zero and drops its sign.
    const Row rows[] = {
        {2.5, 0, "3"},       {-2.5, 0, "-3"},     {0.049, 1, "0.0"},   {9.96, 1, "10.0"},
        {-0.0, 2, "0.00"},   {-0.004, 2, "0.00"}, {1.005, 2, "1.01"},  {0.125, 2, "0.13"},
        {0.005, 2, "0.01"},  {1234.5678, 0, "1235"}, {0.0, 0, "0"},    {99.95, 1, "100.0"},
        {1e-20, 3, "0.000"}, {123.0, 3, "123.000"}, {0.5, 0, "1"},     {0.4, 0, "0"},
        {1e20, 0, "100000000000000000000"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shown(r.x, r.decimals), r.expected) << r.x;
}

TEST(GridDigits, RefusesNonFiniteAndTenDecimals)
{
    Digits d;
    EXPECT_FALSE(gridDigits(std::numeric_limits<double>::infinity(), 1, d));
    EXPECT_FALSE(gridDigits(std::numeric_limits<double>::quiet_NaN(), 1, d));
    // Nine decimals is the largest count accepted; ten is refused even for a finite number.
    EXPECT_FALSE(gridDigits(1.0, 10, d));
    EXPECT_TRUE(gridDigits(1.0, 9, d));
}

TEST(IntegerDigits, MostNegativeValueKeepsAllDigits)
{
    Digits d;
    // The magnitude is one more than the largest int64, so negating the value in signed arithmetic
    // would overflow.
    integerDigits(std::numeric_limits<std::int64_t>::min(), d);
    EXPECT_EQ(d.integer(), "9223372036854775808");
    EXPECT_TRUE(d.negative);
    // The same object is used again on purpose of the check below: a zero must clear the negative
    // flag left by the call before.
    integerDigits(0, d);
    EXPECT_EQ(d.integer(), "0");
    EXPECT_FALSE(d.negative);
}

TEST(SignOf, ZerosAndSigns)
{
    EXPECT_EQ(signOf(0.0), 0);
    EXPECT_EQ(signOf(-0.0), 0);
    // The sign is that of the raw number, however small; no rounding to zero takes place here.
    EXPECT_EQ(signOf(-1e-300), -1);
    EXPECT_EQ(signOf(3.0), 1);
}

TEST(PluralOf, TablesOfTheLanguages)
{
    struct Row
    {
        Lang lang;
        const char* integer;
        const char* fraction;
        PluralCategory expected;
    };
    using P = PluralCategory;
    // Russian 21 is "one" but 11 and 111 are "many", while Polish 21 is "many". A shown fraction
    // counts even when it is zero: 1.0 is "other" in English and "one" in Spanish.
    const Row rows[] = {
        {Lang::en, "1", "", P::one},       {Lang::en, "0", "", P::other},     {Lang::en, "2", "", P::other},
        {Lang::en, "1", "0", P::other},    {Lang::de, "1", "", P::one},
        {Lang::ru, "1", "", P::one},       {Lang::ru, "21", "", P::one},      {Lang::ru, "101", "", P::one},
        {Lang::ru, "2", "", P::few},       {Lang::ru, "3", "", P::few},       {Lang::ru, "4", "", P::few},
        {Lang::ru, "22", "", P::few},      {Lang::ru, "0", "", P::many},      {Lang::ru, "5", "", P::many},
        {Lang::ru, "11", "", P::many},     {Lang::ru, "12", "", P::many},     {Lang::ru, "14", "", P::many},
        {Lang::ru, "111", "", P::many},    {Lang::ru, "1", "5", P::other},    {Lang::uk, "21", "", P::one},
        {Lang::pl, "1", "", P::one},       {Lang::pl, "2", "", P::few},       {Lang::pl, "22", "", P::few},
        {Lang::pl, "12", "", P::many},     {Lang::pl, "5", "", P::many},      {Lang::pl, "0", "", P::many},
        {Lang::pl, "21", "", P::many},     {Lang::pl, "1", "5", P::other},
        {Lang::cs, "1", "", P::one},       {Lang::cs, "2", "", P::few},       {Lang::cs, "4", "", P::few},
        {Lang::cs, "5", "", P::other},     {Lang::cs, "22", "", P::other},    {Lang::cs, "1", "5", P::many},
        {Lang::ro, "1", "", P::one},       {Lang::ro, "0", "", P::few},       {Lang::ro, "2", "", P::few},
        {Lang::ro, "19", "", P::few},      {Lang::ro, "101", "", P::few},     {Lang::ro, "1", "5", P::few},
        {Lang::ro, "20", "", P::other},    {Lang::ro, "100", "", P::other},
        {Lang::fr, "0", "", P::one},       {Lang::fr, "1", "", P::one},       {Lang::fr, "1", "5", P::one},
        {Lang::fr, "1000000", "", P::many}, {Lang::fr, "2", "", P::other},   {Lang::pt, "0", "", P::one},
        {Lang::es, "1", "", P::one},       {Lang::es, "1", "0", P::one},      {Lang::es, "0", "", P::other},
        {Lang::es, "1000000", "", P::many}, {Lang::es, "1000000", "5", P::other},
        {Lang::it, "1", "", P::one},       {Lang::it, "1", "0", P::other},    {Lang::it, "2000000", "", P::many},
        {Lang::tr, "1", "", P::one},       {Lang::tr, "1", "00", P::one},     {Lang::tr, "2", "", P::other},
        {static_cast<Lang>(12), "1", "", P::other},
    };
    // The last row holds language 12, so the remainder keeps the label's index in range: 12 % 12
    // gives 0.
    for (const Row& r : rows)
        EXPECT_EQ(pluralOf(r.lang, r.integer, r.fraction), r.expected)
            << detail::kLangCodes[static_cast<std::size_t>(r.lang) % 12] << " " << r.integer << "." << r.fraction;
}

} // namespace
