#pragma once

#include <cstdint>

namespace korvane::session {

/** Where the rows of a measurement array lie in the source, as the writer fills it. */
struct MeasurementGrid
{
    /** The source frame of the first row. */
    std::uint64_t firstFrame = 0;
    /** Source frames per row. */
    std::uint64_t framesPerRow = 0;
    /** Frames of the source. */
    std::uint64_t sourceFrames = 0;
    /** The source's sample rate in Hz. */
    std::int32_t sampleRate = 0;
};

} // namespace korvane::session
