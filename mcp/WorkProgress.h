#pragma once

#include "mcp/CallContext.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace orvello::mcp {

/** The progress reports of a long-running tool (mastering, checking, tempo): a start text at once,
    then at most one running report a second, each in per mille of 1000 and only when the per mille
    grew, as runningText followed by the percentage ("Mastering: 42%"). The per mille never falls,
    and 1000 is sent only by done(), once the call has succeeded, with its answer: a call that
    then fails never reads 100 %, and one that succeeds ends its bar whole.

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

    /** The work's next part begins at `from` (0..1) of the whole call: sends `text` at once with
        the per mille sent last (so that it never falls), and from now on report() takes the
        fractions of this part, which fill the call from `from` to its end. */
    void startPart(juce::String const& text, double from);

    /** Takes the work's fraction done (clamped to 0..1); sends a running report when its per mille
        (rounded down, at most 999) is above the last one sent and at least a second has passed
        since then. */
    void report(double fraction);

    /** The work has succeeded and its answer follows at once: sends 1000 unless it was sent or
        the call started less than a second ago (such a call reports nothing but its start text).
        The last running report may be less than a second old. */
    void done();

private:
    void send(int perMille, juce::String const& text);

    CallContext& context;
    juce::String runningText;
    Clock clock;
    std::mutex mutex;
    int lastPerMille = 0;
    double partFrom = 0;
    std::chrono::steady_clock::time_point lastTime;
    std::chrono::steady_clock::time_point startTime;
};

} // namespace orvello::mcp
