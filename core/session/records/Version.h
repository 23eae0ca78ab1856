#pragma once

#include <cstdint>

namespace korvane::session {

/** A version of the core: major, minor, patch and a fourth word, 0 in every release so far. */
struct Version
{
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::uint32_t tweak = 0;

    friend bool operator==(const Version&, const Version&) = default;
};

} // namespace korvane::session
