#pragma once

#include <cstdint>

namespace korvane::mastering {

/** The dither stage's settings. */
struct DitherParams
{
    /** Word length of the output. */
    std::int32_t bits = 24;
    /** Noise shaping: 0 none, 1 weighted, 2 psycho. */
    std::int32_t shaping = 1;
    /** Seed of every channel's generator (the engine configuration's dither seed). */
    std::uint64_t seed = 0x853C49E6748FEA9Bull;
    /** Stop dithering after a run of digital silence. */
    bool autoBlank = true;
    /** Zero samples in a row after which the output is exact silence. */
    std::int32_t autoBlankSamples = 4096;
};

} // namespace korvane::mastering
