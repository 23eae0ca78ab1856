#pragma once

#include "core/session/MeasurementResult.h"

#include <array>

namespace korvane::session::detail::fixtures {

inline const char kIntegrated[] = "integratedLufs";
inline const char kTruePeak[] = "truePeakDb";
/** A loudness result's two headline numbers. */
inline const std::array<MeasurementNumber, 2> kLoudness = {
    MeasurementNumber{kIntegrated, sizeof kIntegrated - 1, -14.0, true, MeasurementReason::none, 0},
    MeasurementNumber{kTruePeak, sizeof kTruePeak - 1, -3.0, true, MeasurementReason::none, 0},
};

} // namespace korvane::session::detail::fixtures
