/*
 * Lets callers treat a master's samples alike whether they sit in `planar` or in `audio`.
 * channelsOf turns either form into channel pointers, from which channelCopyOf builds its copy;
 * planar wins if both are filled. The pointers own nothing, so they are good only while the
 * samples are still held.
 */
#include "jobs/MasterDelivery.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <cmath>
#include <cstdint>

namespace orvello::vantrel {

ChannelPointers channelsOf(const MasterResult& result)
{
    ChannelPointers view;
    if (!result.planar.empty()) {
        for (std::uint32_t c = 0; c < result.planar.channels; ++c)
            view.channels.push_back(result.planar.channel(c));
        view.frames = result.planar.frames;
    } else if (!result.audio.empty()) {
        for (const auto& channel : result.audio)
            view.channels.push_back(channel.data());
        // The first channel's length stands for all, so the channels have to be equally long.
        view.frames = result.audio.front().size();
    }
    return view;
}

bool hasSamples(const MasterResult& result)
{
    return !result.planar.empty() || !result.audio.empty();
}

std::vector<std::vector<float>> channelCopyOf(const MasterResult& result)
{
    const ChannelPointers view = channelsOf(result);
    std::vector<std::vector<float>> copy;
    copy.reserve(view.channels.size());
    for (const float* channel : view.channels)
        copy.emplace_back(channel, channel + view.frames);
    return copy;
}

void dropSamples(MasterResult& result)
{
    result.planar = {};
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<std::vector<float>>().swap(result.audio);
}

void moveSamples(MasterResult& from, MasterResult& into)
{
    // Both forms are assigned, so samples `into` held before are replaced even where `from` has
    // none.
    into.planar = std::move(from.planar);
    into.audio = std::move(from.audio);
}

std::optional<double> loudnessRangeOf(const ChannelPointers& channels, double rate)
{
    if (channels.channels.empty() || channels.frames == 0)
        return std::nullopt;
    PcmSource pcm(rate, channels.channels, static_cast<std::int64_t>(channels.frames));
    LoudnessAnalyzer analyzer;
    const AnalysisOutcome outcome = analyzer.analyse(pcm, nullptr);
    if (outcome.failure != AnalysisFailure::none || !outcome.report.lra || !std::isfinite(*outcome.report.lra))
        return std::nullopt;
    return outcome.report.lra;
}

} // namespace orvello::vantrel
