#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>

namespace juce {
// The framework's own dispatcher of one queued message, defined by its Linux message loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace orvello::testing {

/** Runs posted messages on this (the message) thread until `done` holds or `seconds` pass;
    answers whether it held. */
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

/** Runs every message already queued, and those they post, for `seconds`. */
inline void pumpFor(double seconds)
{
    pumpUntil([] { return false; }, seconds);
}

} // namespace orvello::testing
