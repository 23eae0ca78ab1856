#pragma once

#include "core/text/Lang.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::session::text {

/** CLDR plural categories; the twelve languages use only one, few, many and other. */
enum class PluralCategory : std::uint8_t
{
    zero = 0,
    one = 1,
    two = 2,
    few = 3,
    many = 4,
    other = 5,
};

namespace detail {

/** The catalogue's names of the plural categories, indexed by PluralCategory. */
inline constexpr std::string_view kCategoryKeys[] = {"zero", "one", "two", "few", "many", "other"};

/** The decimal digits of a number as it is shown: integer digits (no leading zeros but a single
    "0") followed by the fraction digits. */
struct Digits
{
    char digits[336];
    std::size_t integerCount = 1;
    std::size_t fractionCount = 0;
    /** The number is below zero and at least one shown digit is not "0". */
    bool negative = false;

    /** The integer digits. */
    std::string_view integer() const { return {digits, integerCount}; }
    /** The fraction digits. */
    std::string_view fraction() const { return {digits + integerCount, fractionCount}; }
    /** True when every shown digit is "0". */
    bool zero() const;
};

/** The digits of the magnitude of v (the most negative value included), no fraction. */
void integerDigits(std::int64_t v, Digits& out);

/** The digits of x rounded half up to `decimals` places, looking only at the shortest round-trip
    digits of x; false when x is not finite or decimals is 10 or more. */
bool gridDigits(double x, unsigned decimals, Digits& out);

/** 0 for either zero, -1 when the sign bit is set, +1 otherwise. */
int signOf(double x);

/** The plural category of a number shown with these integer and fraction digits. */
PluralCategory pluralOf(Lang lang, std::string_view integerDigits, std::string_view fractionDigits);

} // namespace detail
} // namespace korvane::session::text
