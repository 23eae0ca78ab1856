#pragma once

#include <cstdint>
#include <memory>

namespace korvane::session {

/** Names the one pending master: the source and revision it was handed over at, its row and the
    job that made it. All zero means no master; a `job` of 0 never matches. */
struct MasterToken
{
    std::uint64_t source = 0;
    std::uint64_t revision = 0;
    std::uint32_t master = 0;
    std::uint32_t job = 0;

    friend bool operator==(const MasterToken&, const MasterToken&) = default;
};

/** A master's samples taken out of the session: planar, all frames of channel 0 first. */
struct MasterAudio
{
    std::shared_ptr<float[]> samples;
    std::uint64_t frames = 0;
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
};

} // namespace korvane::session
