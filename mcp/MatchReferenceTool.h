#pragma once

#include "cli/master/MasterRun.h"
#include "mcp/Tool.h"

#include <atomic>

namespace orvello::mcp {

/** match_reference: masters files as loud as a reference track, its true peak the ceiling (at
    most 0.0 dBTP), with the command line's reference run; every master is a new file. */
class MatchReferenceTool : public Tool
{
public:
    /** Masters on the master pool, or on what `engines` makes (tests). */
    explicit MatchReferenceTool(cli::master::MasterRun::Engines engines = {});

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Measures the reference, masters every source to it and answers the report and the masters
        with their difference from the reference. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running call: before the masters start it is refused, during them nothing of them
        is written. */
    void cancel() override;

private:
    cli::master::MasterRun::Engines engines;
    std::atomic<bool> cancelRequest { false };
};

} // namespace orvello::mcp
