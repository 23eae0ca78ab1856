#pragma once

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** A monotone sliding-maximum window over the last `length` pushed values, O(1) amortised per
    push: a ring of value and index slots holding a decreasing run, oldest at the head. */
struct SlidingMaximum
{
    /** Slots in the ring; at least `length`. */
    std::int32_t capacity = 0;
    /** How many of the most recent values the window covers, the new one included. */
    std::int32_t length = 0;
    /** Slot values. */
    std::vector<float> values;
    /** Slot push indices. */
    std::vector<std::int64_t> indices;
    /** Slot of the oldest kept entry (the maximum). */
    std::int32_t head = 0;
    /** Slot after the newest kept entry. */
    std::int32_t tail = 0;
    /** Kept entries. */
    std::int32_t size = 0;
    /** Index the next pushed value gets. */
    std::int64_t nextIndex = 0;

    /** Allocates `capacity` slots (at least 1) and empties the window. */
    void prepare(std::int32_t capacity, std::int32_t length);

    /** Empties the window without allocating. */
    void clear();

    /** Pushes x and returns the maximum of the window, x included. A newer value at least as
        large as older ones replaces them. */
    float push(float x)
    {
        const std::int64_t k = nextIndex;
        while (size > 0 && indices[static_cast<std::size_t>(head)] <= k - length)
        {
            head = head + 1 == capacity ? 0 : head + 1;
            --size;
        }
        while (size > 0)
        {
            const std::int32_t last = tail == 0 ? capacity - 1 : tail - 1;
            if (!(x >= values[static_cast<std::size_t>(last)]))
                break;
            tail = last;
            --size;
        }
        values[static_cast<std::size_t>(tail)] = x;
        indices[static_cast<std::size_t>(tail)] = k;
        tail = tail + 1 == capacity ? 0 : tail + 1;
        ++size;
        ++nextIndex;
        return values[static_cast<std::size_t>(head)];
    }
};

} // namespace korvane::mastering
