#pragma once

#include "measure/sources/CompressedReadFormat.h"

namespace orvello {

/**
    Reads FLAC files (".flac") through libFLAC under the framework's format name "FLAC file".

    It stands in for the framework's own FLAC reader, which answers a damaged or truncated
    stream with silence and trusts the stream header's channel count over the frames (a
    damaged header could make it read past the decoder's buffers). This one checks every
    frame against the header and fails the read on any decoder error or early end.
*/
class FlacAudioFormat : public CompressedReadFormat
{
public:
    /** The format named "FLAC file" for files ending in ".flac". */
    FlacAudioFormat();

    /** The rates FLAC streams commonly carry. */
    juce::Array<int> getPossibleSampleRates() override;

    /**
        A reader for the FLAC stream in `sourceStream`, or null when it holds none. The
        reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace orvello
