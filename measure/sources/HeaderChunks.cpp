/*
 * Steps through the top-level chunks of a RIFF, RF64 or FORM file, reading only their headers, and
 * objects when a chunk that would be buffered whole claims more bytes than remain.
 */
#include "measure/sources/HeaderChunks.h"

#include <array>
#include <cstring>

namespace orvello::detail {

namespace {

using ChunkId = std::array<char, 4>;

bool is(const ChunkId& id, const char* name)
{
    return std::memcmp(id.data(), name, 4) == 0;
}

// AIFF stores lengths big-endian and WAV little-endian: bytes 00 00 01 00 mean 256 in the first
// and 65536 in the second.
std::uint32_t lengthOf(const unsigned char* b, bool bigEndian)
{
    if (bigEndian)
        return (std::uint32_t {b[0]} << 24) | (std::uint32_t {b[1]} << 16) | (std::uint32_t {b[2]} << 8) | b[3];
    return (std::uint32_t {b[3]} << 24) | (std::uint32_t {b[2]} << 16) | (std::uint32_t {b[1]} << 8) | b[0];
}

bool copiedIntoItsOwnBuffer(const ChunkId& id, bool aiff)
{
    if (aiff)
        return is(id, "INST");
    return is(id, "bext") || is(id, "smpl") || is(id, "inst") || is(id, "INST") || is(id, "cue ");
}

bool walk(juce::InputStream& stream)
{
    const juce::int64 total = stream.getTotalLength();
    unsigned char header[12];
    if (!stream.setPosition(0) || stream.read(header, 12) != 12)
        return true;
    ChunkId form;
    std::memcpy(form.data(), header, 4);
    const bool aiff = is(form, "FORM");
    if (!aiff && !is(form, "RIFF") && !is(form, "RF64"))
        return true;

    // The form id, size and type take 12 bytes; the first chunk follows them.
    juce::int64 position = 12;
    while (position + 8 <= total)
    {
        unsigned char chunk[8];
        if (!stream.setPosition(position) || stream.read(chunk, 8) != 8)
            return true;
        ChunkId id;
        std::memcpy(id.data(), chunk, 4);
        // Held in 64 bits, so adding even the largest 32-bit length to the position cannot wrap
        // past the check below.
        const juce::int64 length = lengthOf(chunk + 4, aiff);
        position += 8;
        if (position + length > total)
            return !copiedIntoItsOwnBuffer(id, aiff); // nothing lies beyond a chunk that overruns the file
        // Chunks are padded to an even size: a length of 5 advances by 6.
        position += length + (length & 1);
    }
    return true;
}

} // namespace

bool HeaderChunks::buffersFit(juce::InputStream& stream)
{
    // The walk moves the stream, and the reader opened next is given the same one.
    const juce::int64 start = stream.getPosition();
    const bool fit = walk(stream);
    stream.setPosition(start);
    return fit;
}

} // namespace orvello::detail
