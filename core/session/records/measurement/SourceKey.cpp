/*
 * Hashes a source's shape and samples into its key, either from channels held in memory or block
 * by block from a feed, and tests fed samples for finiteness. Both ways start from `shapeHash` and
 * mix the samples channel after channel, so equal audio gets an equal key; a change of order or
 * width on one side must be made on the other.
 */
#include "core/session/records/measurement/SourceKey.h"

#include <bit>
#include <memory>
#include <new>

namespace korvane::session::detail {
namespace {

constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325u;
constexpr std::uint64_t kPrime = 0x100000001b3u;

// Takes the low `Bytes` bytes of `v`, least significant first, by shifts, so the result does not
// depend on the machine's byte order.
template <int Bytes>
std::uint64_t mix(std::uint64_t h, std::uint64_t v)
{
    for (int i = 0; i < Bytes; ++i) {
        h ^= (v >> (8 * i)) & 0xffu;
        h *= kPrime;
    }
    return h;
}

std::uint64_t shapeHash(const Pcm& pcm)
{
    std::uint64_t h = kOffsetBasis;
    h = mix<4>(h, pcm.sampleRate);
    h = mix<4>(h, pcm.channelCount);
    return mix<8>(h, pcm.frames);
}

/** Reads the whole fed source in blocks, each channel's block handed to `visit(channel, x, n)`. */
template <typename Visit>
bool readFed(SourceFeed& feed, const Pcm& pcm, Visit&& visit)
{
    if (pcm.channelCount == 0 || pcm.channelCount > 2)
        return false;
    // A failed allocation answers false like a failed read; callers cannot tell the two apart.
    const std::unique_ptr<float[]> block(new (std::nothrow) float[2 * kFedBlockFrames]);
    if (!block)
        return false;
    float* const into[2] = {block.get(), block.get() + kFedBlockFrames};
    for (std::uint64_t from = 0; from < pcm.frames; from += kFedBlockFrames) {
        const std::uint64_t n = pcm.frames - from < kFedBlockFrames ? pcm.frames - from : kFedBlockFrames;
        if (!feed.read(0, from, n, into))
            return false;
        for (std::uint32_t ch = 0; ch < pcm.channelCount; ++ch)
            visit(ch, into[ch], n);
    }
    return true;
}

} // namespace

std::optional<std::uint64_t> fedSourceKey(SourceFeed& feed, const Pcm& pcm)
{
    // Channel after channel, as sourceKey hashes a held source: a pass for each.
    std::uint64_t h = shapeHash(pcm);
    for (std::uint32_t wanted = 0; wanted < pcm.channelCount; ++wanted) {
        // The feed delivers all channels together, so each pass hashes one and ignores the other.
        const bool read = readFed(feed, pcm, [&](std::uint32_t ch, const float* x, std::uint64_t n) {
            if (ch == wanted)
                for (std::uint64_t i = 0; i < n; ++i)
                    h = mix<4>(h, std::bit_cast<std::uint32_t>(x[i]));
        });
        if (!read)
            return std::nullopt;
    }
    return h;
}

std::optional<bool> fedSamplesFinite(SourceFeed& feed, const Pcm& pcm)
{
    // With the sign bit masked off, infinities and NaNs have bit patterns above this one.
    constexpr std::uint32_t kLargestFinite = 0x7f7fffffu;
    bool finite = true;
    // After the first non-finite sample the remaining blocks are still read, so a later read
    // failure gives no answer instead of false.
    const bool read = readFed(feed, pcm, [&](std::uint32_t, const float* x, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n && finite; ++i)
            finite = (std::bit_cast<std::uint32_t>(x[i]) & 0x7fffffffu) <= kLargestFinite;
    });
    if (!read)
        return std::nullopt;
    return finite;
}

std::uint64_t sourceKey(const Pcm& pcm)
{
    SourceKeyHasher hasher(pcm);
    while (!hasher.step(~std::uint64_t{0}))
    {
    }
    return hasher.key();
}

SourceKeyHasher::SourceKeyHasher(const Pcm& pcm) : pcm_(pcm), hash_(shapeHash(pcm)) {}

bool SourceKeyHasher::step(std::uint64_t samples)
{
    std::uint64_t h = hash_;
    while (channel_ < pcm_.channelCount && samples > 0) {
        const float* x = pcm_.channels[channel_];
        // Compares by subtraction because frame_ + samples could wrap: `sourceKey` passes the
        // largest 64-bit value.
        const std::uint64_t end = pcm_.frames - frame_ > samples ? frame_ + samples : pcm_.frames;
        for (std::uint64_t i = frame_; i < end; ++i)
            h = mix<4>(h, std::bit_cast<std::uint32_t>(x[i]));
        samples -= end - frame_;
        frame_ = end;
        // A source without frames also passes here once per channel, so the loop ends.
        if (frame_ == pcm_.frames) {
            ++channel_;
            frame_ = 0;
        }
    }
    hash_ = h;
    return channel_ >= pcm_.channelCount;
}

} // namespace korvane::session::detail
