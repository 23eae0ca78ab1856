/*
 * Sizes one float block for planar audio and points the channels into it. A block that is already
 * large enough is kept, and samples are not cleared in either case.
 */
#include "core/mastering/chain/PlanarBuffer.h"

#include <new>

namespace korvane::mastering {

bool PlanarBuffer::reserve(std::int32_t channelCount, std::int64_t frameCount)
{
    ready = false;
    // The bound keeps the product below at 2^58 or less, so it cannot wrap.
    if (channelCount < 1 || channelCount > kMostChannels || frameCount <= 0
        || static_cast<std::uint64_t>(frameCount) > (std::uint64_t{1} << 58) / static_cast<std::uint64_t>(channelCount))
        return false;
    const std::uint64_t samples = static_cast<std::uint64_t>(channelCount) * static_cast<std::uint64_t>(frameCount);
    // The old block goes first, and its pointers with it, so a failed allocation leaves nothing
    // dangling.
    if (capacity < samples) {
        data.reset();
        capacity = 0;
        channels.fill(nullptr);
        data.reset(new (std::nothrow) float[samples]);
        if (data == nullptr)
            return false;
        capacity = samples;
    }
    frames = frameCount;
    for (std::int32_t c = 0; c < kMostChannels; ++c)
        channels[static_cast<std::size_t>(c)] =
            c < channelCount ? data.get() + static_cast<std::uint64_t>(c) * static_cast<std::uint64_t>(frameCount)
                             : nullptr;
    ready = true;
    return true;
}

} // namespace korvane::mastering
