/*
 * Turns the interleaved words of one uncompressed chunk into floats, one channel at a time. The
 * constructor copies the header's figures into the framework's reader fields; a read then seeks to
 * its first frame, fetches whole frames in blocks and runs a converter, chosen once per call from
 * the word layout, over each requested channel. Callers check PcmLayout::readable() before
 * building a reader, because the choice of converter has no answer for an unknown width. Reads may
 * come in any order, but they share the stream's position and one byte buffer, so two must not
 * overlap.
 */
#include "measure/sources/PcmChunkReader.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvello::detail {

namespace {

/** The unsigned value of the `Bytes` bytes at `p` in the word's byte order. */
template <int Bytes, bool Little>
std::uint64_t wordOf(const unsigned char* p) noexcept
{
    std::uint64_t v = 0;
    // Builds the value from its least significant byte up: bytes 0x12 0x34 give 0x3412 when
    // little-endian and 0x1234 when big-endian.
    for (int i = 0; i < Bytes; ++i)
        v |= static_cast<std::uint64_t>(p[Little ? i : Bytes - 1 - i]) << (8 * i);
    return v;
}

/** Converts `n` samples of one channel, `stride` bytes apart from `p` on, to floats: integers
    sign-extended from their top bit over their full scale, unsigned bytes about 128, floats as
    they are (doubles rounded). The word's form is fixed at compile time, so that the loop over
    the samples holds no branch nor call. */
template <int Bytes, bool Little, bool Floating, bool UnsignedBytes>
void convertRun(const unsigned char* p, std::int64_t stride, float* dest, int n) noexcept
{
    for (int i = 0; i < n; ++i, p += stride)
    {
        const std::uint64_t v = wordOf<Bytes, Little>(p);
        if constexpr (Floating && Bytes == 8)
            dest[i] = static_cast<float>(std::bit_cast<double>(v));
        else if constexpr (Floating)
            dest[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v));
        else if constexpr (UnsignedBytes)
            dest[i] = static_cast<float>(static_cast<int>(v) - 128) / 128.0f;
        else
        {
            constexpr int bits = 8 * Bytes;
            // Moving the word's top bit to bit 63 and shifting back arithmetically copies the sign
            // downwards: the 24-bit word 0xFFFFFF becomes -1, not 16777215.
            const auto signedValue = static_cast<std::int64_t>(v << (64 - bits)) >> (64 - bits);
            // Full scale is 2^(bits - 1), so 16-bit -32768 gives exactly -1.0 and 32767 just under
            // 1.0. Dividing as doubles keeps 32-bit words exact until the one rounding to float.
            dest[i] = static_cast<float>(static_cast<double>(signedValue)
                                         / static_cast<double>(std::int64_t {1} << (bits - 1)));
        }
    }
}

using RunConverter = void (*)(const unsigned char*, std::int64_t, float*, int) noexcept;

// Any float width but 8 is taken as 4 bytes, and any integer width outside 1 to 3 as 4, so only a
// layout that passed readable() gets the right converter.
template <bool Little>
RunConverter converterInOrder(const PcmLayout& w) noexcept
{
    if (w.floating)
        return w.bytes == 8 ? &convertRun<8, Little, true, false> : &convertRun<4, Little, true, false>;
    switch (w.bytes)
    {
    case 1:
        return w.unsignedBytes ? &convertRun<1, Little, false, true> : &convertRun<1, Little, false, false>;
    case 2:
        return &convertRun<2, Little, false, false>;
    case 3:
        return &convertRun<3, Little, false, false>;
    default:
        return &convertRun<4, Little, false, false>;
    }
}

/** The run converter of a readable word. */
RunConverter converterOf(const PcmLayout& w) noexcept
{
    return w.littleEndian ? converterInOrder<true>(w) : converterInOrder<false>(w);
}

} // namespace

bool PcmLayout::readable() const noexcept
{
    // Must stay in step with the cases of converterInOrder. Refusing zero bytes also keeps the
    // frame size from being a zero divisor in the header parsers.
    return floating ? (bytes == 4 || bytes == 8) : (bytes >= 1 && bytes <= 4);
}

PcmChunkReader::PcmChunkReader(juce::InputStream* in, const juce::String& formatName, double rate, int channelCount,
                               std::int64_t frames, PcmLayout layout, std::int64_t dataStart, std::vector<double> weights)
    : juce::AudioFormatReader(in, formatName), word(layout), start(dataStart), stated(std::move(weights))
{
    sampleRate = rate;
    numChannels = static_cast<unsigned int>(channelCount);
    lengthInSamples = frames;
    bitsPerSample = static_cast<unsigned int>(8 * layout.bytes);
    // Describes the samples handed out, while bitsPerSample keeps the stored width: a 16-bit
    // integer file reports 16 bits and floating-point data.
    usesFloatingPointData = true;
}

std::int64_t PcmChunkReader::framesHeld() const
{
    const std::int64_t frameBytes = static_cast<std::int64_t>(word.bytes) * static_cast<std::int64_t>(numChannels);
    const std::int64_t total = input != nullptr ? input->getTotalLength() : -1;
    // Without a frame size or a known stream length there is nothing to measure, so the announced
    // length stands.
    if (frameBytes <= 0 || total < 0)
        return lengthInSamples;
    // With 4-byte frames from byte 44 on, a 444-byte file holds 100 frames even if 1000 are
    // announced. A chunk starting past the end gives 0.
    return std::clamp<std::int64_t>((total - start) / frameBytes, 0, lengthInSamples);
}

std::vector<double> PcmChunkReader::loudnessWeights() const
{
    return stated;
}

bool PcmChunkReader::readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;
    const int channels = static_cast<int>(numChannels);
    const std::int64_t frameBytes = static_cast<std::int64_t>(word.bytes) * channels;
    // The place is worked out afresh on each call: frame 100 of 24-bit stereo lies 600 bytes after
    // the chunk's start.
    if (!input->setPosition(start + startSampleInFile * frameBytes))
        return false;
    constexpr int blockFrames = 16384;
    const RunConverter convert = converterOf(word);
    while (numSamples > 0)
    {
        const int n = std::min(numSamples, blockFrames);
        const auto wanted = static_cast<std::size_t>(n * frameBytes);
        bytes.resize(wanted);
        // A short block fails the whole call, though blocks converted before it are already in the
        // destinations.
        if (input->read(bytes.data(), static_cast<int>(wanted)) != static_cast<int>(wanted))
            return false;
        for (int c = 0; c < numDestChannels; ++c)
        {
            // A null destination is a channel the caller does not want.
            if (destSamples[c] == nullptr)
                continue;
            // The framework passes int pointers even for float data; usesFloatingPointData tells
            // it what they hold.
            auto* dest = reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
            if (c >= channels)
            {
                // Destinations beyond the file's channels are silenced, so they keep no stale
                // samples.
                std::fill(dest, dest + n, 0.0f);
                continue;
            }
            convert(bytes.data() + static_cast<std::size_t>(c * word.bytes), frameBytes, dest, n);
        }
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }
    return true;
}

} // namespace orvello::detail
