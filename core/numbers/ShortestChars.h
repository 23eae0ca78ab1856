#pragma once

#include <charconv>

namespace korvane::session::detail {

/** Writes x as the shortest decimal text that reads back to the same double, in scientific (1),
    fixed (2) or general (3) style, without a terminating zero. Writes nothing and answers
    invalid_argument for another style, and value_too_large (with `last`) when the text does not fit.
    The longest text, the negative smallest subnormal in fixed style, has 327 bytes. */
std::to_chars_result shortestChars(char* first, char* last, double x, std::chars_format fmt);

} // namespace korvane::session::detail
