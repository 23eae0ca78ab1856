#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace korvane::analysis {

/** A stored band crest result read back: the grid it was measured on, its counters and its two
    tables, which point into the measurement result they were read from. */
struct BandCrestResult
{
    /** The source's rate in Hz; 0 when unknown. */
    double sampleRate = 0.0;
    /** The three band edges in Hz. */
    std::array<double, 3> bandEdgeHz{120.0, 2000.0, 6000.0};
    /** The hop length the result was configured with. */
    double configuredHopMs = 100.0;
    /** Hops per block, 1..64. */
    std::int32_t blockHops = 4;
    /** The programme floor the result was configured with, dB. */
    double configuredProgrammeFloorDb = -70.0;
    /** The band-share floor, dB. */
    double bandShareFloorDb = -40.0;
    /** Frames per row of the "blocks" table. */
    std::int64_t hopFrames = 0;
    /** Input frames the result took in. */
    std::int64_t frames = 0;
    /** Hop records that did not fit. */
    std::uint64_t droppedHops = 0;
    /** Non-finite input samples seen. */
    std::uint64_t nonFiniteSamples = 0;
    /** 0..2; 1 unless the result says otherwise. */
    std::int32_t invalidReason = 1;
    /** The programme's mean square in dB. */
    double programmeMeanSquareDb = -200.0;
    /** The activity floor in dB. */
    double activityFloorDb = -70.0;
    /** The "blocks" table: rows of 10 values; null when there is none. */
    const double* blocks = nullptr;
    /** Values of blocks. */
    std::uint64_t blockCount = 0;
    /** The "active" table: rows of 5 values; null when there is none. */
    const double* active = nullptr;
    /** Values of active. */
    std::uint64_t activeCount = 0;
};

} // namespace korvane::analysis
