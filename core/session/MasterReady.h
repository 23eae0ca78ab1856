#pragma once

#include <cstdint>

namespace korvane::session::command {

/** The resolved master request: how the chain was set and the delivery format asked for. The
    chain's topology and parameters join this record with the mastering chain's own records. */
struct MasterReady
{
    /** 0 when the session wrote the chain, 1 when the request's chain settings are used as given. */
    std::uint32_t kind = 0;
    /** Delivery sample rate in Hz; 0 is the target's. */
    std::uint32_t deliveryRate = 0;
    /** Delivery bit depth; 0 is the target's. */
    std::uint8_t deliveryBits = 0;
};

} // namespace korvane::session::command
