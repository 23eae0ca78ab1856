#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::session::detail {

/** A read cursor over number text. `ok` is cleared by a malformed number and never set by the
    scanner: the caller sets it before scanning. */
struct TextCursor
{
    const char* data = nullptr;
    std::uint64_t size = 0;
    /** Kept for the JSON readers that share this cursor; the scanner does not touch it. */
    const char* mark = nullptr;
    std::uint64_t position = 0;
    bool ok = true;
};

/** One scanned number token: its first byte and its length. */
struct NumberToken
{
    const char* first = nullptr;
    std::size_t length = 0;
};

/** Finds one number in JSON grammar at the cursor (after blanks), checks its form and moves the
    cursor past it; trailing text, blanks included, is left for the caller. A malformed number or a
    token longer than 1,100 bytes clears `ok`. */
NumberToken scanNumber(TextCursor& cursor);

/** Converts a token as scanned by scanNumber to the nearest double, ties to even, exactly, without
    the platform's conversion routines. False, and `out` untouched, when the value is too large
    (2^1024 or more), too small (below 2^-1075), or its exponent or digits exceed the working limits. */
bool decimalToDouble(const char* first, std::size_t length, double& out);

} // namespace korvane::session::detail
