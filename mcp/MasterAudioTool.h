#pragma once

#include "cli/master/MasterRun.h"
#include "mcp/Tool.h"

#include <atomic>

namespace orvello::mcp {

/** master_audio: masters files for named targets with the command line's master run; every master
    is a new file beside its source or in out_dir, never written over another. */
class MasterAudioTool : public Tool
{
public:
    /** Masters on the master pool, or on what `engines` makes (tests). */
    explicit MasterAudioTool(cli::master::MasterRun::Engines engines = {});

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Reads and checks the arguments, masters with progress, answers the blocks and "masters". */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running masters at the run's next wait; nothing of them is written. */
    void cancel() override;

private:
    cli::master::MasterRun::Engines engines;
    std::atomic<bool> stopRequest { false };
};

} // namespace orvello::mcp
