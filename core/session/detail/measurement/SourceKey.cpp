/*
 * Hashes the shape and samples of a source into one 64-bit key.
 */
#include "core/session/detail/measurement/SourceKey.h"

#include <bit>

namespace korvane::session::detail {
namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325u;
constexpr std::uint64_t kPrime = 0x100000001b3u;

template <int Bytes>
std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    // Shifting takes the low byte first on any host: 48000 (0xBB80) feeds 0x80, 0xBB, 0, 0.
    for (int i = 0; i < Bytes; ++i) {
        h ^= (v >> (8 * i)) & 0xffu;
        h *= kPrime;
    }
    return h;
}

} // namespace

std::uint64_t sourceKey(const Pcm& pcm)
{
    std::uint64_t h = kOffsetBasis;
    h = mix<4>(h, pcm.sampleRate);
    h = mix<4>(h, pcm.channelCount);
    h = mix<8>(h, pcm.frames);
    for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch) {
        const float* x = pcm.channels[ch];
        // Hashing bits makes 0.0 and -0.0 give different keys.
        for (std::uint64_t i = 0; i < pcm.frames; ++i)
            h = mix<4>(h, std::bit_cast<std::uint32_t>(x[i]));
    }
    return h;
}

} // namespace korvane::session::detail
