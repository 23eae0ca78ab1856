/*
 * Rebuilds a band crest view from a stored measurement result by matching the names of its arrays
 * and numbers. MeasurementCrest::view checks the analyser slot, then walks the arrays for the two
 * tables and the numbers for the scalar fields, handing each finite one to takeNumber. Unknown
 * names are skipped, so the order of the entries matters only when a name occurs twice: the later
 * accepted one wins.
 */
#include "core/session/records/measurement/MeasurementCrest.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace korvane::session {

namespace {

/** The band crest analyser's slot. */
constexpr std::uint8_t kCrestAnalyzer = 9;
constexpr double kTwoTo53 = 9007199254740992.0;

// Stored names carry a length and no terminator, so they are compared as views; a null name
// becomes the empty view, which matches none of the names looked for.
std::string_view nameOf(const char* name, std::size_t length)
{
    return name == nullptr ? std::string_view{} : std::string_view(name, length);
}

// Expects a finite x, which view ensures. Whole-number fields are range-checked before the cast,
// because converting a double that the integer type cannot hold is undefined. The cast drops
// fractions: a blockHops of 2.5 becomes 2.
void takeNumber(analysis::BandCrestResult& v, std::string_view name, double x)
{
    if (name == "blockHops")
    {
        if (x >= 1.0 && x <= 64.0)
            v.blockHops = static_cast<std::int32_t>(x);
    }
    else if (name == "sampleRate")
    {
        if (x > 0.0)
            v.sampleRate = x;
    }
    else if (name == "droppedHops")
    {
        if (x >= 0.0 && x < kTwoTo53)
            v.droppedHops = static_cast<std::uint64_t>(x);
    }
    else if (name == "nonFiniteSamples")
    {
        if (x >= 0.0 && x < kTwoTo53)
            v.nonFiniteSamples = static_cast<std::uint64_t>(x);
    }
    else if (name == "invalidReason")
    {
        if (x >= 0.0 && x <= 2.0)
            v.invalidReason = static_cast<std::int32_t>(x);
    }
    else if (name == "bandEdgeHz[0]")
        v.bandEdgeHz[0] = x;
    else if (name == "bandEdgeHz[1]")
        v.bandEdgeHz[1] = x;
    else if (name == "bandEdgeHz[2]")
        v.bandEdgeHz[2] = x;
    else if (name == "activityFloorDb")
        v.activityFloorDb = x;
    else if (name == "configuredHopMs")
        v.configuredHopMs = x;
    else if (name == "bandShareFloorDb")
        v.bandShareFloorDb = x;
    else if (name == "programmeMeanSquareDb")
        v.programmeMeanSquareDb = x;
    else if (name == "configuredProgrammeFloorDb")
        v.configuredProgrammeFloorDb = x;
}

} // namespace

analysis::BandCrestResult MeasurementCrest::view(const MeasurementResult& result)
{
    analysis::BandCrestResult v;
    if (result.analyzer != kCrestAnalyzer)
        return v;
    // A stored result that does not say how it was configured must not pass for the defaults.
    v.configuredHopMs = std::numeric_limits<double>::quiet_NaN();
    v.configuredProgrammeFloorDb = std::numeric_limits<double>::quiet_NaN();
    v.frames = result.frames;

    for (std::size_t i = 0; i < result.arrayCount && result.arrays != nullptr; ++i)
    {
        const MeasurementArray& a = result.arrays[i];
        const std::string_view name = nameOf(a.name, a.nameLength);
        // The column count must match as well as the name, so a table with another row width is
        // left out instead of being read with the wrong stride.
        if (name == "blocks" && a.columns == 10)
        {
            v.blocks = a.values;
            v.blockCount = a.count;
            v.hopFrames = static_cast<std::int64_t>(a.grid.framesPerRow);
        }
        else if (name == "active" && a.columns == 5)
        {
            v.active = a.values;
            v.activeCount = a.count;
        }
    }

    for (std::size_t i = 0; i < result.numberCount && result.numbers != nullptr; ++i)
    {
        const MeasurementNumber& n = result.numbers[i];
        if (n.hasValue && std::isfinite(n.value))
            takeNumber(v, nameOf(n.name, n.nameLength), n.value);
    }
    return v;
}

} // namespace korvane::session
