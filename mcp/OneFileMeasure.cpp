#include "mcp/OneFileMeasure.h"

#include "mcp/ToolConventions.h"

namespace orvello::mcp {

OneFileMeasure OneFileMeasure::of(TrackMeasurer& measurer, juce::String const& pathText, CallContext& context)
{
    OneFileMeasure answer;
    auto const path = absolutePathHere(pathText.toStdString());
    if (! path)
    {
        answer.refusal = ToolResult::failure(pathText + ": " + notAnAbsolutePath);
        return answer;
    }

    auto outcome = measurer.measure(*path, nullptr);
    if (context.cancelled())
        answer.refusal = ToolResult::failure("cancelled");
    else if (! outcome.measured)
        answer.refusal = ToolResult::failure(fromUtf8(*path + ": " + outcome.error));
    else
        answer.measured = std::move(outcome.measured);
    return answer;
}

} // namespace orvello::mcp
