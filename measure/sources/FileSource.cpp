/*
 * Presents a random-access framework reader as a sequential source, by keeping the position of the
 * next frame and advancing it only after a read that succeeded.
 */
#include "measure/sources/FileSource.h"

#include "measure/sources/ChannelWeights.h"
#include "measure/sources/WatchedInputStream.h"

#include <algorithm>

namespace orvello {

FileSource::FileSource(std::unique_ptr<juce::AudioFormatReader> r) : reader(std::move(r))
{
}

FileSource::FileSource(std::unique_ptr<juce::AudioFormatReader> r, const detail::WatchedInputStream* stream)
    : reader(std::move(r)), watched(stream)
{
}

SourceFormat FileSource::format() const
{
    SourceFormat f {reader->sampleRate, static_cast<int>(reader->numChannels), reader->lengthInSamples, {}};
    if (const auto* stated = dynamic_cast<const detail::WeighedChannels*>(reader.get()))
        f.weights = stated->loudnessWeights();
    return f;
}

int FileSource::read(float* const* channels, int frames)
{
    // Cuts the request to what the announced length leaves: 1000 frames at position 9500 of 10000
    // become 500. A remainder of zero or less counts as the end.
    const std::int64_t k = std::max<std::int64_t>(std::min<std::int64_t>(frames, reader->lengthInSamples - position), 0);
    if (k == 0)
        return 0;
    if (!reader->read(channels, static_cast<int>(reader->numChannels), position, static_cast<int>(k)))
        return -1;
    // Asked after the read, since the reader can report success although its stream ran dry.
    if (watched != nullptr && watched->starved())
        return -1;
    position += k;
    return static_cast<int>(k);
}

} // namespace orvello
