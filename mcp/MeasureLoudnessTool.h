#pragma once

#include "mcp/Tool.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"
#include "measure/TrackMeasurerPool.h"

#include <string>

namespace orvello::mcp {

/** measure_loudness: measures files side by side, answering as one after another, and says what each streaming service does
    with each; files that cannot be measured are listed apart and never fail the whole call. */
class MeasureLoudnessTool : public Tool
{
public:
    /** The most files one call takes. */
    static constexpr int maxFiles = 1000;

    /** Measures through the factory and judges against the catalogue; both outlive the tool. */
    MeasureLoudnessTool(SourceFactory const& factory, ServiceCatalog const& catalog);

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Measures the "paths" in order, reporting progress before each file and stopping at the
        next file once the client cancelled. An error only when no file was measured. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running analyses. */
    void cancel() override;

private:
    TrackMeasurerPool pool;
    std::string formats;
};

} // namespace orvello::mcp
