#pragma once

#include <array>
#include <cstdint>

namespace korvane::mastering {

/** The clipper input's block peaks: 32 bins per octave from 2^-12 up to 16, each keeping how
    many blocks fell in it and the ratio of output peak to input peak (least and sum). */
struct ClipperLevelHistogram
{
    /** One bin's record. */
    struct Bin
    {
        /** Blocks counted; stops at its maximum. */
        std::uint32_t count = 0;
        /** The least output/input ratio seen. */
        float minRatio = 0.0f;
        /** The sum of the ratios. */
        double ratioSum = 0.0;
    };

    static constexpr std::int32_t binCount = 512;

    std::array<Bin, binCount> bins{};

    /** Zeroes every bin. */
    void clear() { bins.fill(Bin{}); }

    /** The bin of a level of at least 2^-12: its exponent and the top five bits of its
        mantissa; 16 and above go to the last bin. */
    static std::int32_t binOf(float level);

    /** The level at the centre of bin n. */
    static float centre(std::int32_t n);

    /** Counts one block with input peak `inPeak` and output peak `outPeak` in the bin of
        `inPeak`. */
    void add(float inPeak, float outPeak);
};

} // namespace korvane::mastering
