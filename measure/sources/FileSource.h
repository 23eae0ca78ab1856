#pragma once

#include "measure/sources/AudioSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace orvello {

namespace detail {
class WatchedInputStream;
}

/**
    An audio source over a framework reader. It never reads past the length that the
    reader announced.
*/
class FileSource : public AudioSource
{
public:
    /** Takes `reader` over. */
    explicit FileSource(std::unique_ptr<juce::AudioFormatReader> reader);

    /**
        Takes `reader` over and watches `stream`, the reader's own input stream (owned by
        the reader), so that a read whose data ran out fails instead of answering silence.
    */
    FileSource(std::unique_ptr<juce::AudioFormatReader> reader, const detail::WatchedInputStream* stream);

    /** The reader's sample rate, channel count and length in samples, with the channel
        weights of a layout its file states. */
    SourceFormat format() const override;

    /** Reads the next frames of all channels; -1 when the reader fails or its data ran out. */
    int read(float* const* channels, int frames) override;

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    const detail::WatchedInputStream* watched = nullptr;
    std::int64_t position = 0;
};

} // namespace orvello
