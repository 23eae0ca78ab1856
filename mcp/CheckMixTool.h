#pragma once

#include "mcp/Tool.h"

#include <atomic>

namespace orvello::mcp {

/** check_mix: what is wrong with a mix before mastering, through the check command's mix check:
    its report as text and the findings, not-measured and not-found kinds and loudness as a
    structured result. Only reads the file. */
class CheckMixTool : public Tool
{
public:
    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Checks the "path", reporting progress. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running check at its next progress report. */
    void cancel() override;

private:
    std::atomic<bool> cancelRequest { false };
};

} // namespace orvello::mcp
