/*
 * Answers queries on audio that is already decoded in memory, through a shared pointer to const
 * data and with no state kept between calls. range and read test their span in the same way, take
 * the length from the first channel alone and then index both channels with it, so the second
 * channel must be at least as long as the first.
 */
#include "vantrel/app/store/SourceSamples.h"

#include <algorithm>

namespace orvello::vantrel
{

SourceSamples::SourceSamples(std::shared_ptr<const SourceAudio> decoded) : audio(std::move(decoded))
{
}

double SourceSamples::sampleRate() const
{
    return audio->sampleRate;
}

std::int64_t SourceSamples::frames() const
{
    return audio->channels.empty() ? 0 : static_cast<std::int64_t>(audio->channels.front().size());
}

int SourceSamples::channels() const
{
    return static_cast<int>(std::min<std::size_t>(audio->channels.size(), 2));
}

std::pair<float, float> SourceSamples::range(std::int64_t from, std::int64_t count) const
{
    const std::int64_t length = frames();
    if (channels() == 0 || from < 0 || count <= 0 || from >= length)
        return {0.0f, 0.0f};
    // What is left after from is worked out before count is added, so a huge count cannot
    // overflow: from 90 with count 50 in 100 frames ends at 100.
    const std::int64_t end = from + std::min(count, length - from);
    const auto& first = audio->channels[0];
    const auto& second = audio->channels[channels() == 2 ? 1 : 0];
    float lowest = 0.0f;
    float highest = 0.0f;
    for (std::int64_t i = from; i < end; ++i)
    {
        const auto at = static_cast<std::size_t>(i);
        const float mid = channels() == 2 ? (first[at] + second[at]) * 0.5f : first[at];
        // The first frame sets both bounds. Starting from 0 instead would report a lowest value of
        // 0 for 0.2, 0.5.
        lowest = i == from ? mid : std::min(lowest, mid);
        highest = i == from ? mid : std::max(highest, mid);
    }
    return {lowest, highest};
}

int SourceSamples::read(std::int64_t from, int count, float* left, float* right) const
{
    const std::int64_t length = frames();
    if (channels() == 0 || from < 0 || count <= 0 || from >= length)
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, length - from));
    const auto start = static_cast<std::size_t>(from);
    const auto& first = audio->channels[0];
    const auto& second = audio->channels[channels() == 2 ? 1 : 0];
    std::copy_n(first.begin() + static_cast<std::ptrdiff_t>(start), n, left);
    std::copy_n(second.begin() + static_cast<std::ptrdiff_t>(start), n, right);
    return static_cast<int>(n);
}

} // namespace orvello::vantrel
