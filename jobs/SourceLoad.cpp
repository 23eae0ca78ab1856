/*
 * Fills the core's load command from a decoded source: the constructor gathers one pointer per
 * channel, and both command forms hand out that same array, so no samples are copied here.
 */
#include "jobs/SourceLoad.h"

#include <cmath>

namespace orvello::vantrel {

SourceLoad::SourceLoad(const SourceAudio& source) : source_(source)
{
    channels_.reserve(source.channels.size());
    for (const auto& channel : source.channels)
        channels_.push_back(channel.data());
}

korvane::session::command::Load SourceLoad::command(std::uint64_t id) const
{
    const double rounded = std::round(source_.sampleRate);
    // The range test comes before the cast, since converting NaN or an out-of-range double is
    // undefined: 44100.4 gives 44100, while 0.3, NaN or 2^32 gives 0.
    const auto rate = rounded > 0 && rounded < 4294967296.0 ? static_cast<std::uint32_t>(rounded) : 0u;
    korvane::session::command::Load load;
    load.id = id;
    load.pcm.channels = channels_.data();
    load.pcm.channelCount = static_cast<std::uint32_t>(channels_.size());
    // The first channel's length stands for every channel.
    load.pcm.frames = source_.channels.empty() ? 0 : source_.channels.front().size();
    load.pcm.sampleRate = rate;
    load.name = source_.name;
    load.fileRate = rate;
    load.fromFile = 1;
    load.bitDepth = static_cast<std::uint8_t>(source_.bits & 0xff);
    return load;
}

korvane::session::command::Load SourceLoad::borrowing(std::uint64_t id) const
{
    korvane::session::command::Load load = command(id);
    load.borrow = 1;
    return load;
}

} // namespace orvello::vantrel
