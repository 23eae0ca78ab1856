#pragma once

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** A latency-matched copy of a stage's input, which replaces or cross-fades with the stage's
    output while the stage is bypassed or fading. */
struct DryDelay
{
    /** ringChannels rings of ringLength samples. */
    std::vector<float> ring;
    /** ringChannels blocks of stride samples: the delayed block. */
    std::vector<float> output;
    /** max(1, channels). */
    std::int32_t ringChannels = 1;
    /** max(latency, 0) + 2. */
    std::int32_t ringLength = 2;
    /** max(1, internal block). */
    std::int32_t stride = 1;
    /** Shared write position. */
    std::int32_t writePosition = 0;

    /** Sizes and zeroes the delay for a stage latency. */
    void prepare(std::int32_t channels, std::int32_t latency, std::int32_t internalBlock);

    /** Zeroes the samples and the write position. */
    void clear();

    /** Writes `frames` frames of the channels and reads them back `delay` samples later
        (clamped to 0..ringLength - 1) into `output`. */
    void process(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                 std::int32_t delay);

    /** The delayed samples of one channel. */
    const float* channel(std::int32_t c) const { return output.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(stride); }
};

} // namespace korvane::mastering
