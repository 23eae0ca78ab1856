#pragma once

#include "mcp/CallContext.h"
#include "mcp/ToolResult.h"
#include "measure/Measured.h"
#include "measure/TrackMeasurer.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace orvello::mcp {

/** The measurement of one file named by a tool's path argument, or the refusal that ends the call. */
struct OneFileMeasure
{
    /** The measured file, whose path is the resolved absolute path; absent after a refusal. */
    std::optional<Measured> measured;
    /** The refusal when measured is absent. */
    ToolResult refusal;

    /** Resolves pathText (as the client sent it) with absolutePathHere and measures the file
        without an observer. Refuses a path that is not absolute (pathText, ": " and the words of
        notAnAbsolutePath), a call that the client cancelled while measuring ("cancelled", asked after
        the measurement whatever it gave), and a failed measurement (the path, ": " and its words). */
    static OneFileMeasure of(TrackMeasurer& measurer, juce::String const& pathText, CallContext& context);
};

} // namespace orvello::mcp
