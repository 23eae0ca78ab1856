/*
 * Writes interleaved 32-bit float samples behind a WAV header of fixed size. The constructor
 * writes the header from the announced length, write() appends samples and counts frames, and the
 * destructor goes back to put the counted length in place. Once a stream write fails, write()
 * refuses all further samples and the header is left as it is.
 */
#include "measure/files/FloatWavWriter.h"

#include <cstring>

namespace orvello::vantrel::files {

namespace {

// 12 bytes of RIFF and WAVE, 26 of fmt, 12 of fact and 8 to open the data chunk. The RIFF size and
// fits() both depend on this sum, so it must follow any change to the chunks.
constexpr std::uint32_t kHeaderBytes = 58;
constexpr std::uint16_t kFormatFloat = 3;

void put(juce::MemoryOutputStream& out, const char* four) { out.write(four, 4); }

} // namespace

juce::MemoryBlock FloatWavWriter::header(double sampleRate, unsigned int channels, std::int64_t frames)
{
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const std::uint32_t align = channels * 4;
    // The product is cut to 32 bits, so it holds only for lengths that fits() accepts.
    const auto data = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frames) * align);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    put(out, "RIFF");
    // The RIFF size leaves out its own tag and size field: 48000 stereo frames are 384000 data
    // bytes, giving 384050.
    out.writeInt(static_cast<int>(kHeaderBytes - 8 + data));
    put(out, "WAVE");
    put(out, "fmt ");
    out.writeInt(18);
    out.writeShort(static_cast<short>(kFormatFloat));
    out.writeShort(static_cast<short>(channels));
    out.writeInt(static_cast<int>(rate));
    out.writeInt(static_cast<int>(rate * align));
    out.writeShort(static_cast<short>(align));
    out.writeShort(32);
    out.writeShort(0); // cbSize: no extension
    put(out, "fact");
    out.writeInt(4);
    out.writeInt(static_cast<int>(frames));
    put(out, "data");
    out.writeInt(static_cast<int>(data));
    // Flushing trims the block to the bytes written; without it getSize() could include spare
    // room.
    out.flush();
    return block;
}

bool FloatWavWriter::fits(unsigned int channels, std::int64_t frames)
{
    const std::uint64_t data = static_cast<std::uint64_t>(frames) * channels * 4;
    // The channel limit keeps the frame size within its 16-bit field: 16383 channels make 65532
    // bytes.
    return channels > 0 && channels <= 65535 / 4 && frames >= 0 && data <= 0xFFFFFFFFull - kHeaderBytes;
}

FloatWavWriter::FloatWavWriter(juce::OutputStream* stream, double sampleRate, unsigned int channels,
                               std::int64_t frames)
    : juce::AudioFormatWriter(stream, "WAV file", sampleRate, channels, 32)
{
    usesFloatingPointData = true;
    const juce::MemoryBlock h = header(sampleRate, channels, frames);
    ok_ = output->write(h.getData(), h.getSize());
}

FloatWavWriter::~FloatWavWriter()
{
    if (output != nullptr && ok_) {
        const juce::int64 end = output->getPosition();
        // The new header is as long as the first, so it replaces exactly those bytes and leaves
        // the samples untouched.
        const juce::MemoryBlock h = header(sampleRate, numChannels, written_);
        if (output->setPosition(0))
            output->write(h.getData(), h.getSize());
        output->setPosition(end);
        output->flush();
    }
}

bool FloatWavWriter::write(const int** samplesToWrite, int numSamples)
{
    if (!ok_ || numSamples < 0)
        return false;
    const auto channels = static_cast<int>(numChannels);
    // The buffer only grows, and its old contents may be lost because every value in use is filled
    // again below.
    if (numSamples * channels > capacity_) {
        capacity_ = numSamples * channels;
        interleaved_.malloc(static_cast<std::size_t>(capacity_));
    }
    for (int c = 0; c < channels; ++c) {
        const auto* from = reinterpret_cast<const float*>(samplesToWrite[c]);
        for (int i = 0; i < numSamples; ++i) {
            std::uint32_t bits = 0;
            // A null channel is written as silence, which keeps the interleaving intact.
            const float v = from != nullptr ? from[i] : 0.0f;
            std::memcpy(&bits, &v, sizeof bits);
            interleaved_[i * channels + c] = juce::ByteOrder::swapIfBigEndian(bits);
        }
    }
    ok_ = output->write(interleaved_.getData(), static_cast<std::size_t>(numSamples * channels) * sizeof(float));
    // Frames count only after a successful write, since the closing header is built from this
    // number.
    if (ok_)
        written_ += numSamples;
    return ok_;
}

} // namespace orvello::vantrel::files
