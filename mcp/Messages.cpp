/*
 * Builds the JSON-RPC 2.0 envelopes as juce objects and leaves serialising and sending to the
 * caller.
 */
#include "mcp/Messages.h"

#include "measure/json/JsonWriter.h"

namespace orvello::mcp {

juce::var resultMessage(juce::var const& id, juce::var const& result)
{
    return json::object({ { "jsonrpc", "2.0" }, { "id", id }, { "result", result } });
}

juce::var errorMessage(juce::var const& id, int code, juce::String const& message)
{
    auto answer = json::object({ { "jsonrpc", "2.0" },
                                 { "error", json::object({ { "code", code }, { "message", message } }) } });
    // Added afterwards because the list above cannot leave a member out. Only void counts as
    // absent: an id of 0 is still written.
    if (! id.isVoid())
        answer.getDynamicObject()->setProperty("id", id);
    return answer;
}

juce::var notificationMessage(juce::String const& method, juce::var const& params)
{
    return json::object({ { "jsonrpc", "2.0" }, { "method", method }, { "params", params } });
}

} // namespace orvello::mcp
