#pragma once

#include "core/analysis/ForensicsParameters.h"

#include <cstdint>

namespace korvane::analysis {

/** The geometry of a source forensics analysis for a channel count and a rate, planned before
    anything is allocated. A refused plan has ok false and every field 0. */
struct ForensicsPlan
{
    bool ok = false;
    /** N = 2^fftOrder. */
    std::int64_t fftSize = 0;
    /** Frames between transforms. */
    std::int64_t hop = 0;
    /** N/2 + 1. */
    std::int64_t bins = 0;
    /** rate / N. */
    double binHz = 0.0;
    /** Bins gathered into one cell. */
    std::int64_t binsPerCell = 0;
    /** The width of a cell: binsPerCell x binHz. */
    double cellHz = 0.0;
    /** Whole cells of the bins. */
    std::int64_t cellCount = 0;
    std::int64_t plateauSpanCells = 0;
    std::int64_t floorSpanCells = 0;
    std::int64_t searchFromCell = 0;
    /** The fewest bins of an empty stretch, at least 2. */
    std::int64_t minEmptyBins = 0;
    std::int32_t exemptCells = 0;
    /** 10^(wallDropDb / 10). */
    double wallDropRatio = 0.0;
    std::int32_t distinctLimit = 0;
    /** The smallest power of two above 4/3 of distinctLimit. */
    std::int64_t hashSize = 0;
    /** 10^(-edgeDropDb / 10). */
    double edgeDropRatio = 0.0;
    /** 10^(floorToleranceDb / 10). */
    double floorToleranceRatio = 0.0;
    /** 10^(-emptyBelowDb / 10). */
    double emptyBelowRatio = 0.0;

    /** Plans `params` for `channels` (1..16) channels at `rate` (8,000..768,000 Hz); refused when
        a setting is outside its range, the hop exceeds the transform size or the cell tables would
        pass 67,108,864 entries. */
    static ForensicsPlan of(std::int32_t channels, const ForensicsParameters& params, double rate);
};

} // namespace korvane::analysis
