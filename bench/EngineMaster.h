#pragma once

// One master through the engine's master job for the benches: the planar programme as the
// engine's source, and a plain master of it for a target, kept with the moment it came.
#include "jobs/MasterJob.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace bench {

/** Keeps the master and when it came. */
struct Keeper final : orvello::vantrel::MasterObserver
{
    void mastered(orvello::vantrel::MasterResult r) override
    {
        at = std::chrono::steady_clock::now();
        result = std::move(r);
        made = true;
    }
    void failed(std::string text, orvello::vantrel::FailReason) override { failure = std::move(text); }
    bool made = false;
    std::chrono::steady_clock::time_point at;
    orvello::vantrel::MasterResult result;
    std::string failure;
};

/** Planar stereo (left then right) as a 16-bit source named "programme.wav". */
inline std::shared_ptr<const orvello::vantrel::SourceAudio> engineSource(const std::vector<float>& planar,
                                                                        std::uint32_t rate)
{
    auto s = std::make_shared<orvello::vantrel::SourceAudio>();
    const std::size_t frames = planar.size() / 2;
    s->channels = {std::vector<float>(planar.begin(), planar.begin() + static_cast<std::ptrdiff_t>(frames)),
                   std::vector<float>(planar.begin() + static_cast<std::ptrdiff_t>(frames), planar.end())};
    s->sampleRate = rate;
    s->bits = 16;
    s->name = "programme.wav";
    return s;
}

/** A plain master of `source` for `target` (no damage grading), begun at `start`. */
inline std::shared_ptr<Keeper> engineMaster(const std::shared_ptr<const orvello::vantrel::SourceAudio>& source,
                                            const char* target, std::chrono::steady_clock::time_point start)
{
    auto keeper = std::make_shared<Keeper>();
    orvello::vantrel::MasterOrder order;
    order.target = target;
    order.gradeDamage = false;
    orvello::vantrel::MasterJob job(source, order, keeper, std::make_shared<std::atomic<bool>>(false), {},
                                    std::numeric_limits<double>::quiet_NaN(), start);
    job.master();
    return keeper;
}

constexpr std::uint64_t kFnvStart = 1469598103934665603ull;

/** FNV-1a from `h` on over the bytes of `count` samples. */
inline std::uint64_t hashBytes(std::uint64_t h, const float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

/** FNV-1a over the bytes of every channel's samples, channel after channel. */
inline std::uint64_t hashOf(const std::vector<std::vector<float>>& audio)
{
    std::uint64_t h = kFnvStart;
    for (const auto& channel : audio)
        h = hashBytes(h, channel.data(), channel.size());
    return h;
}

} // namespace bench
