#pragma once

#include "core/analysis/LowEnd.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/detail/measurement/MeasurementStore.h"

#include <cstdint>

namespace korvane::session::detail {

/** The result of one finished low-end analyser (`lowEnd`, `lowEnd150` or `infraLow`): 55 named
    numbers, among them the lowest occupied note, and the arrays "blocks" (rows filled later with
    `blockRow`), "bands" and "sideHistogram" (both filled at once). */
struct LowEndResults
{
    /** The rules of the lowest-occupied reading, from the engine's `lowEnd` table. */
    struct Rules
    {
        /** The least duty of an occupied band. */
        double occupiedFromDuty = 0.10;
        /** The least mean margin above the duty threshold of a sure reading. */
        double occupiedMarginWhenOnDb = 2.0;
        /** The lowest band centre that can be the lowest occupied band. */
        double lowestNoteFromHz = 30.0;
        /** The least share of the note range in the frame energy of a sure reading, dB. */
        double noteRangeShareAtLeastDb = -140.0;
    };

    /** The lowest occupied band; index -1 when none qualified. */
    struct OccupiedBand
    {
        std::int32_t index = -1;
        std::int32_t note = 0;
        double centreHz = 0.0;
        std::int64_t onFrames = 0;
        double duty = 0.0;
        double onLevelDb = 0.0;
        double marginDb = 0.0;
    };

    /** The engine's rules of the lowest-occupied reading; a missing key is the no-return trap. */
    static Rules engineRules();

    /** The reason that a status of the analyser stands for; above 6 is the no-return trap. */
    static MeasurementReason reasonOfStatus(std::uint8_t status);

    /** The result's reason: none when the crossover findings are done, nonFinite when no sample
        was finite, noSignal otherwise. */
    static MeasurementReason reasonOf(const analysis::LowEnd& lowEnd);

    /** The first band from `lowestNoteFromHz` up that was on in at least `occupiedFromDuty` of
        the duty frames (any band that was ever on when that is 0 or less). */
    static OccupiedBand lowestOccupied(const analysis::LowEnd& lowEnd, double occupiedFromDuty,
                                       double lowestNoteFromHz);

    /** Appends the numbers and the three arrays of a finished analyser. */
    static void write(MeasurementStore& store, const analysis::LowEnd& lowEnd, const Rules& rules);

    /** Row `row` of "blocks" (8 values: start, frames, finite, holes, low mid, low side,
        complete, index) into `out`. */
    static void blockRow(const analysis::LowEnd& lowEnd, std::uint64_t row, double* out);
};

} // namespace korvane::session::detail
