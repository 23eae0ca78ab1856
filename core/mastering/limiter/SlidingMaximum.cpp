/*
 * Maintains the two tables that push in the header compares. prepare and clear leave an empty
 * window, and closeBlock, reached once per blockLength pushes, turns the finished block into
 * suffix maxima for the next one.
 */
#include "core/mastering/limiter/SlidingMaximum.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace korvane::mastering {

void SlidingMaximum::prepare(std::int32_t capacity_, std::int32_t length_)
{
    capacity = std::max(1, capacity_);
    length = length_;
    block.assign(static_cast<std::size_t>(capacity), 0.0f);
    suffix.assign(static_cast<std::size_t>(capacity) + 1, 0.0f);
    clear();
}

void SlidingMaximum::clear()
{
    blockLength = std::clamp(length, 1, capacity);
    // -infinity never exceeds a pushed value, so slots nothing was pushed for cannot win.
    std::fill(suffix.begin(), suffix.end(), -std::numeric_limits<float>::infinity());
    position = 0;
    prefix = -std::numeric_limits<float>::infinity();
}

void SlidingMaximum::closeBlock()
{
    // Walking from the newest value back, a later value is kept on a tie.
    const auto n = static_cast<std::size_t>(blockLength);
    float running = block[n - 1];
    suffix[n - 1] = running;
    for (std::size_t i = n - 1; i-- > 0;)
    {
        if (block[i] > running)
            running = block[i];
        suffix[i] = running;
    }
    // Read by a block's last push, whose window lies wholly in that block.
    suffix[n] = -std::numeric_limits<float>::infinity();
    position = 0;
    prefix = -std::numeric_limits<float>::infinity();
}

} // namespace korvane::mastering
