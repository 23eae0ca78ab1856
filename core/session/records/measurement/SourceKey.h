#pragma once

#include "core/session/records/Pcm.h"
#include "core/session/records/SourceFeed.h"

#include <cstdint>
#include <optional>

namespace korvane::session::detail {

/** The identity of a source's audio: FNV-1a 64 over its rate (4 bytes), channel count (4 bytes)
    and frame count (8 bytes), little-endian, then every sample's float bits (4 bytes each,
    little-endian), channel after channel. */
std::uint64_t sourceKey(const Pcm& pcm);

/** sourceKey in bounded steps, for a caller that looks at a stop between them; the channels must
    outlive it. */
class SourceKeyHasher
{
public:
    explicit SourceKeyHasher(const Pcm& pcm);
    /** Takes in at most `samples` more samples; true once every sample is in. */
    bool step(std::uint64_t samples);
    /** sourceKey of the source once step answered true. */
    std::uint64_t key() const { return hash_; }

private:
    Pcm pcm_;
    std::uint64_t hash_;
    std::uint32_t channel_ = 0;
    std::uint64_t frame_ = 0;
};

/** The frames a pass over a fed source reads at a time. */
inline constexpr std::uint64_t kFedBlockFrames = 65536;

/** sourceKey of a fed source, one pass over the feed for each channel; none when a pass fails. */
std::optional<std::uint64_t> fedSourceKey(SourceFeed& feed, const Pcm& pcm);

/** Whether every sample of a fed source is finite, in one pass; none when the pass fails. */
std::optional<bool> fedSamplesFinite(SourceFeed& feed, const Pcm& pcm);

} // namespace korvane::session::detail
