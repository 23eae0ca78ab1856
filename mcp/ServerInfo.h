#pragma once

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** How the server introduces itself in its initialize answer. */
struct ServerInfo
{
    /** The programmatic name ("vantrel"). */
    juce::String name;
    /** The name shown to people; sent from protocol version 2025-06-18 on. */
    juce::String title;
    /** The program's version. */
    juce::String version;
    /** The text that tells an assistant when to use which tool. */
    juce::String instructions;
};

} // namespace orvello::mcp
