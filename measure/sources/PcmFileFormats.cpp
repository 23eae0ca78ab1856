/*
 * Parses the chunk headers of WAV and AIFF files into one common description and builds a
 * PcmChunkReader from it. Each parser walks the chunks by absolute position, without reading the
 * samples, and returns nothing for a file it cannot describe. readerFor then either hands the
 * stream to a new reader or, on failure, deletes it if asked to. The lengths come from the headers
 * and are not cut to the bytes present, so a truncated file fails when it is read rather than
 * appearing shorter.
 */
#include "measure/sources/PcmFileFormats.h"

#include "measure/sources/PcmChunkReader.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace orvello {

namespace {

using detail::PcmLayout;

/** What a header says about the sample chunk. */
struct PcmHeader
{
    double rate = 0.0;
    int channels = 0;
    std::int64_t frames = 0;
    PcmLayout layout;
    std::int64_t dataStart = 0;
    // Stays 0 unless an extensible WAV header states the speaker layout.
    std::uint32_t channelMask = 0;
};

/** Reads exactly `count` bytes at `at`; false when the stream holds fewer. */
bool readAt(juce::InputStream& in, std::int64_t at, unsigned char* into, int count)
{
    // Seeking every time frees the parsers from tracking where the last read left the stream.
    return in.setPosition(at) && in.read(into, count) == count;
}

std::uint32_t little32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16
         | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t little16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint64_t little64(const unsigned char* p)
{
    return static_cast<std::uint64_t>(little32(p)) | static_cast<std::uint64_t>(little32(p + 4)) << 32;
}

std::uint32_t big32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[2]) << 8
         | static_cast<std::uint32_t>(p[3]);
}

std::uint16_t big16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

bool named(const unsigned char* p, const char* id)
{
    // Compares exactly four bytes, case included, so the space in "fmt " counts.
    return std::equal(p, p + 4, id);
}

/** The 80-bit extended float of an AIFF header; 0 for a value that is no rate. */
double extended80(const unsigned char* p)
{
    // Takes off the bias of 16383, and 63 more because the mantissa is read as a 64-bit integer
    // with an explicit leading one. For 48000 the stored exponent is 16398, giving -48, and the
    // mantissa is 48000 * 2^48.
    const int exponent = (big16(p) & 0x7fff) - 16383 - 63;
    const std::uint64_t mantissa = static_cast<std::uint64_t>(big32(p + 2)) << 32 | big32(p + 6);
    if ((p[0] & 0x80) != 0 || exponent < -200 || exponent > 200)
        return 0.0;
    return std::ldexp(static_cast<double>(mantissa), exponent);
}

std::optional<PcmHeader> wavHeader(juce::InputStream& in)
{
    const std::int64_t fileLength = in.getTotalLength();
    // Holds the largest read, the 40 bytes of an extensible "fmt " chunk. Every read overwrites
    // it, so a chunk's size must be taken out before its body is loaded.
    unsigned char b[40] = {};
    if (fileLength < 12 || !readAt(in, 0, b, 12) || !named(b + 8, "WAVE"))
        return std::nullopt;
    const bool rf64 = named(b, "RF64");
    if (!rf64 && !named(b, "RIFF"))
        return std::nullopt;
    // Leaves out the eight bytes of the identifier and of the size itself, hence the 8 added to
    // find the end.
    const std::uint32_t riffSize = little32(b + 4);
    // 0xFFFFFFFF is what a writer that cannot seek back leaves: the file runs to its end.
    std::int64_t end = riffSize == 0xffffffffu || rf64 ? fileLength : std::min<std::int64_t>(8 + std::int64_t {riffSize}, fileLength);
    // Negative until a "ds64" chunk has given the 64-bit size of the samples.
    std::int64_t rf64Data = -1;

    bool haveFormat = false;
    bool haveData = false;
    std::uint16_t tag = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    std::int64_t dataBytes = 0;
    PcmHeader h;
    for (std::int64_t at = 12; at + 8 <= end;)
    {
        if (!readAt(in, at, b, 8))
            break;
        const std::uint32_t size = little32(b + 4);
        const std::int64_t body = at + 8;
        // Chunks are padded to an even length that the size does not count: a body of 5 bytes is
        // followed by the next chunk 6 bytes on.
        std::int64_t next = body + size + (size & 1);
        if (named(b, "ds64") && rf64 && size >= 28 && readAt(in, body, b, 24))
        {
            // The cap leaves room for the 8, so a huge stated size cannot overflow the sum.
            end = std::min<std::int64_t>(8 + static_cast<std::int64_t>(std::min<std::uint64_t>(little64(b), INT64_MAX - 8)), fileLength);
            // Capped at half the range, because the body's position is added to it when the walk
            // steps past the samples.
            rf64Data = static_cast<std::int64_t>(std::min<std::uint64_t>(little64(b + 8), INT64_MAX / 2));
        }
        else if (named(b, "fmt ") && size >= 16 && readAt(in, body, b, size >= 40 ? 40 : 16))
        {
            haveFormat = true;
            tag = little16(b);
            h.channels = little16(b + 2);
            h.rate = little32(b + 4);
            blockAlign = little16(b + 12);
            bits = little16(b + 14);
            if (tag == 0xfffe)
            {
                // The speaker mask and the sub-format lie beyond the 16 basic bytes, so a shorter
                // extensible chunk cannot be interpreted.
                if (size < 40)
                    return std::nullopt;
                h.channelMask = little32(b + 20);
                tag = little16(b + 24); // the sub-format's first field is the plain format tag
            }
        }
        else if (named(b, "data"))
        {
            haveData = true;
            h.dataStart = body;
            // In an RF64 file the all-ones size refers to the "ds64" value, which must therefore
            // have come first; otherwise the samples run to the end of the file.
            if (rf64 && size == 0xffffffffu && rf64Data >= 0)
                dataBytes = rf64Data;
            else if (size == 0xffffffffu)
                dataBytes = fileLength - body;
            else
                dataBytes = size;
            if (haveFormat)
                break; // the samples usually run to the end: nothing after them is needed
            // Reached only when the samples come before "fmt ". The step is recomputed because the
            // 32-bit size may have been the all-ones marker.
            next = body + dataBytes + (dataBytes & 1);
        }
        at = next;
    }
    // Tag 1 is integer PCM and 3 is IEEE float; other encodings are refused. A zero channel count
    // has to stop here, before the divisions below.
    if (!haveFormat || !haveData || (tag != 1 && tag != 3) || h.channels == 0)
        return std::nullopt;
    // Rounds up to whole bytes, so 20-bit samples take 3. If the frame size divides evenly among
    // the channels it wins: 24 valid bits in 8-byte stereo frames are stored in 4 bytes each.
    int bytes = (bits + 7) / 8;
    if (blockAlign != 0 && blockAlign % h.channels == 0)
        bytes = blockAlign / h.channels; // a container wider than the valid bits
    // One-byte WAV samples are unsigned; wider ones are signed.
    h.layout = PcmLayout {bytes, tag == 3, true, bytes == 1};
    if (!h.layout.readable())
        return std::nullopt;
    // A trailing partial frame is dropped: 1001 bytes of 16-bit stereo make 250 frames.
    h.frames = dataBytes / (static_cast<std::int64_t>(bytes) * h.channels);
    return h;
}

std::optional<PcmHeader> aiffHeader(juce::InputStream& in)
{
    const std::int64_t fileLength = in.getTotalLength();
    unsigned char b[26] = {};
    if (fileLength < 12 || !readAt(in, 0, b, 12) || !named(b, "FORM"))
        return std::nullopt;
    const bool compressedForm = named(b + 8, "AIFC");
    if (!compressedForm && !named(b + 8, "AIFF"))
        return std::nullopt;
    const std::int64_t end = std::min<std::int64_t>(8 + std::int64_t {big32(b + 4)}, fileLength);

    PcmHeader h;
    bool haveCommon = false;
    bool haveSound = false;
    std::int64_t commonFrames = 0;
    int bits = 0;
    std::int64_t soundBytes = 0;
    // "COMM" and "SSND" may come in either order, so the walk goes on to the end and the frame
    // count is worked out afterwards.
    for (std::int64_t at = 12; at + 8 <= end;)
    {
        if (!readAt(in, at, b, 8))
            break;
        const std::uint32_t size = big32(b + 4);
        const std::int64_t body = at + 8;
        if (named(b, "COMM") && size >= 18 && readAt(in, body, b, size >= 22 ? 22 : 18))
        {
            haveCommon = true;
            // Read as signed, so a count with its top bit set turns negative and is refused below.
            h.channels = static_cast<std::int16_t>(big16(b));
            commonFrames = big32(b + 2); // unsigned: a count past 2^31 is a long file, not a negative one
            bits = static_cast<std::int16_t>(big16(b + 6));
            h.rate = extended80(b + 8);
            // Plain AIFF words are big-endian and signed, even at one byte, unlike WAV.
            h.layout = PcmLayout {(bits + 7) / 8, false, false, false};
            if (compressedForm && size >= 22)
            {
                // The compression type follows 18 bytes of common fields. "sowt" only swaps the
                // byte order and keeps the stated width, while the float types set their own width
                // whatever the bit count says.
                const unsigned char* type = b + 18;
                if (named(type, "sowt"))
                    h.layout.littleEndian = true;
                else if (named(type, "fl32") || named(type, "FL32"))
                    h.layout = PcmLayout {4, true, false, false};
                else if (named(type, "fl64") || named(type, "FL64"))
                    h.layout = PcmLayout {8, true, false, false};
                else if (!named(type, "NONE") && !named(type, "twos"))
                    return std::nullopt;
            }
        }
        else if (named(b, "SSND") && size >= 8 && readAt(in, body, b, 8))
        {
            haveSound = true;
            const std::uint32_t offset = big32(b);
            // The chunk's body opens with two 4-byte fields, the offset and a block size; the
            // samples start after both, plus the offset.
            h.dataStart = body + 8 + offset;
            // An offset larger than the chunk leaves no samples rather than a negative count.
            soundBytes = std::max<std::int64_t>(std::int64_t {size} - 8 - offset, 0);
        }
        at = body + size + (size & 1);
    }
    if (!haveCommon || !haveSound || h.channels <= 0 || bits <= 0 || !h.layout.readable())
        return std::nullopt;
    // The smaller count wins: 1000 stated frames over 3000 bytes of 4-byte frames give 750. The
    // check above rules out a zero divisor.
    h.frames = std::min(commonFrames, soundBytes / (static_cast<std::int64_t>(h.layout.bytes) * h.channels));
    return h;
}

juce::AudioFormatReader* readerFor(juce::InputStream* in, bool deleteStreamIfOpeningFails, const char* name,
                                   const std::optional<PcmHeader>& header)
{
    if (!header)
    {
        // Without the flag, the caller still owns the stream after a failure.
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    }
    // From here on the reader owns the stream.
    return new detail::PcmChunkReader(in, name, header->rate, header->channels, header->frames, header->layout,
                                      header->dataStart, detail::weightsOfChannelMask(header->channelMask, header->channels));
}

} // namespace

PcmReadFormat::PcmReadFormat(const char* name, const char* extensions) : juce::AudioFormat(name, extensions)
{
}

juce::Array<int> PcmReadFormat::getPossibleSampleRates()
{
    // Neither parser checks a file's rate against this list.
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
}

juce::Array<int> PcmReadFormat::getPossibleBitDepths()
{
    return {};
}

bool PcmReadFormat::canDoStereo()
{
    return true;
}

bool PcmReadFormat::canDoMono()
{
    return true;
}

bool PcmReadFormat::isCompressed()
{
    return false;
}

juce::AudioFormatWriter* PcmReadFormat::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                        const juce::StringPairArray&, int)
{
    // Null tells the framework that no writer is available; the output stream is left untouched.
    return nullptr;
}

WavFileFormat::WavFileFormat() : PcmReadFormat("WAV file", ".wav .bwf")
{
}

juce::AudioFormatReader* WavFileFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // Must come before the parse, which takes the stream by reference.
    if (sourceStream == nullptr)
        return nullptr;
    return readerFor(sourceStream, deleteStreamIfOpeningFails, "WAV file", wavHeader(*sourceStream));
}

AiffFileFormat::AiffFileFormat() : PcmReadFormat("AIFF file", ".aiff .aif .aifc")
{
}

juce::AudioFormatReader* AiffFileFormat::createReaderFor(juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    return readerFor(sourceStream, deleteStreamIfOpeningFails, "AIFF file", aiffHeader(*sourceStream));
}

} // namespace orvello
