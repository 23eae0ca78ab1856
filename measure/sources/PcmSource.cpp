/*
 * Serves planar samples held in memory block by block: each read copies from a kept frame position
 * and moves it on, so successive calls walk the arrays once.
 */
#include "measure/sources/PcmSource.h"

#include <algorithm>
#include <cstring>

namespace orvello {

PcmSource::PcmSource(double rate, std::vector<const float*> channels, std::int64_t frames)
    : sampleRate(rate), channelData(std::move(channels)), frameCount(std::max<std::int64_t>(frames, 0))
{
}

SourceFormat PcmSource::format() const
{
    return {sampleRate, static_cast<int>(channelData.size()), frameCount};
}

int PcmSource::read(float* const* channels, int frames)
{
    // With 1000 frames, position 900 and 256 asked, k is 100; the next read returns 0.
    const std::int64_t k = std::max<std::int64_t>(
        std::min<std::int64_t>(std::max(frames, 0), frameCount - position), 0);
    if (k == 0)
        return 0;
    for (std::size_t c = 0; c < channelData.size(); ++c)
        std::memcpy(channels[c], channelData[c] + position, static_cast<std::size_t>(k) * sizeof(float));
    position += k;
    return static_cast<int>(k);
}

} // namespace orvello
