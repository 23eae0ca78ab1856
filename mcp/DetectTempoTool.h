#pragma once

#include "cli/TempoAnalyzer.h"
#include "mcp/Tool.h"
#include "measure/sources/SourceFactory.h"

namespace orvello::mcp {

/** detect_tempo: one file's tempo with its confidence, half and double time, beat grid, range
    and the whole track's candidates, through the tempo command's detection. */
class DetectTempoTool : public Tool
{
public:
    /** Reads through the factory, which outlives the tool. */
    explicit DetectTempoTool(SourceFactory const& factory);

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Detects the tempo of the "path", reporting progress. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running detection at its next check. */
    void cancel() override;

private:
    SourceFactory const& factory;
    TempoAnalyzer analyzer;
};

} // namespace orvello::mcp
