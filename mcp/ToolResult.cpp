/*
 * Makes the error result: structured, images and takeBack keep their empty defaults.
 */
#include "mcp/ToolResult.h"

namespace orvello::mcp {

ToolResult ToolResult::failure(juce::String text)
{
    ToolResult result;
    result.text = std::move(text);
    result.isError = true;
    return result;
}

} // namespace orvello::mcp
