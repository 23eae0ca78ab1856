#include "mcp/WorkProgress.h"

#include <algorithm>
#include <cmath>

namespace orvello::mcp {

WorkProgress::WorkProgress(CallContext& context, juce::String runningText, Clock clock)
    : context(context), runningText(std::move(runningText)),
      clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      lastTime(this->clock())
{
}

void WorkProgress::start(juce::String const& startText)
{
    {
        std::lock_guard lock(mutex);
        lastPerMille = 0;
        lastTime = clock();
    }
    context.progress(0, 1000, startText);
}

void WorkProgress::report(double fraction)
{
    double const clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    int const perMille = static_cast<int>(std::floor(clamped * 1000.0));
    {
        std::lock_guard lock(mutex);
        auto const now = clock();
        if (perMille <= lastPerMille || now - lastTime < std::chrono::seconds(1))
            return;
        lastPerMille = perMille;
        lastTime = now;
    }
    context.progress(perMille, 1000, runningText + juce::String(perMille / 10) + "%");
}

} // namespace orvello::mcp
