#include "measure/sources/Mp3AudioFormat.h"

#include <mpg123.h>

#include <cstdio>
#include <vector>

namespace orvello {

namespace {

const char* const mp3FormatName = "MP3 file";

ssize_t readStream(void* stream, void* buffer, size_t bytes)
{
    const auto wanted = static_cast<int>(std::min<size_t>(bytes, 1 << 30));
    const int got = static_cast<juce::InputStream*>(stream)->read(buffer, wanted);
    return got < 0 ? -1 : static_cast<ssize_t>(got);
}

off_t seekStream(void* stream, off_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*>(stream);
    if (CompressedReadFormat::seek(in, offset, whence) != 0)
        return -1;
    return static_cast<off_t>(in.getPosition());
}

void keepStream(void*)
{
    // the reader owns and deletes the stream
}

/** Decodes one MPEG stream to floats; lost sync, a decoder error or a change of layout fails the read. */
class Mp3Reader : public juce::AudioFormatReader
{
public:
    /** Opens the stream and scans it whole; opened() tells whether it holds MPEG audio. */
    explicit Mp3Reader(juce::InputStream* in) : juce::AudioFormatReader(in, mp3FormatName)
    {
        int error = MPG123_OK;
        handle = mpg123_new(nullptr, &error);
        if (handle == nullptr)
            return;
        // Resyncing would step over damage and measure a shorter programme as if whole.
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC, 0.0);
        mpg123_format_none(handle);
        const long* rates = nullptr;
        std::size_t count = 0;
        mpg123_rates(&rates, &count);
        for (std::size_t i = 0; i < count; ++i)
            mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (mpg123_replace_reader_handle(handle, readStream, seekStream, keepStream) != MPG123_OK
            || mpg123_open_handle(handle, in) != MPG123_OK)
            return;
        isOpen = true;
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
            return;
        // The frame count of a header is a guess (a VBR stream may have none, or a wrong one):
        // the exact length comes from walking every frame. A LAME tag's count is the encoder's
        // own, so a stream that holds fewer frames than it says was cut short: its length stays
        // the tag's and the read fails where the data ends.
        long delay = -1;
        double unused = 0.0;
        const bool tagged = mpg123_getstate(handle, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
        const off_t declared = tagged ? mpg123_length(handle) : off_t {-1};
        if (mpg123_scan(handle) != MPG123_OK)
            return;
        const off_t total = std::max(mpg123_length(handle), declared);
        if (total < 0)
            return;
        sampleRate = static_cast<double>(rate);
        numChannels = static_cast<unsigned int>(channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = total;
    }

    ~Mp3Reader() override
    {
        if (isOpen)
            mpg123_close(handle);
        mpg123_delete(handle);
    }

    bool opened() const noexcept
    {
        return isOpen && sampleRate > 0.0 && numChannels > 0;
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        if (numSamples <= 0)
            return true;
        if (startSampleInFile != position)
        {
            if (mpg123_seek(handle, static_cast<off_t>(startSampleInFile), SEEK_SET) != static_cast<off_t>(startSampleInFile))
                return false;
            position = startSampleInFile;
        }
        const int channels = static_cast<int>(numChannels);
        while (numSamples > 0)
        {
            const int wanted = std::min(numSamples, 4608);
            interleaved.resize(static_cast<std::size_t>(wanted * channels));
            std::size_t bytes = 0;
            const int answer = mpg123_read(handle, interleaved.data(), interleaved.size() * sizeof(float), &bytes);
            if (answer == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int now = 0;
                int encoding = 0;
                mpg123_getformat(handle, &rate, &now, &encoding);
                if (now != channels || static_cast<double>(rate) != sampleRate)
                    return false;
            }
            else if (answer != MPG123_OK && !(answer == MPG123_DONE && bytes > 0))
            {
                return false; // lost sync, a decoder error, or data that ended before the scanned length
            }
            const int got = static_cast<int>(bytes / (sizeof(float) * static_cast<std::size_t>(channels)));
            if (got == 0)
            {
                if (answer != MPG123_NEW_FORMAT)
                    return false;
                continue;
            }
            CompressedReadFormat::spread(interleaved.data(), channels, got, destSamples, numDestChannels, startOffsetInDestBuffer);
            startOffsetInDestBuffer += got;
            numSamples -= got;
            position += got;
        }
        return position < lengthInSamples || endsCleanly();
    }

private:
    /** True when the stream ends after the last sample: the scan stops quietly at damage (lost
        sync), so only the decoder's answer after the last frame tells a whole stream. */
    bool endsCleanly()
    {
        float probe[2 * 1152];
        std::size_t bytes = 0;
        int answer = MPG123_OK;
        for (int tries = 0; tries < 64 && answer == MPG123_OK && bytes == 0; ++tries)
            answer = mpg123_read(handle, probe, sizeof probe, &bytes);
        return answer == MPG123_DONE && bytes == 0;
    }

    mpg123_handle* handle = nullptr;
    bool isOpen = false;
    juce::int64 position = 0;
    std::vector<float> interleaved;
};

} // namespace

Mp3AudioFormat::Mp3AudioFormat() : CompressedReadFormat(mp3FormatName, ".mp3")
{
}

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    return {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    return openedOrNull(std::make_unique<Mp3Reader>(sourceStream), deleteStreamIfOpeningFails);
}

} // namespace orvello
