#pragma once

#include "core/planner/Findings.h"
#include "core/session/records/measurement/MeasurementQuery.h"

#include <cstdint>

namespace korvane::session::detail {

/** Writes the plan's dither noise floor as `view.query.resolution` points of frequency, level
    (dB per analysis bin) and reason into `values`, from `lowHz` to `highHz` evenly spaced in
    log2, and fills the view's counts. Answers the number of points written. */
std::uint64_t ditherFloor(QueryView& view, double* values, const DitherFinding& finding, std::uint32_t sourceRate,
                          std::uint32_t deliveryRate);

} // namespace korvane::session::detail
