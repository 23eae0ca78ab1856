#pragma once

#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/chain/FrontFields.h"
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

/** Visits every field of MasterReady `a` beside the same field of `b`, as `m(a.field, b.field)`:
    its own, its chain's topology's and its parameters' (`Ready` is MasterReady, const or not). */
template <class Ready, class Visit>
void masterReadyFields(Ready& a, Ready& b, Visit& m)
{
    m(a.kind, b.kind);
    mastering::chainConfigFields(a.config, b.config, m);
    mastering::frontFields(a.params, b.params, m);
    mastering::backFields(a.params, b.params, m);
    m(a.deliveryRate, b.deliveryRate);
    m(a.deliveryBits, b.deliveryBits);
}

} // namespace korvane::session::command
