#pragma once

#include <cstdint>

namespace korvane::session {

/** Planar 32-bit float audio the caller owns: one array of frames per channel. */
struct Pcm
{
    /** The channel arrays; the caller keeps them alive while the command or query runs. */
    const float* const* channels = nullptr;
    std::uint32_t channelCount = 0;
    std::uint64_t frames = 0;
    /** Sample rate in Hz, an integer. */
    std::uint32_t sampleRate = 0;
};

} // namespace korvane::session
