#pragma once

#include "core/mastering/landing/LandingSettings.h"

#include <cstdint>

namespace korvane::session {

/** The solver settings that `LandingOps::plan` derives from the engine rules, with its verdict. */
struct LandingPlan {
    /** 0 ok, 1 bad numbers, 2 no usable input loudness, 3 input too far from the reference. */
    std::uint8_t status = 1;
    /** At their defaults unless `status` is 0. */
    detail::LandingSettings settings;
    /** The ceiling less the limiter's ceiling margin, dBTP (0 unless planned). */
    double ceilingLessMarginDb = 0;
    /** The two rates differ, so the landing runs through a rate converter. */
    bool ratesDiffer = false;
};

} // namespace korvane::session
