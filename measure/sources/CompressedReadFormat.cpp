/*
 * Gives read-only formats their shared parts: fixed answers to the framework's capability
 * questions, a seek that follows C callback conventions, and the split of interleaved decoder
 * output into separate channels.
 */
#include "measure/sources/CompressedReadFormat.h"

#include <algorithm>
#include <cstdio>

namespace orvello {

CompressedReadFormat::CompressedReadFormat(const char* name, const char* extension)
    : juce::AudioFormat(name, extension)
{
}

juce::Array<int> CompressedReadFormat::getPossibleBitDepths()
{
    return {};
}

bool CompressedReadFormat::canDoStereo()
{
    return true;
}

bool CompressedReadFormat::canDoMono()
{
    return true;
}

bool CompressedReadFormat::isCompressed()
{
    return true;
}

juce::AudioFormatWriter* CompressedReadFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                               const juce::StringPairArray&, int)
{
    return nullptr;
}

int CompressedReadFormat::seek(juce::InputStream& stream, std::int64_t offset, int whence)
{
    std::int64_t target = offset;
    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
        target += stream.getTotalLength();
    else if (whence != SEEK_SET)
        return -1;
    // Refused before the stream is touched, so its position stays put: offset -10 with SEEK_CUR at
    // position 4 gives -6 and answers -1.
    if (target < 0)
        return -1;
    return stream.setPosition(target) ? 0 : -1;
}

void CompressedReadFormat::spread(const float* interleaved, int channels, int frames, int* const* destSamples,
                                  int numDestChannels, int offset)
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destSamples[c] == nullptr)
            continue;
        // The framework types destinations as int pointers even when they carry floats; the offset
        // counts samples, not bytes.
        auto* dest = reinterpret_cast<float*>(destSamples[c]) + offset;
        // Sample i of channel c sits at i * channels + c: in stereo, frame 3 of the second channel
        // is element 7.
        if (c < channels)
            for (int i = 0; i < frames; ++i)
                dest[i] = interleaved[static_cast<std::size_t>(i * channels + c)];
        else
            std::fill(dest, dest + frames, 0.0f);
    }
}

} // namespace orvello
