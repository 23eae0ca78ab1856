#pragma once

#include "core/analysis/StereoBandBursts.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/** The bursts slot's result: the dome, each band's counts and onset statistics, its event and
    interval arrays (event rows filled with `eventRow`, interval rows written at once). */
struct BurstsResults
{
    static void write(MeasurementStore& store, const analysis::StereoBandBursts& bursts);

    /** Event row `row` of band `band` (16 values) into `out`. */
    static void eventRow(const analysis::StereoBandBursts& bursts, int band, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
