#include "measure/sources/PcmChunkReader.h"

#include <bit>
#include <cstring>

namespace orvello::detail {

namespace {

/** The unsigned value of `count` bytes at `p` in the word's byte order. */
std::uint64_t wordAt(const unsigned char* p, int count, bool littleEndian) noexcept
{
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i)
        v |= static_cast<std::uint64_t>(p[littleEndian ? i : count - 1 - i]) << (8 * i);
    return v;
}

float sampleAt(const unsigned char* p, const PcmLayout& w) noexcept
{
    const std::uint64_t v = wordAt(p, w.bytes, w.littleEndian);
    if (w.floating)
    {
        if (w.bytes == 8)
            return static_cast<float>(std::bit_cast<double>(v));
        return std::bit_cast<float>(static_cast<std::uint32_t>(v));
    }
    if (w.bytes == 1 && w.unsignedBytes)
        return static_cast<float>(static_cast<int>(v) - 128) / 128.0f;
    const int bits = 8 * w.bytes;
    // Sign-extend the word from its top bit.
    const auto signedValue = static_cast<std::int64_t>(v << (64 - bits)) >> (64 - bits);
    return static_cast<float>(static_cast<double>(signedValue) / static_cast<double>(std::int64_t {1} << (bits - 1)));
}

} // namespace

bool PcmLayout::readable() const noexcept
{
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
    usesFloatingPointData = true;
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
    if (!input->setPosition(start + startSampleInFile * frameBytes))
        return false;
    constexpr int blockFrames = 4096;
    while (numSamples > 0)
    {
        const int n = std::min(numSamples, blockFrames);
        const auto wanted = static_cast<std::size_t>(n * frameBytes);
        bytes.resize(wanted);
        if (input->read(bytes.data(), static_cast<int>(wanted)) != static_cast<int>(wanted))
            return false;
        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destSamples[c] == nullptr)
                continue;
            auto* dest = reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
            if (c >= channels)
            {
                std::fill(dest, dest + n, 0.0f);
                continue;
            }
            const unsigned char* p = bytes.data() + static_cast<std::size_t>(c * word.bytes);
            for (int i = 0; i < n; ++i, p += frameBytes)
                dest[i] = sampleAt(p, word);
        }
        startOffsetInDestBuffer += n;
        numSamples -= n;
    }
    return true;
}

} // namespace orvello::detail
