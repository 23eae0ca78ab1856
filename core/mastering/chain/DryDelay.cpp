/*
 * Delays a stage's unprocessed input so that it lines up with the stage's own delayed output.
 * After prepare has set the sizes, process writes each block into per-channel rings and leaves the
 * delayed block in output, where channel finds it. One write position serves all the rings and
 * carries the history from block to block.
 */
#include "core/mastering/chain/DryDelay.h"

#include <algorithm>
#include <cstddef>

namespace korvane::mastering {

void DryDelay::prepare(std::int32_t channels, std::int32_t latency, std::int32_t internalBlock)
{
    ringChannels = std::max(1, channels);
    ringLength = std::max(latency, 0) + 2;
    stride = std::max(1, internalBlock);
    ring.assign(static_cast<std::size_t>(ringChannels) * static_cast<std::size_t>(ringLength), 0.0f);
    output.assign(static_cast<std::size_t>(ringChannels) * static_cast<std::size_t>(stride), 0.0f);
    writePosition = 0;
}

void DryDelay::clear()
{
    std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(output.begin(), output.end(), 0.0f);
    writePosition = 0;
}

void DryDelay::process(const float* const* channels, std::int32_t channelCount, std::int32_t frames,
                       std::int32_t delay)
{
    const std::int32_t L = ringLength;
    const std::int32_t d = std::clamp(delay, 0, L - 1);
    const std::int32_t count = std::min(ringChannels, channelCount);
    const std::int32_t n = std::min(stride, frames);
    for (std::int32_t c = 0; c < count; ++c)
    {
        float* r = ring.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(L);
        float* out = output.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(stride);
        std::int32_t w = writePosition;
        for (std::int32_t i = 0; i < n; ++i)
        {
            // The write comes before the read, so a delay of 0 returns the current sample.
            r[w] = channels[c][i];
            // With a ring of 5, w = 1 and d = 3 give -2, which wraps to slot 3.
            std::int32_t read = w - d;
            if (read < 0)
                read += L;
            out[i] = r[read];
            if (++w == L)
                w = 0;
        }
    }
    if (L > 0)
        writePosition = static_cast<std::int32_t>((static_cast<std::int64_t>(writePosition) + frames) % L);
}

} // namespace korvane::mastering
