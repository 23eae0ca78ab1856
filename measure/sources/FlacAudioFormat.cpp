/*
 * Decodes FLAC through libFLAC's callback interface and serves the framework's reads from a
 * reservoir that holds one decoded frame. readSamples drives the decoder; the decoder calls back
 * for bytes, and writeCallback refills the reservoir. The constructor reads the metadata first,
 * and decodes the whole stream once more when the header gives no length. Errors reach the reader
 * through the damaged flag, which is checked after each decoder step.
 */
#include "measure/sources/FlacAudioFormat.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace orvello {

namespace {

const char* const flacFormatName = "FLAC file";

/** Decodes one FLAC stream frame by frame into a reservoir of float samples. */
class FlacReader : public juce::AudioFormatReader
{
public:
    /** Reads the stream's metadata; opened() tells whether it holds a usable FLAC stream. */
    explicit FlacReader(juce::InputStream* in) : juce::AudioFormatReader(in, flacFormatName)
    {
        // Tells the framework that the int destinations of readSamples receive floats, so it must
        // not treat them as integers.
        usesFloatingPointData = true;
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return;
        if (FLAC__stream_decoder_init_stream(decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                             eofCallback, writeCallback, metadataCallback, errorCallback, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return;
        initialised = true;
        // This call runs metadataCallback, which fills in the rate, channels, word length and
        // frame count; without a STREAMINFO block haveInfo stays false and the reader does not
        // open.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder) || damaged || !haveInfo)
            return;
        // A total of 0 in STREAMINFO means the length is unknown, so it has to be counted.
        if (lengthInSamples == 0 && !countFrames())
            return;
        usable = numChannels > 0 && sampleRate > 0.0 && streamBits > 0;
    }

    ~FlacReader() override
    {
        // Runs before the base class releases the input stream, so the decoder is gone before the
        // stream its callbacks use.
        if (decoder != nullptr)
        {
            if (initialised)
                FLAC__stream_decoder_finish(decoder);
            FLAC__stream_decoder_delete(decoder);
        }
    }

    bool opened() const noexcept
    {
        return usable;
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        // Consecutive reads skip the seek and carry on in the reservoir. For a jump the reservoir
        // is emptied first, because libFLAC delivers the target's samples through writeCallback
        // during the seek itself; clearing afterwards would throw them away.
        if (startSampleInFile != position)
        {
            held = 0;
            taken = 0;
            if (!FLAC__stream_decoder_seek_absolute(decoder, static_cast<FLAC__uint64>(startSampleInFile)) || damaged)
                return false;
            position = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        while (numSamples > 0)
        {
            // One decoder step may deliver metadata rather than audio and leave the reservoir
            // empty, so the loop goes round and checks again instead of assuming samples arrived.
            if (taken == held)
            {
                held = 0;
                taken = 0;
                if (FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                    return false; // the stream ended before the length its header announced
                if (!FLAC__stream_decoder_process_single(decoder) || damaged)
                    return false;
                continue;
            }
            // A request may span frames: for 1000 samples with held at 4096 and taken at 3500, the
            // first pass copies 596 and the next frame supplies 404.
            const int n = std::min(numSamples, held - taken);
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destSamples[c] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*>(destSamples[c]) + startOffsetInDestBuffer;
                if (c < channels)
                    std::copy_n(reservoir[static_cast<std::size_t>(c)].data() + taken, n, dest);
                else
                    std::fill(dest, dest + n, 0.0f);
            }
            taken += n;
            startOffsetInDestBuffer += n;
            numSamples -= n;
            position += n;
        }
        return true;
    }

private:
    /** Decodes the whole stream once to learn the length of a stream whose header leaves it out. */
    bool countFrames()
    {
        // While this is set, writeCallback only adds up block sizes and leaves the reservoir
        // alone.
        counting = true;
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
        counting = false;
        if (!decoded || damaged)
            return false;
        lengthInSamples = counted;
        // The reset rewinds the decoder, so the metadata has to be passed again before audio can
        // be decoded. The header's length of 0 does not overwrite the counted one, because
        // metadataCallback ignores a second STREAMINFO.
        return FLAC__stream_decoder_reset(decoder) && FLAC__stream_decoder_process_until_end_of_metadata(decoder) && !damaged;
    }

    static FlacReader& of(void* data)
    {
        return *static_cast<FlacReader*>(data);
    }

    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        // The cap keeps the size within an int; libFLAC accepts fewer bytes than it asked for and
        // calls again for more.
        const int got = of(data).input->read(buffer, static_cast<int>(std::min<size_t>(*bytes, 1 << 20)));
        *bytes = got > 0 ? static_cast<size_t>(got) : 0;
        // A failed read is reported as the end of the stream too; readSamples then fails if frames
        // are still owed.
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        return of(data).input->setPosition(static_cast<juce::int64>(offset)) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                              : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = static_cast<FLAC__uint64>(of(data).input->getPosition());
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        *length = static_cast<FLAC__uint64>(of(data).input->getTotalLength());
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* data)
    {
        return of(data).input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* data)
    {
        // The check below comes before any copying: the loops run over numChannels from
        // STREAMINFO, while buffer has only as many lanes as this frame's own header states.
        auto& r = of(data);
        const auto& header = frame->header;
        // A frame must match the stream it belongs to; anything else is damage.
        if (static_cast<unsigned int>(header.channels) != r.numChannels || header.bits_per_sample != r.streamBits
            || header.bits_per_sample < 1 || header.bits_per_sample > 32)
        {
            r.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const int n = static_cast<int>(header.blocksize);
        if (r.counting)
        {
            r.counted += n;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        // Exact for every word length: a power-of-two scale of an integer of at most 32 bits.
        const double scale = 1.0 / static_cast<double>(std::uint64_t {1} << (header.bits_per_sample - 1));
        r.reservoir.resize(r.numChannels);
        for (std::size_t c = 0; c < r.numChannels; ++c)
        {
            auto& lane = r.reservoir[c];
            lane.resize(static_cast<std::size_t>(n));
            // For 16-bit samples the scale is 1/32768, so -32768 becomes -1.0 and 16384 becomes
            // 0.5.
            for (int i = 0; i < n; ++i)
                lane[static_cast<std::size_t>(i)] = static_cast<float>(buffer[c][i] * scale);
        }
        r.held = n;
        r.taken = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& r = of(data);
        // The first STREAMINFO wins, which keeps the format and a counted length stable when the
        // metadata is read again after a reset.
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || r.haveInfo)
            return;
        const auto& info = metadata->data.stream_info;
        r.haveInfo = true;
        r.sampleRate = static_cast<double>(info.sample_rate);
        r.numChannels = info.channels;
        r.streamBits = info.bits_per_sample;
        // Samples come out as floats; the word length reported is the stream's own.
        r.bitsPerSample = info.bits_per_sample;
        r.lengthInSamples = static_cast<juce::int64>(info.total_samples);
    }

    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        // libFLAC may resynchronise after an error and still report success, so the error is
        // remembered here. The flag is not cleared again: later reads fail as soon as they need
        // the decoder, though samples already in the reservoir can still be served.
        of(data).damaged = true;
    }

    FLAC__StreamDecoder* decoder = nullptr;
    bool initialised = false;
    bool haveInfo = false;
    bool usable = false;
    bool damaged = false;
    bool counting = false;
    juce::int64 counted = 0;
    unsigned int streamBits = 0;
    // One lane per channel; the samples from taken up to held are still to be handed out, and
    // taken equal to held means empty.
    std::vector<std::vector<float>> reservoir;
    int held = 0;
    int taken = 0;
    // The stream frame that the next copied sample belongs to; it must move together with taken,
    // or the seek test in readSamples goes wrong.
    juce::int64 position = 0;
};

} // namespace

FlacAudioFormat::FlacAudioFormat() : CompressedReadFormat(flacFormatName, ".flac")
{
}

juce::Array<int> FlacAudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
}

juce::AudioFormatReader* FlacAudioFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    // The reader owns the stream from construction on, so a failed opening must detach it first if
    // the caller wants to keep it.
    return openedOrNull(std::make_unique<FlacReader>(sourceStream), deleteStreamIfOpeningFails);
}

} // namespace orvello
