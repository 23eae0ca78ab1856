#pragma once

#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/chain/MasteringChainParams.h"

#include <cstdint>

namespace korvane::session::command {

/** The resolved master request: the chain it is rendered with and the delivery format asked
    for. */
struct MasterReady
{
    /** 0 when the session wrote the chain, 1 when the request's chain settings are used as given. */
    std::uint32_t kind = 0;
    /** The chain's topology. */
    mastering::MasteringChainConfig config;
    /** The chain's parameters. */
    mastering::MasteringChainParams params;
    /** Delivery sample rate in Hz; 0 is the target's. */
    std::uint32_t deliveryRate = 0;
    /** Delivery bit depth; 0 is the target's. */
    std::uint8_t deliveryBits = 0;
};

} // namespace korvane::session::command
