#include "jobs/MasterDelivery.h"

#include "measure/LoudnessAnalyzer.h"
#include "measure/sources/PcmSource.h"

#include <cmath>
#include <cstdint>

namespace orvello::vantrel {

std::optional<double> loudnessRangeOf(const std::vector<std::vector<float>>& channels, double rate)
{
    if (channels.empty() || channels[0].empty())
        return std::nullopt;
    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back(channel.data());
    PcmSource pcm(rate, std::move(pointers), static_cast<std::int64_t>(channels[0].size()));
    LoudnessAnalyzer analyzer;
    const AnalysisOutcome outcome = analyzer.analyse(pcm, nullptr);
    if (outcome.failure != 0 || !outcome.report.lra || !std::isfinite(*outcome.report.lra))
        return std::nullopt;
    return outcome.report.lra;
}

} // namespace orvello::vantrel
