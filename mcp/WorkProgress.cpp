#include "mcp/WorkProgress.h"

#include <algorithm>
#include <cmath>

namespace orvello::mcp {

namespace {

/** The most a running report says: the whole is the answer's. */
constexpr int kMostRunning = 999;

} // namespace

WorkProgress::WorkProgress(CallContext& context, juce::String runningText, Clock clock)
    : context(context), runningText(std::move(runningText)),
      clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      lastTime(this->clock()), startTime(lastTime)
{
}

void WorkProgress::start(juce::String const& startText)
{
    {
        std::lock_guard lock(mutex);
        lastPerMille = 0;
        partFrom = 0;
        lastTime = clock();
        startTime = lastTime;
    }
    context.progress(0, 1000, startText);
}

void WorkProgress::startPart(juce::String const& text, double from)
{
    int perMille = 0;
    {
        std::lock_guard lock(mutex);
        partFrom = std::isnan(from) ? partFrom : std::clamp(from, partFrom, 1.0);
        perMille = lastPerMille;
        lastTime = clock();
    }
    context.progress(perMille, 1000, text);
}

void WorkProgress::report(double fraction)
{
    double const clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    int perMille = 0;
    {
        std::lock_guard lock(mutex);
        double const whole = partFrom + (1.0 - partFrom) * clamped;
        perMille = std::min(static_cast<int>(std::floor(whole * 1000.0)), kMostRunning);
        auto const now = clock();
        if (perMille <= lastPerMille || now - lastTime < std::chrono::seconds(1))
            return;
        lastPerMille = perMille;
        lastTime = now;
    }
    send(perMille, runningText + juce::String(perMille / 10) + "%");
}

void WorkProgress::done()
{
    {
        std::lock_guard lock(mutex);
        auto const now = clock();
        // The whole closes the bar with the answer, also within a second of the last report: a
        // call's last second is a large share of a short call, which a running report cannot tell.
        if (lastPerMille >= 1000 || now - startTime < std::chrono::seconds(1))
            return;
        lastPerMille = 1000;
        lastTime = now;
    }
    send(1000, runningText + "100%");
}

void WorkProgress::send(int perMille, juce::String const& text)
{
    context.progress(perMille, 1000, text);
}

} // namespace orvello::mcp
