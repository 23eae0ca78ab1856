#pragma once

#include <cstdint>

namespace korvane::session::config {

/** The version pair that identifies a set of configuration documents: `full`
    over every key, `withoutPresentation` without the keys that only change
    what is shown. */
struct Versions {
    std::uint64_t full = 0;
    std::uint64_t withoutPresentation = 0;

    friend bool operator==(const Versions&, const Versions&) = default;
};

} // namespace korvane::session::config
