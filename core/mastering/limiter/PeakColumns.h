#pragma once

#include <cstdint>

namespace korvane::mastering {

/** A caller's running maximum of the limiter's peak trace over fixed columns. The caller owns
    the column data and the scratch. */
struct PeakColumns
{
    /** columnCount values. */
    float* columnData = nullptr;
    /** Columns available. */
    std::uint64_t columnCount = 0;
    /** Oversampled frames per column. */
    std::uint64_t framesPerColumn = 0;
    /** Room for internalBlock x limiter oversampling floats, used when the probe has no peak
        trace. */
    float* scratch = nullptr;
    /** The column being filled. */
    std::uint64_t currentColumn = 0;
    /** Frames already in it. */
    std::uint64_t framesInColumn = 0;
};

} // namespace korvane::mastering
