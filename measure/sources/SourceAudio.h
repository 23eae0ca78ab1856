#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** A decoded source, shared read-only by its measurement and every job of the file. */
struct SourceAudio {
    /** Planar samples, one vector per channel, all of one length. */
    std::vector<std::vector<float>> channels;
    double sampleRate = 0;
    /** The file's word length when read from WAV, AIFF or FLAC; 0 otherwise. */
    std::uint32_t bits = 0;
    /** UTF-8. */
    std::string name;
};

/** The bytes of a source's samples, 32-bit floats of every channel. */
inline double decodedBytes(const SourceAudio& source)
{
    double bytes = 0;
    for (const std::vector<float>& channel : source.channels)
        bytes += static_cast<double>(channel.size()) * sizeof(float);
    return bytes;
}

} // namespace orvello::vantrel
