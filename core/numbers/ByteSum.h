#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** The largest byte count a double holds exactly; sums past it are refused. */
inline constexpr std::uint64_t kLargestExactBytes = (std::uint64_t{1} << 53) - 1;

/** A byte sum that turns sticky-bad once a term or the total passes 2^53 - 1. */
struct ByteSum {
    std::uint64_t total = 0;
    bool ok = true;

    ByteSum& add(std::uint64_t bytes)
    {
        if (!ok || bytes > kLargestExactBytes || total > kLargestExactBytes - bytes)
            ok = false;
        else
            total += bytes;
        return *this;
    }
};

/** a × b, false when it passes 2^53 - 1. */
inline bool mulExact(std::uint64_t a, std::uint64_t b, std::uint64_t* out)
{
    if (a != 0 && b > kLargestExactBytes / a)
        return false;
    *out = a * b;
    return true;
}

} // namespace korvane::session::detail
