#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

namespace orvello::vantrel {

/**
    A call made once on the message thread, a delay after it was armed, by a timer its owner holds:
    unlike juce::Timer::callAfterDelay it ends with its owner, so that nothing the desk asked for is
    left pending when the program ends. Arming it again while it waits keeps the first deadline.
*/
class OneShot : private juce::Timer
{
public:
    explicit OneShot(std::function<void()> fn) : call(std::move(fn)) {}
    ~OneShot() override { stopTimer(); }

    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    /** Calls the function `ms` milliseconds from now unless a call is already waiting. */
    void arm(int ms)
    {
        if (!isTimerRunning())
            startTimer(ms);
    }
    /** Whether a call waits. */
    bool armed() const noexcept { return isTimerRunning(); }
    /** Drops the waiting call, if any. */
    void cancel() { stopTimer(); }
    /** Makes the waiting call now, if any. */
    void runNow()
    {
        if (!isTimerRunning())
            return;
        stopTimer();
        call();
    }

private:
    void timerCallback() override
    {
        stopTimer();
        call();
    }

    std::function<void()> call;
};

} // namespace orvello::vantrel
