#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace korvane::mastering {

/** An owned block of float samples laid out channel after channel, with up to 16 channel
    pointers into it. */
struct PlanarBuffer {
    static constexpr std::int32_t kMostChannels = 16;

    std::unique_ptr<float[]> data;
    /** Samples allocated. */
    std::uint64_t capacity = 0;
    std::array<float*, kMostChannels> channels{};
    std::int64_t frames = 0;
    bool ready = false;

    /** Makes room for `channelCount` × `frames` samples, reusing a large enough allocation, and
        points the channels at it. False, never throwing, for a bad shape or when the room cannot
        be had (capacity 0 then). */
    bool reserve(std::int32_t channelCount, std::int64_t frames);
};

} // namespace korvane::mastering
