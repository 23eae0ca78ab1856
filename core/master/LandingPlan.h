#pragma once

#include "core/mastering/landing/LandingSettings.h"
#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::session {

/** The verdict of `LandingOps::plan`: the values of LandingPlan::status. */
enum class LandingPlanStatus : std::uint8_t {
    ok = 0,
    badNumbers = 1,
    /** No usable input loudness. */
    noInputLoudness = 2,
    /** The input is too far from the reference loudness. */
    inputTooFar = 3,
};

/** Stored as `code(s)`; a stored status code read by name: `plan.status == LandingPlanStatus::ok`. */
constexpr bool storedCode(LandingPlanStatus) { return true; }

/** The solver settings that `LandingOps::plan` derives from the engine rules, with its verdict. */
struct LandingPlan {
    /** A LandingPlanStatus: 0 ok, 1 bad numbers, 2 no usable input loudness, 3 input too far from
        the reference. */
    std::uint8_t status = code(LandingPlanStatus::badNumbers);
    /** At their defaults unless `status` is 0. */
    detail::LandingSettings settings;
    /** The ceiling less the limiter's ceiling margin, dBTP (0 unless planned). */
    double ceilingLessMarginDb = 0;
    /** The two rates differ, so the landing runs through a rate converter. */
    bool ratesDiffer = false;
};

} // namespace korvane::session
