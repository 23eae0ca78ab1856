#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane::session::text {

/** The unit pattern a number is shown in. */
enum class Unit : std::uint8_t
{
    none = 0,
    percent = 1,
    db = 2,
    dbtp = 3,
    dbfs = 4,
    lufs = 5,
    lu = 6,
    hz = 7,
    khz = 8,
    ms = 9,
    s = 10,
    bpm = 11,
};

/** Whether a positive number carries the language's plus. Values above 1 are invalid. */
enum class Sign : std::uint8_t
{
    plain = 0,
    plus = 1,
};

/** Whether a number is preceded by the at-least or at-most mark. Values above 2 are invalid. */
enum class Bound : std::uint8_t
{
    exact = 0,
    atLeast = 1,
    atMost = 2,
};

namespace detail {
/** The format document's unit keys, indexed by Unit (none has no key). */
inline constexpr std::array<std::string_view, 12> kUnitKeys = {
    "", "percent", "db", "dbtp", "dbfs", "lufs", "lu", "hz", "khz", "ms", "s", "bpm"};
} // namespace detail

} // namespace korvane::session::text
