#pragma once

#include "mcp/CallContext.h"
#include "mcp/ToolResult.h"

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** One tool the MCP server offers.

    The server owns its tools for its whole life. Calls never overlap, but they run on the server's
    worker thread (or on the reading thread inside a batch), while the describing operations are
    called on the reading thread, also during a call: those must not touch what call() changes. */
class Tool
{
public:
    virtual ~Tool() = default;

    /** The tool's name, unique among the server's tools ("measure_loudness"). */
    virtual juce::String name() const = 0;

    /** A short title for people. */
    virtual juce::String title() const = 0;

    /** The text an assistant reads to choose the tool. */
    virtual juce::String description() const = 0;

    /** The JSON Schema of the arguments object. The server refuses argument names it does not list
        when its "additionalProperties" is false; every other check is the tool's own. */
    virtual juce::var inputSchema() const = 0;

    /** The JSON Schema of the structured result. */
    virtual juce::var outputSchema() const = 0;

    /** The annotation object: the title and the four behaviour hints. */
    virtual juce::var annotations() const = 0;

    /** Does the work with the given arguments (void when the client sent none) and answers. A
        refusal is a ToolResult::failure, never an exception; an exception that escapes becomes a
        failure with its text. */
    virtual ToolResult call(juce::var const& arguments, CallContext& context) = 0;

    /** Asks a running call to stop. Called on the reading thread under the server's lock, so it
        only raises a flag and returns. Does nothing unless a tool overrides it. */
    virtual void cancel() {}
};

} // namespace orvello::mcp
