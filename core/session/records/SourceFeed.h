#pragma once

#include <cstdint>

namespace korvane::session {

/** A source that its owner hands to a session frames at a time, so that the session measures it
    without holding its samples. */
class SourceFeed
{
public:
    virtual ~SourceFeed() = default;

    /** Writes frames `from` to `from + frames` of every channel to `into`, one array per
        channel with room for `frames`. `reader` names one of the session's passes over the
        source: each asks for its frames in rising order and may start again from frame 0.
        False when the frames cannot be had. */
    virtual bool read(std::uint32_t reader, std::uint64_t from, std::uint64_t frames, float* const* into) = 0;
};

} // namespace korvane::session
