/*
 * Drives a resampler run in slices and tracks how many output frames are ready to use. Begin must
 * succeed before step does any work; once the feed is delivered or has failed, step just repeats
 * that status with nothing pushed.
 */
#include "core/mastering/chain/SourceFeed.h"

#include <algorithm>

namespace korvane::mastering {

bool SourceFeed::begin(const float* const* sourceChannels, std::int32_t channelCount, std::int64_t sourceFrameCount,
                       float* const* output, std::int64_t frameCount)
{
    status = code(FeedStatus::failed);
    delivered = 0;
    pushed = 0;
    finished = false;
    complete = false;
    if (resampler == nullptr ||
        !resampler->beginRun(sourceChannels, channelCount, sourceFrameCount, output, frameCount))
        return false;
    source = sourceChannels;
    channels = channelCount;
    sourceFrames = sourceFrameCount;
    frames = frameCount;
    status = code(FeedStatus::more);
    if (resampler->runFinished) {
        status = code(FeedStatus::delivered);
        finished = complete = true;
    }
    return true;
}

std::int32_t SourceFeed::step(std::int64_t wanted)
{
    pushed = 0;
    if (status != FeedStatus::more)
        return status;
    const StepResult r = resampler->stepRun(std::max<std::int64_t>(wanted, 0));
    pushed = resampler->runFed;
    if (r == StepResult::failed) {
        status = code(FeedStatus::failed);
        return status;
    }
    // The resampler's latency is not usable output: position 500 with latency 64 makes 436 frames
    // available, and a position below 64 makes 0.
    delivered = std::clamp<std::int64_t>(resampler->runPosition - resampler->runLatency, 0, frames);
    if (r == StepResult::done) {
        delivered = frames;
        status = code(FeedStatus::delivered);
        finished = true;
        complete = resampler->runConsumed == sourceFrames;
    }
    return status;
}

} // namespace korvane::mastering
