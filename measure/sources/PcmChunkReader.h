#pragma once

#include "measure/sources/ChannelWeights.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <vector>

namespace orvello::detail {

/** How the samples of an uncompressed audio chunk are stored. */
struct PcmLayout
{
    /** Bytes of one sample: 1, 2, 3 or 4 for integers, 4 or 8 for floats. */
    int bytes = 0;
    /** IEEE floating-point samples instead of two's-complement integers. */
    bool floating = false;
    /** Little-endian (WAV, AIFF-C "sowt") instead of big-endian. */
    bool littleEndian = true;
    /** One-byte samples are unsigned, offset by 128 (WAV). */
    bool unsignedBytes = false;

    /** True for a sample word the reader can convert. */
    bool readable() const noexcept;
};

/**
    Reads the interleaved samples of one uncompressed chunk (the "data" of a WAV file, the
    "SSND" of an AIFF file) as floats.

    A read that finds fewer bytes than the length promises fails: a truncated file is never
    read as if it ended in silence.
*/
class PcmChunkReader : public juce::AudioFormatReader, public WeighedChannels
{
public:
    /**
        A reader over `in` (which it owns) called `formatName`, for `frames` frames of
        `channelCount` channels at `rate` Hz, stored as `layout` from byte `dataStart` on;
        `weights` are the loudness weights of the layout the header states (empty for none).
    */
    PcmChunkReader(juce::InputStream* in, const juce::String& formatName, double rate, int channelCount,
                   std::int64_t frames, PcmLayout layout, std::int64_t dataStart, std::vector<double> weights = {});

    /** The weights given to the constructor. */
    std::vector<double> loudnessWeights() const override;

    /** The frames the stream holds from the chunk's start on, at most the announced length: fewer
        when the file is shorter than its header says. */
    std::int64_t framesHeld() const;

    /** Whether the file stores floating-point samples; the reader hands out floats either way. */
    bool storesFloats() const noexcept { return word.floating; }

    /** Converts frames of the chunk into float destinations; false on a short or failed read. */
    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    PcmLayout word;
    std::int64_t start;
    std::vector<unsigned char> bytes;
    std::vector<double> stated;
};

} // namespace orvello::detail
