#pragma once

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** Where the server's answers and notifications go: the only way a message leaves the server.
    Called from the reading thread and from the worker thread at once, so an implementation keeps
    every message whole. */
class Outbox
{
public:
    virtual ~Outbox() = default;

    /** Sends one message (a JSON object, or the array of a batch answer). */
    virtual void send(juce::var const& message) = 0;
};

} // namespace orvello::mcp
