#pragma once

#include <cstdint>

namespace korvane::session {

/** A storage demand: what an allocating operation will newly hold, as it builds it and as
    Session::demand judges it. A pass keeps code 0. */
struct Checked
{
    /** 0 while the demand is acceptable; otherwise an Answer code (18 TooLong, 30 Memory ...). */
    std::uint8_t code = 0;
    /** Field index with its Answer meaning; 255 names none. */
    std::uint8_t field = 255;
    /** Bytes the operation will newly hold. */
    std::uint64_t bytes = 0;
    /** Live bytes the session would hold afterwards: 0 on input, filled in by a Memory refusal. */
    double total = 0.0;
    /** The largest single block the operation will allocate. */
    std::uint64_t largest = 0;
    /** Bytes the operation frees before it allocates (a replaced block). */
    std::uint64_t released = 0;
};

} // namespace korvane::session
