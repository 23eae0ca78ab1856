#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace orvello::mcp {

/** One picture of a tool's answer. */
struct ToolImage
{
    /** The picture's media type ("image/png"). */
    juce::String mimeType;
    /** The encoded picture; the server sends it in Base64. */
    juce::MemoryBlock bytes;
};

/** Removes what a call left on disk (see ToolResult::takeBack). */
using TakeBack = std::function<void()>;

/** What a tool call answers. */
struct ToolResult
{
    /** The answer for people; always the first content item, even when empty. */
    juce::String text;
    /** The structured answer, matching the tool's output schema; void for none. */
    juce::var structured;
    /** True when the call failed or was refused. */
    bool isError = false;
    /** Pictures sent after the text, in order. */
    std::vector<ToolImage> images;
    /** Removes what the call left on disk, for an answer that is never sent: a cancel, or the
        server's end, that came after the call's last look at its stop. Empty where the call
        leaves nothing. */
    TakeBack takeBack;

    /** A refusal or failure: the text alone, with the error flag set. */
    static ToolResult failure(juce::String text);
};

} // namespace orvello::mcp
