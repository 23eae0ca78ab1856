#pragma once

#include "mcp/Tool.h"
#include "measure/ServiceCatalog.h"

namespace orvello::mcp {

/** streaming_targets: each streaming service's target, master ceiling and what it does with a
    quieter track, with no file. */
class StreamingTargetsTool : public Tool
{
public:
    /** Reads the catalogue, which outlives the tool. */
    explicit StreamingTargetsTool(ServiceCatalog const& catalog);

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** The targets table and one row per service; takes no arguments and cannot fail. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

private:
    ServiceCatalog const& catalog;
};

} // namespace orvello::mcp
