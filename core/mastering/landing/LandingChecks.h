#pragma once

#include "core/mastering/landing/LandingSettings.h"

#include <cstdint>

namespace korvane::session::detail {

/** The most passes of a landing, and of a landing with a walk hook installed. */
inline constexpr std::uint32_t kLandingPassLimit = 12;
inline constexpr std::uint32_t kWalkPassLimit = 32;

/** True when a landing may start with these settings and the chain's input gain: every value
    the solver reads is in its range and the pass count is within `passLimit`. Checks only the
    settings; the chain, buffers and workspace are checked where the landing starts. */
bool landingSettingsFit(const LandingSettings& settings, double inputGainDb, std::uint32_t passLimit);

} // namespace korvane::session::detail
