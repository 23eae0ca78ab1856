#pragma once

#include "core/session/records/measurement/MeasurementGrid.h"

#include <cstddef>
#include <cstdint>

namespace korvane::session {

/** One named table of doubles of a measurement result, row by row. Name and values are not
    owned. */
struct MeasurementArray
{
    /** 1..64 bytes of UTF-8, not terminated. */
    const char* name = nullptr;
    /** The byte length of name. */
    std::size_t nameLength = 0;
    /** Where the rows lie in the source; copied unchanged. */
    MeasurementGrid grid;
    /** Values per row, at least 1. */
    std::uint32_t columns = 1;
    /** Rows the writer planned. */
    std::uint64_t expectedRows = 0;
    /** Rows stored, at most expectedRows. */
    std::uint64_t rows = 0;
    /** True only when rows equals expectedRows. */
    bool complete = false;
    /** rows x columns doubles. */
    const double* values = nullptr;
    /** rows x columns. */
    std::uint64_t count = 0;
};

} // namespace korvane::session
