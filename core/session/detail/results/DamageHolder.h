#pragma once

#include "core/damage/Damage.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainParams.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/** What the running damage grading owns while it runs: copies of the row's plan and grading
    parameters, the chain the master is rendered again through, the model, and where the source's
    planar channels start. Made at the grading's start, freed at its end or when it is parked. */
struct DamageHolder
{
    /** The id of the master row graded. */
    std::uint32_t master = 0;
    DamagePlan plan{};
    mastering::MasteringChainParams params{};
    mastering::MasteringChain chain{};
    Damage damage{};
    std::array<const float*, 2> channels{};
    std::uint8_t begun = 0;
    std::uint8_t failed = 0;
    std::uint8_t withExtra = 0;
    /** Graded in rounds of units, without replay copies. */
    std::uint8_t inRounds = 0;
    /** Graded in rounds holding the first pass's renderings. */
    std::uint8_t keep = 0;
    /** Units taken. */
    std::uint32_t steps = 0;
};

} // namespace korvane::session::detail
