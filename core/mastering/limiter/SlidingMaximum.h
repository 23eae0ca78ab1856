#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace korvane::mastering {

/** The maximum of the last `length` pushed values, in constant time and without data-dependent
    branches (van Herk and Gil-Werman): the stream is cut into blocks of `length` values; the
    window is a suffix of the previous block, whose suffix maxima are computed once when that
    block completes, and a prefix of the current one, whose running maximum is kept. Among equal
    values the newest is returned, so +0 and -0 come out as the newest of them. Values must not
    be NaN. */
struct SlidingMaximum
{
    /** Largest window the storage holds. */
    std::int32_t capacity = 0;
    /** How many of the most recent values the window covers, the new one included; set before
        `clear` (values below 1 count as 1, above capacity as capacity). */
    std::int32_t length = 0;
    /** The values of the current block. */
    std::vector<float> block;
    /** Suffix maxima of the previous block, one more slot holding -infinity. */
    std::vector<float> suffix;
    /** Block length in use, clamp(length, 1, capacity). */
    std::int32_t blockLength = 1;
    /** Values pushed into the current block. */
    std::int32_t position = 0;
    /** The maximum of the current block so far; -infinity while the block is empty, so that the
        first value of a block takes it without a test of the position. */
    float prefix = -std::numeric_limits<float>::infinity();

    /** Allocates storage for `capacity` values (at least 1), sets `length` and empties the
        window. */
    void prepare(std::int32_t capacity, std::int32_t length);

    /** Empties the window for the current `length`, without allocating. */
    void clear();

    /** Pushes x and returns the maximum of the window, x included. */
    float push(float x)
    {
        const auto at = static_cast<std::size_t>(position);
        block[at] = x;
        prefix = x >= prefix ? x : prefix;
        const float older = suffix[at + 1];
        const float result = prefix >= older ? prefix : older;
        if (++position == blockLength)
            closeBlock();
        return result;
    }

    /** Computes the completed block's suffix maxima and starts the next block. */
    void closeBlock();
};

} // namespace korvane::mastering
