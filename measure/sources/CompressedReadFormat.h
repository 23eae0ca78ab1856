#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace orvello {

/**
    A compressed audio format that this program only reads, through a C decoder library
    that pulls its data from a juce::InputStream. It answers the framework's writer
    questions once for all such formats: it writes nothing.
*/
class CompressedReadFormat : public juce::AudioFormat
{
public:
    /** A format called `name` for files ending in `extension` (".opus"). */
    CompressedReadFormat(const char* name, const char* extension);

    /** None: this format cannot write. */
    juce::Array<int> getPossibleBitDepths() override;
    /** True: stereo streams can be read. */
    bool canDoStereo() override;
    /** True: mono streams can be read. */
    bool canDoMono() override;
    /** True: the format is compressed. */
    bool isCompressed() override;

    /** Null: this format cannot write. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                             unsigned int numberOfChannels, int bitsPerSample,
                                             const juce::StringPairArray& metadataValues,
                                             int qualityOptionIndex) override;

    using juce::AudioFormat::createWriterFor;

    /**
        Moves `stream` as the C library's seek callbacks ask: `offset` from the start
        (SEEK_SET), the current position (SEEK_CUR) or the end (SEEK_END). Answers 0 on
        success and -1 otherwise, as those callbacks do.
    */
    static int seek(juce::InputStream& stream, std::int64_t offset, int whence);
};

} // namespace orvello
