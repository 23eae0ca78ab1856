#pragma once

#include <cstdint>

namespace korvane::dsp {

/** True when planar input of `channelCount` channels can be read: no channels at all, or an
    array whose every channel pointer is set. The meters refuse a block otherwise. */
inline bool channelsPresent(const float* const* in, std::int32_t channelCount)
{
    if (channelCount <= 0)
        return true;
    if (in == nullptr)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (in[c] == nullptr)
            return false;
    return true;
}

} // namespace korvane::dsp
