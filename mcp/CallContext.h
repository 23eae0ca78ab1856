#pragma once

#include <juce_core/juce_core.h>

namespace orvello::mcp {

/** What a running tool call can tell the client and ask of it. Given to Tool::call by the server. */
class CallContext
{
public:
    virtual ~CallContext() = default;

    /** Reports that done of total steps are done, with a short text. Becomes a progress
        notification when the client asked for progress, else does nothing. Safe from any thread. */
    virtual void progress(int done, int total, juce::String const& message) = 0;

    /** True once the client cancelled this call. Safe from any thread. */
    virtual bool cancelled() = 0;
};

} // namespace orvello::mcp
