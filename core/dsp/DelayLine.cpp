/*
 * Silences delay lines and sizes whole banks of them, leaving each line zeroed with its write
 * position at 0.
 */
#include "core/dsp/DelayLine.h"

#include <algorithm>
#include <cstddef>

namespace korvane::dsp {

void DelayLine::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    position = 0;
}

void resizeDelayLines(std::vector<DelayLine>& lines, std::int32_t count, std::int32_t capacity)
{
    const std::int32_t cap = std::max(0, capacity);
    lines.resize(static_cast<std::size_t>(std::max(0, count)));
    lines.shrink_to_fit();
    for (auto& line : lines)
    {
        // One slot more than cap, so a delay of cap still finds its sample.
        line.buffer.assign(static_cast<std::size_t>(cap) + 1, 0.0f);
        line.buffer.shrink_to_fit();
        line.capacity = cap;
        line.delay = 0;
        line.position = 0;
    }
}

} // namespace korvane::dsp
