#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace orvello::meter {

/**
    Tells its owner on the message thread when the system's default output changes. macOS
    reports the change on one of its own threads, which only triggers the asynchronous update;
    this system has no such notice, so nothing is registered and only an explicit
    triggerAsyncUpdate calls the callback.
*/
class DefaultOutputWatch : public juce::AsyncUpdater
{
public:
    /** A watch that calls `callback` (when set) on the message thread. */
    explicit DefaultOutputWatch(std::function<void()> callback);
    ~DefaultOutputWatch() override;

    void handleAsyncUpdate() override;

    std::function<void()> callback;
};

} // namespace orvello::meter
