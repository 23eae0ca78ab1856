#pragma once

#include "measure/sources/CompressedReadFormat.h"

namespace orvello {

/**
    Reads Ogg Opus files (".opus") through libopusfile; the framework has no reader of
    its own for them. Samples are decoded as floats at 48 kHz, the rate of every Opus
    stream, with the stream's pre-skip and output gain applied. It cannot write.
*/
class OpusAudioFormat : public CompressedReadFormat
{
public:
    /** The format named "Opus file" for files ending in ".opus". */
    OpusAudioFormat();

    /** 48000, the only rate Opus decodes at. */
    juce::Array<int> getPossibleSampleRates() override;

    /**
        A reader for the Opus stream in `sourceStream`, or null when it holds none. The
        reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace orvello
