#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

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

    /**
        The reader when it opened (its opened() is true), else null. A reader that did not
        open deletes the stream it was lent only when `deleteStreamIfOpeningFails` is set.
    */
    template <typename Reader>
    static juce::AudioFormatReader* openedOrNull(std::unique_ptr<Reader> reader, bool deleteStreamIfOpeningFails)
    {
        if (reader->opened())
            return reader.release();
        if (!deleteStreamIfOpeningFails)
            reader->input = nullptr; // the reader would otherwise delete the stream it was lent
        return nullptr;
    }

    /**
        Copies `frames` frames of `channels` interleaved samples into the float destinations
        of a framework read, from `offset` on; destinations past the stream's channels get
        silence, null destinations are skipped.
    */
    static void spread(const float* interleaved, int channels, int frames, int* const* destSamples,
                       int numDestChannels, int offset);
};

} // namespace orvello
