#pragma once

#include <juce_core/juce_core.h>

// The three kinds of message the server sends. Each is a new object whose members stand in the
// order written, which is their order on the wire.
namespace orvello::mcp {

/** {"jsonrpc": "2.0", "id": id, "result": result}. */
juce::var resultMessage(juce::var const& id, juce::var const& result);

/** {"jsonrpc": "2.0", "error": {"code": code, "message": message}, "id": id}; the "id" member is
    left out (not written as null) when id is void. */
juce::var errorMessage(juce::var const& id, int code, juce::String const& message);

/** {"jsonrpc": "2.0", "method": method, "params": params}. */
juce::var notificationMessage(juce::String const& method, juce::var const& params);

} // namespace orvello::mcp
