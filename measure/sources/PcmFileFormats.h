#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace orvello {

/**
    An uncompressed audio format that this program only reads. It answers the framework's
    writer questions once for the WAV and AIFF readers: it writes nothing.
*/
class PcmReadFormat : public juce::AudioFormat
{
public:
    /** A format called `name` for files ending in one of `extensions` (".wav .bwf"). */
    PcmReadFormat(const char* name, const char* extensions);

    /** The common rates; a file at any other rate reads as well. */
    juce::Array<int> getPossibleSampleRates() override;
    /** None: this format cannot write. */
    juce::Array<int> getPossibleBitDepths() override;
    /** True. */
    bool canDoStereo() override;
    /** True. */
    bool canDoMono() override;
    /** False. */
    bool isCompressed() override;
    /** Always null: this format cannot write. */
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
};

/**
    Reads WAV files (RIFF and RF64) under the framework's format name "WAV file": integer
    samples of 8 to 32 bits, 32- and 64-bit floats, and the channel mask of an extensible
    header. A RIFF or data size of 0xFFFFFFFF (what an encoder writing to a pipe leaves)
    means "to the end of the file"; a file without a data chunk is not audio.
*/
class WavFileFormat : public PcmReadFormat
{
public:
    /** The format named "WAV file" for files ending in ".wav" or ".bwf". */
    WavFileFormat();

    /**
        A reader for the WAV file in `sourceStream`, or null when it holds none this program
        reads. The reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

/**
    Reads AIFF and AIFF-C files under the framework's format name "AIFF file": integer
    samples of 8 to 32 bits in either byte order ("NONE", "twos", "sowt") and 32- and
    64-bit floats ("fl32", "fl64"). The frame count of the header is read as the unsigned
    number it is.
*/
class AiffFileFormat : public PcmReadFormat
{
public:
    /** The format named "AIFF file" for files ending in ".aiff", ".aif" or ".aifc". */
    AiffFileFormat();

    /**
        A reader for the AIFF file in `sourceStream`, or null when it holds none this program
        reads. The reader owns the stream; when opening fails the stream is deleted if
        `deleteStreamIfOpeningFails` is set.
    */
    juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace orvello
