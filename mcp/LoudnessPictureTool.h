#pragma once

#include "mcp/Tool.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"
#include "measure/TrackMeasurer.h"

namespace orvello::mcp {

/** loudness_picture: one file's loudness picture as a PNG, with a line of its readings and, for a
    chosen service, what that service does with it. */
class LoudnessPictureTool : public Tool
{
public:
    /** Measures through the factory and the catalogue, whose services are the targets; both
        outlive the tool. */
    LoudnessPictureTool(SourceFactory const& factory, ServiceCatalog const& catalog);

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Checks "path", "target", "width" and "height" in that order, measures the file and draws it. */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running analysis; drawing is not interrupted. */
    void cancel() override;

private:
    ServiceCatalog const* catalog;
    TrackMeasurer measurer;
};

} // namespace orvello::mcp
