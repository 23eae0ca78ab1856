#pragma once

#include <optional>
#include <string_view>

namespace korvane::session::text::detail {

/** Reads a number as a user typed it: an optional sign ("-", U+2212 or "+"), digits with at most
    one decimal mark (the language's `decimal`, or "." or "," unless that is the language's
    `group`), at most nine decimals and an exact-integer mantissa, surrounded by ASCII spaces.
    No exponents and no group separators. Nothing for any other text. */
std::optional<double> parseTyped(std::string_view text, std::string_view decimal, std::string_view group);

} // namespace korvane::session::text::detail
