#pragma once

#include "mcp/Tool.h"
#include "measure/ServiceCatalog.h"
#include "measure/sources/SourceFactory.h"
#include "measure/TrackMeasurer.h"

#include <cstdint>
#include <optional>

namespace orvello::mcp {

/** loudness_curve: one file's short-term and momentary loudness over time, as CSV text and arrays,
    at most maxPoints points. */
class LoudnessCurveTool : public Tool
{
public:
    /** The most points one answer holds. */
    static constexpr std::int64_t maxPoints = 3000;

    /** Measures through the factory and the catalogue; both outlive the tool. */
    LoudnessCurveTool(SourceFactory const& factory, ServiceCatalog const& catalog);

    juce::String name() const override;
    juce::String title() const override;
    juce::String description() const override;
    juce::var inputSchema() const override;
    juce::var outputSchema() const override;
    juce::var annotations() const override;

    /** Measures the "path" and samples its curves every "step_seconds". */
    ToolResult call(juce::var const& arguments, CallContext& context) override;

    /** Stops the running analysis. */
    void cancel() override;

    /** The step in tenths (a whole number, held as a double so that any asked step keeps its
        value) for that many 0.1 s readings: the asked step when it gives at most maxPoints points;
        else, for a defaulted step, the least step that does, and for an asked one nothing (the
        call refuses and names leastTenths). */
    static std::optional<double> stepFor(std::int64_t readings, double tenths, bool defaulted);

    /** The least step in tenths that gives at most maxPoints points of that many readings. */
    static std::int64_t leastTenths(std::int64_t readings);

private:
    TrackMeasurer measurer;
};

} // namespace orvello::mcp
