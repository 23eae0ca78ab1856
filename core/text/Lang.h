#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane::session::text {

/** The twelve languages of the core's texts. A value above 11 is not a language; every
    operation that takes one says what it does with it. */
enum class Lang : std::uint8_t
{
    en = 0,
    de = 1,
    ru = 2,
    uk = 3,
    cs = 4,
    es = 5,
    fr = 6,
    it = 7,
    pl = 8,
    pt = 9,
    ro = 10,
    tr = 11,
};

/** Number of languages. */
inline constexpr std::size_t kLangCount = 12;

namespace detail {
/** The language codes, indexed by Lang. */
inline constexpr std::array<std::string_view, kLangCount> kLangCodes = {
    "en", "de", "ru", "uk", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr"};
} // namespace detail

} // namespace korvane::session::text
