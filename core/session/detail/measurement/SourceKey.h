#pragma once

#include "core/session/records/Pcm.h"

#include <cstdint>

namespace korvane::session::detail {

/** The identity of a source's audio: FNV-1a 64 over its rate (4 bytes), channel count (4 bytes)
    and frame count (8 bytes), little-endian, then every sample's float bits (4 bytes each,
    little-endian), channel after channel. */
std::uint64_t sourceKey(const Pcm& pcm);

} // namespace korvane::session::detail
