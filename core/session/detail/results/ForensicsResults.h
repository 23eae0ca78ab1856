#pragma once

#include "core/analysis/SourceForensics.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/** The forensics slot's result: the general numbers, per channel a wall block and a grid block,
    the wall block of the channels' average, and the arrays "meanPower" (rows filled later with
    `meanPowerRow`) and "gridExponentHistogram" (filled at once). */
struct ForensicsResults
{
    /** The verdict on channel `c`'s sample values. */
    static analysis::SourceForensics::GridVerdict gridVerdict(const analysis::SourceForensics& forensics,
                                                              std::int32_t c);

    /** Appends the numbers and arrays of a finished analyser; `declaredBits` is the source's
        declared word length, 0 or less when unknown. */
    static void write(MeasurementStore& store, const analysis::SourceForensics& forensics,
                      std::int32_t declaredBits);

    /** The 38 "wall." numbers of `wall`, named for channel `index`, or without a channel for -1
        (the channels' average). */
    static void wall(MeasurementStore& store, const analysis::SourceForensics::Wall& wall, int index);

    /** Rewrites every channel's "grid.alwaysZeroLowBits" for a newly learnt declared word length
        and returns the largest value set (0 when none was set or the length is unknown). */
    static std::int32_t metadata(MeasurementStore& store, std::int32_t declaredBits);

    /** Row `row` (a bin) of "meanPower" into `out`: one mean power per channel. */
    static void meanPowerRow(const analysis::SourceForensics& forensics, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
