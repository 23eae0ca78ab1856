#pragma once

#include "mcp/Tool.h"

namespace orvello::mcp {

/** master_targets: the targets the master tools accept, with the names a caller may use for each
    and the loudness, ceiling, rate and bits of the master it makes. Reads no file. */
class MasterTargetsTool : public Tool
{
public:
    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** The command line's target table as text and one row per target; takes no arguments. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;
};

} // namespace orvello::mcp
