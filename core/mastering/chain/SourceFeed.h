#pragma once

#include "core/mastering/resampler/Resampler.h"
#include "core/units/StoredCode.h"

#include <cstdint>

namespace korvane::mastering {

/** Where a source feed is: the values of SourceFeed::status and of what its step answers. */
enum class FeedStatus : std::int32_t {
    /** More to come. */
    more = 0,
    /** Every frame delivered. */
    delivered = 1,
    failed = 2,
};

/** Stored as `code(s)`; a stored status code read by name: `feed.status == FeedStatus::delivered`. */
constexpr bool storedCode(FeedStatus) { return true; }

/** Feeds a source at its own rate into a pass's buffers at the chain's rate, a budgeted slice
    at a time, through the delivery resampler's whole-buffer run. The pass renders the frames
    delivered so far while the rest is still being converted. */
struct SourceFeed {
    /** The resampler, prepared for the source and chain rates and the source's channels. */
    Resampler* resampler = nullptr;
    const float* const* source = nullptr;
    std::int32_t channels = 0;
    std::int64_t sourceFrames = 0;
    std::int64_t frames = 0;
    /** Output frames written so far: the pass may render up to here. */
    std::int64_t delivered = 0;
    /** Frames the last step pushed through the resampler (its flush included). */
    std::int64_t pushed = 0;
    /** A FeedStatus: 0 more to come, 1 every frame delivered, 2 failed. */
    std::int32_t status = code(FeedStatus::failed);
    /** Set when the last frame is delivered; the pass consumes it. */
    bool finished = false;
    /** Every source frame was read and every output frame written. */
    bool complete = false;

    /** Starts a feed of the whole source into `output` (frames frames, which must be what the
        route makes of the source). False when the run cannot start. */
    bool begin(const float* const* sourceChannels, std::int32_t channelCount, std::int64_t sourceFrameCount,
               float* const* output, std::int64_t frameCount);

    /** Sizes what `begin` would otherwise allocate (the resampler's run scratch). */
    bool reserve() { return resampler != nullptr && resampler->reserveRun(); }

    /** Converts up to `wanted` source frames; answers the new status (a FeedStatus code). */
    std::int32_t step(std::int64_t wanted);

    /** Source frames read so far. */
    std::int64_t consumed() const { return resampler != nullptr ? resampler->runConsumed : 0; }
    /** Source samples that were not finite and were replaced by 0. */
    std::uint64_t nonFinite() const { return resampler != nullptr ? resampler->runNonFinite : 0; }
};

} // namespace korvane::mastering
