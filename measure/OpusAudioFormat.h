#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvello {

/**
    Reads Ogg Opus files (".opus") through libopusfile; the framework has no reader of
    its own for them. Samples are decoded as floats at 48 kHz, the rate of every Opus
    stream, with the stream's pre-skip and output gain applied. It cannot write.
*/
class OpusAudioFormat : public juce::AudioFormat
{
public:
    /** The format named "Opus file" for files ending in ".opus". */
    OpusAudioFormat();

    /** 48000, the only rate Opus decodes at. */
    juce::Array<int> getPossibleSampleRates() override;
    /** None: this format cannot write. */
    juce::Array<int> getPossibleBitDepths() override;
    /** True: stereo streams can be read. */
    bool canDoStereo() override;
    /** True: mono streams can be read. */
    bool canDoMono() override;
    /** True: Opus is a lossy, compressed format. */
    bool isCompressed() override;

    /**
        A reader for the Opus stream in `sourceStream`, or null when it holds none. The
        reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Null: this format cannot write. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;
};

} // namespace orvello
