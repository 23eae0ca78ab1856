#pragma once

#include <cstdint>
#include <cstring>

namespace korvane::mastering::testing {

/** The bit pattern of a float, so that tests tell +0 from -0 and compare NaNs. */
inline std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

} // namespace korvane::mastering::testing
