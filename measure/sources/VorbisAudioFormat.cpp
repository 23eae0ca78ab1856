#include "measure/sources/VorbisAudioFormat.h"

#include "measure/sources/ChannelWeights.h"
#include "measure/sources/OggPages.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

namespace orvello {

namespace {

const char* const vorbisFormatName = "Ogg-Vorbis file";

size_t readStream(void* ptr, size_t size, size_t count, void* stream)
{
    const auto bytes = static_cast<int>(std::min<size_t>(size * count, 1 << 30));
    const int got = static_cast<juce::InputStream*>(stream)->read(ptr, bytes);
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int seekStream(void* stream, ogg_int64_t offset, int whence)
{
    return CompressedReadFormat::seek(*static_cast<juce::InputStream*>(stream), offset, whence);
}

int closeStream(void*)
{
    return 0; // the reader owns and deletes the stream
}

long tellStream(void* stream)
{
    return static_cast<long>(static_cast<juce::InputStream*>(stream)->getPosition());
}

/** Decodes one Vorbis stream; a hole, a bad link or a change of layout fails the read. */
class VorbisReader : public juce::AudioFormatReader, public detail::WeighedChannels
{
public:
    /** Opens the stream; opened() tells whether it holds Vorbis. */
    explicit VorbisReader(juce::InputStream* in) : juce::AudioFormatReader(in, vorbisFormatName)
    {
        const bool whole = detail::OggPages::endsWithLastPage(*in);
        const ov_callbacks callbacks {readStream, seekStream, closeStream, tellStream};
        // The decoder state points into itself, so it is opened where it lives.
        if (ov_open_callbacks(in, &file, nullptr, 0, callbacks) != 0)
            return;
        isOpen = true;
        const vorbis_info* info = ov_info(&file, -1);
        if (info == nullptr)
            return;
        sampleRate = static_cast<double>(info->rate);
        numChannels = static_cast<unsigned int>(info->channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        const auto total = ov_pcm_total(&file, -1);
        // A stream cut short announces one frame more than its pages hold, so that reading it
        // fails where its data ends instead of passing for a shorter programme.
        lengthInSamples = (total > 0 ? total : 0) + (whole ? 0 : 1);
    }

    ~VorbisReader() override
    {
        if (isOpen)
            ov_clear(&file);
    }

    bool opened() const noexcept
    {
        return isOpen && sampleRate > 0.0 && numChannels > 0;
    }

    /** Six Vorbis channels are 5.1 in the Vorbis order. */
    std::vector<double> loudnessWeights() const override
    {
        return detail::weightsInVorbisOrder(static_cast<int>(numChannels));
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        if (startSampleInFile != position)
        {
            if (ov_pcm_seek(&file, startSampleInFile) != 0)
                return false;
            position = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        while (numSamples > 0)
        {
            float** decoded = nullptr;
            int link = 0;
            const long got = ov_read_float(&file, &decoded, numSamples, &link);
            if (got <= 0)
                return false; // a hole, a bad link, or data that ended before the announced length
            const vorbis_info* info = ov_info(&file, link);
            if (info == nullptr || info->channels != channels || static_cast<double>(info->rate) != sampleRate)
                return false;
            const int n = static_cast<int>(got);
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destSamples[c] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
                if (c < channels)
                    std::copy_n(decoded[c], n, dest);
                else
                    std::fill(dest, dest + n, 0.0f);
            }
            startOffsetInDestBuffer += n;
            numSamples -= n;
            position += n;
        }
        return true;
    }

private:
    OggVorbis_File file {};
    bool isOpen = false;
    juce::int64 position = 0;
};

} // namespace

VorbisAudioFormat::VorbisAudioFormat() : CompressedReadFormat(vorbisFormatName, ".ogg")
{
}

juce::Array<int> VorbisAudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

juce::AudioFormatReader* VorbisAudioFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    return openedOrNull(std::make_unique<VorbisReader>(sourceStream), deleteStreamIfOpeningFails);
}

} // namespace orvello
