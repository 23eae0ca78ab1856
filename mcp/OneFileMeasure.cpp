/*
 * Turns a path argument into either a measurement or a finished refusal, so a caller need only
 * test measured before going on.
 */
#include "mcp/OneFileMeasure.h"

#include "cli/Echoed.h"
#include "mcp/ToolConventions.h"

namespace orvello::mcp {

OneFileMeasure OneFileMeasure::of(TrackMeasurer& measurer, juce::String const& pathText, CallContext& context)
{
    OneFileMeasure answer;
    auto const path = absolutePathHere(pathText.toStdString());
    if (! path)
    {
        answer.refusal = ToolResult::failure(fromUtf8(cli::echoed(pathText.toStdString())) + ": " + notAnAbsolutePath);
        return answer;
    }

    auto outcome = measurer.measure(*path, nullptr);
    // Asked before the outcome is looked at: a completed measurement is dropped after a cancel,
    // and one that failed meanwhile reads "cancelled", not as a file error.
    if (context.cancelled())
        answer.refusal = ToolResult::failure("cancelled");
    else if (! outcome.measured)
        answer.refusal = ToolResult::failure(fromUtf8(cli::echoed(*path) + ": " + cli::echoedIn(outcome.error, *path)));
    else
        answer.measured = std::move(outcome.measured);
    return answer;
}

} // namespace orvello::mcp
