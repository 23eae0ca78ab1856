#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace orvello::detail {

/**
    How many entries to reserve for a buffer whose final size follows from a length that a
    file's header announces. A header may lie, so it never reserves more than about 87
    minutes of 10 ms columns; a longer programme grows the buffer as its audio really arrives.
*/
inline std::size_t reservationFor(std::int64_t announcedEntries)
{
    constexpr std::int64_t mostTrusted = std::int64_t {1} << 19;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(announcedEntries, 0, mostTrusted));
}

} // namespace orvello::detail
