#pragma once

#include "mcp/CallContext.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace orvello::mcp {

/** The progress reports of a long-running tool (mastering, checking, tempo): a start text at once,
    then at most one running report a second, each in per mille of 1000 and only when the per mille
    grew, as runningText followed by the percentage ("Mastering: 42%").

    The work may report from threads of its own, also from several at once. Testing for a stop is
    the tool's: it asks before it calls report(). */
class WorkProgress
{
public:
    /** The clock the throttle reads; the steady clock unless a test gives another. */
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /** Reports through context, which outlives this object. */
    WorkProgress(CallContext& context, juce::String runningText, Clock clock = {});

    /** Sends startText as progress 0 of 1000 and starts the throttle afresh from now. */
    void start(juce::String const& startText);

    /** Takes the work's fraction done (clamped to 0..1); sends a running report when its per mille
        (rounded down) is above the last one sent and at least a second has passed since then. */
    void report(double fraction);

private:
    CallContext& context;
    juce::String runningText;
    Clock clock;
    std::mutex mutex;
    int lastPerMille = 0;
    std::chrono::steady_clock::time_point lastTime;
};

} // namespace orvello::mcp
