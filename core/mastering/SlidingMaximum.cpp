/*
 * Sizes and empties the ring of the sliding maximum; prepare has to run before the first push,
 * which indexes the slots without a bounds check.
 */
#include "core/mastering/SlidingMaximum.h"

#include <algorithm>

namespace korvane::mastering {

void SlidingMaximum::prepare(std::int32_t capacity_, std::int32_t length_)
{
    capacity = std::max(1, capacity_);
    length = length_;
    values.assign(static_cast<std::size_t>(capacity), 0.0f);
    indices.assign(static_cast<std::size_t>(capacity), 0);
    clear();
}

void SlidingMaximum::clear()
{
    // Old slot values may stay, because with size 0 a push writes a slot before reading any.
    head = 0;
    tail = 0;
    size = 0;
    nextIndex = 0;
}

} // namespace korvane::mastering
