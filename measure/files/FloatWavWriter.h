#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace orvello::vantrel::files {

/** A writer of 32-bit float WAV data as the format asks for non-PCM samples: an 18-byte fmt chunk
    (format tag 3, cbSize 0), a fact chunk holding the frame count, then the data chunk. The header
    is written first with the frames announced and rewritten with the frames written when the
    writer closes, so the stream must be able to seek back to its start. Only for data of less
    than 4 GiB (`fits`); larger masters take the RF64 form of the format's own writer. */
class FloatWavWriter : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of `stream` (as any writer does) and writes the header for `frames`
        frames of `channels` channels. */
    FloatWavWriter(juce::OutputStream* stream, double sampleRate, unsigned int channels, std::int64_t frames);
    ~FloatWavWriter() override;

    /** Whether `frames` frames of `channels` channels fit a RIFF file. */
    static bool fits(unsigned int channels, std::int64_t frames);

    /** The samples are floats handed as integer pointers, as for every floating-point writer. */
    bool write(const int** samplesToWrite, int numSamples) override;

    /** The header bytes for `frames` frames: 58 bytes. */
    static juce::MemoryBlock header(double sampleRate, unsigned int channels, std::int64_t frames);

private:
    std::int64_t written_ = 0;
    bool ok_ = true;
    juce::HeapBlock<std::uint32_t> interleaved_;
    int capacity_ = 0;
};

} // namespace orvello::vantrel::files
