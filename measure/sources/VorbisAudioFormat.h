#pragma once

#include "measure/sources/CompressedReadFormat.h"

namespace orvello {

/**
    Reads Ogg Vorbis files (".ogg") through libvorbisfile under the framework's format name
    "Ogg-Vorbis file".

    It stands in for the framework's own Ogg Vorbis reader, which answers a damaged page (a
    hole in the stream) with silence and reports success; this one fails the read instead,
    so a damaged file is never measured as quieter than it is. It cannot write.
*/
class VorbisAudioFormat : public CompressedReadFormat
{
public:
    /** The format named "Ogg-Vorbis file" for files ending in ".ogg". */
    VorbisAudioFormat();

    /** The rates Vorbis streams commonly carry. */
    juce::Array<int> getPossibleSampleRates() override;

    /**
        A reader for the Vorbis stream in `sourceStream`, or null when it holds none. The
        reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace orvello
