#pragma once

// The load command of a generated stereo source as the benches feed it to a session: two planar
// channels held by the bench, announced as a 24-bit file at its own rate.

#include "core/session/records/Command.h"

#include <cstdint>

namespace bench {

inline korvane::session::command::Load stereoLoad(const float* const* channels, std::uint64_t frames, std::uint32_t rate,
                                                  const char* name)
{
    korvane::session::command::Load l;
    l.pcm.channels = channels;
    l.pcm.channelCount = 2;
    l.pcm.frames = frames;
    l.pcm.sampleRate = rate;
    l.name = name;
    l.fileRate = rate;
    l.fromFile = 1;
    l.bitDepth = 24;
    return l;
}

} // namespace bench
