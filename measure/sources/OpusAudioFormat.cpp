#include "measure/sources/OpusAudioFormat.h"

#include "measure/sources/ChannelWeights.h"
#include "measure/sources/OggPages.h"

#include <opusfile.h>

#include <cstdio>
#include <vector>

namespace orvello {

namespace {

const char* const opusFormatName = "Opus file";

int readStream(void* stream, unsigned char* ptr, int nbytes)
{
    return static_cast<juce::InputStream*>(stream)->read(ptr, nbytes);
}

int seekStream(void* stream, opus_int64 offset, int whence)
{
    return CompressedReadFormat::seek(*static_cast<juce::InputStream*>(stream), offset, whence);
}

opus_int64 tellStream(void* stream)
{
    return static_cast<juce::InputStream*>(stream)->getPosition();
}

/** Decodes one Opus stream; every failure of the decoder is a failed read, never silence. */
class OpusReader : public juce::AudioFormatReader, public detail::WeighedChannels
{
public:
    /** A reader of `file`, which it frees; `whole` false for a stream cut short. */
    OpusReader(juce::InputStream* in, OggOpusFile* file, bool whole) : juce::AudioFormatReader(in, opusFormatName), opus(file)
    {
        sampleRate = 48000.0;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = static_cast<unsigned int>(op_channel_count(opus, -1));
        const auto total = op_pcm_total(opus, -1);
        // A stream cut short announces one frame more than its pages hold, so that reading it
        // fails where its data ends instead of passing for a shorter programme.
        lengthInSamples = (total > 0 ? total : 0) + (whole ? 0 : 1);
    }

    ~OpusReader() override
    {
        op_free(opus);
    }

    /** Six channels of mapping family 1 are 5.1, decoded in the Vorbis order. */
    std::vector<double> loudnessWeights() const override
    {
        const OpusHead* head = op_head(opus, -1);
        if (head == nullptr || head->mapping_family != 1)
            return {};
        return detail::weightsInVorbisOrder(static_cast<int>(numChannels));
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        if (startSampleInFile != position)
        {
            if (op_pcm_seek(opus, startSampleInFile) != 0)
                return false;
            position = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        while (numSamples > 0)
        {
            // 120 ms is the longest Opus packet; asking for less than one packet is allowed.
            const int wanted = std::min(numSamples, 5760);
            interleaved.resize(static_cast<std::size_t>(wanted * channels));
            int link = 0;
            const int got = op_read_float(opus, interleaved.data(), wanted * channels, &link);
            if (got <= 0 || op_channel_count(opus, link) != channels)
                return false; // a hole, a decoder error, a link of another layout or data that ended early
            CompressedReadFormat::spread(interleaved.data(), channels, got, destSamples, numDestChannels,
                                         startOffsetInDestBuffer);
            startOffsetInDestBuffer += got;
            numSamples -= got;
            position += got;
        }
        return true;
    }

private:
    OggOpusFile* opus;
    juce::int64 position = 0;
    std::vector<float> interleaved;
};

} // namespace

OpusAudioFormat::OpusAudioFormat() : CompressedReadFormat(opusFormatName, ".opus")
{
}

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()
{
    return {48000};
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    const bool whole = detail::OggPages::endsWithLastPage(*sourceStream);
    const OpusFileCallbacks callbacks {readStream, seekStream, tellStream, nullptr};
    int error = 0;
    if (auto* file = op_open_callbacks(sourceStream, &callbacks, nullptr, 0, &error))
        return new OpusReader(sourceStream, file, whole);
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

} // namespace orvello
