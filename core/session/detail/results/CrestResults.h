#pragma once

#include "core/analysis/BandCrest.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/**
    The crest slot's result from a finished band crest analyser: its grid and counters as named
    numbers, and three arrays of one row per block of `blockHops` hops (a block starts at every
    hop): "blocks" (per band the peak and mean square, then the whole-signal peak and the plain
    mean square), "active" (the four bands and the block) and "oversampledMeanSquare".

    The scheduler writes the numbers and declares the arrays with `write`, fills the block rows
    with `blockRow`, then the programme numbers with `programme` and the activity rows with
    `activityRow`, a bounded number of rows a call.
*/
struct CrestResults
{
    /** Values of a "blocks" row and of an "active" row. */
    static constexpr std::uint32_t kBlockColumns = 10;
    static constexpr std::uint32_t kActiveColumns = 5;

    /** Blocks of the finished analyser: hops - blockHops + 1 when it is valid and has at least
        blockHops hops, else 0. */
    static std::uint64_t blockCount(const analysis::BandCrest& crest);

    /** The nineteen numbers, then the three arrays (rows reserved, not filled). */
    static void write(MeasurementStore& store, const analysis::BandCrest& crest, std::uint64_t frames,
                      std::uint32_t sampleRate);

    /** Block `j`'s ten "blocks" values and its whole-signal oversampled mean square. */
    static void blockRow(const analysis::BandCrest& crest, std::uint64_t j, double* block, double* meanSquare);

    /** Whether a block's plain mean square counts towards the programme level (finite and at
        least -70 dB). */
    static bool countsForProgramme(double plainMeanSquare);

    /** Appends "programmeMeanSquareDb" and "activityFloorDb" from the programme sum and its
        block count; answers the activity floor as a power. */
    static double programme(MeasurementStore& store, double programmeSum, std::uint64_t programmeBlocks);

    /** The five "active" values of a block from its "blocks" row and mean square. */
    static void activityRow(const analysis::BandCrest& crest, const double* block, double meanSquare,
                            double activityPower, double* out);

    /** Why the result is withheld: tooShort when the analyser is not valid or has fewer hops
        than a block, nonFinite for non-finite or overflowed samples; none when measured. */
    static MeasurementReason reasonOf(const analysis::BandCrest& crest);
};

} // namespace korvane::session::detail
