#pragma once

#include "core/mastering/chain/MasteringChainParams.h"

#include <cstdint>

namespace korvane::session::detail {

/** The delivered audio (A) and the rest of the solver's storage (S - A) of a landing. */
struct LandingStorage {
    bool valid = false;
    std::uint64_t audioBytes = 0;
    std::uint64_t restBytes = 0;
};
LandingStorage landingStorage(std::int64_t sourceFrames, std::int32_t channels, std::int64_t deliveryFrames,
                              std::int64_t buckets, std::int32_t lanes, double rate, double histogramStep);

/** The dynamic EQ sections in use: over bands whose dynamics are on with a non-zero amount, the
    lanes switched on (0..120). */
std::int32_t dynamicBandCount(const mastering::MasteringChainParams& params);

} // namespace korvane::session::detail
