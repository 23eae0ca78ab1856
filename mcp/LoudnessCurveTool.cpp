/*
 * Measures one file and returns its loudness over time at a chosen step, as CSV text and as
 * parallel arrays in which one index is one point in time. The step is handled in tenths of a
 * second, the spacing of the readings. Its form is checked before the measurement, but whether it
 * keeps the answer within maxPoints is known only afterwards, when the number of readings is. The
 * measurer is shared between call, which runs it, and cancel, which stops it.
 */
#include "mcp/LoudnessCurveTool.h"

#include "cli/Curve.h"
#include "cli/CurveWriter.h"
#include "mcp/OneFileMeasure.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvello::mcp {

namespace {

// The type may be one name or an array of names, such as number and null for readings that can be
// missing.
juce::var arrayOfType(juce::var type, char const* description)
{
    return json::schema::arrayOf(json::object({ { "type", type } }), description);
}

// Two decimals: -14.237 becomes -14.24. A missing reading becomes a void var, which is null in
// JSON, so the arrays keep equal lengths.
juce::var rounded(std::optional<double> const& value)
{
    return value ? juce::var(std::round(*value * 100.0) / 100.0) : juce::var();
}

// Tested before converting, because a juce::var also turns booleans and strings into doubles: true
// would pass as a step of 1 second.
bool isNumber(juce::var const& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

} // namespace

LoudnessCurveTool::LoudnessCurveTool(SourceFactory const& factory, ServiceCatalog const& catalog)
    : measurer(factory, catalog)
{
}

juce::String LoudnessCurveTool::name() const
{
    return "loudness_curve";
}

juce::String LoudnessCurveTool::title() const
{
    return "Loudness curve";
}

juce::String LoudnessCurveTool::description() const
{
    return "One audio file's loudness over time, read on this computer: the short-term (3 s window) and momentary "
           "(400 ms window) loudness in LUFS at every step, each the window ending at that time: every 0.1 s unless "
           "step_seconds says otherwise (a track over 5 minutes: the least step within 3000 points). Use it for where "
           "a track gets loud or quiet, how its parts compare, or a drop or a fade; measure_loudness gives the totals.";
}

juce::var LoudnessCurveTool::inputSchema() const
{
    auto const path = json::object({ { "type", "string" },
                                     { "description", "the audio file's absolute path; ~ is the home folder" } });
    auto const step = json::object(
        { { "type", "number" },
          { "minimum", 0.1 },
          { "default", 0.1 },
          { "description", "seconds between points, a multiple of 0.1; 0.1 (every reading, as the CLI's curve) unless "
                           "given, or for a track over 5 minutes the least step within 3000 points" } });
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "path", path }, { "step_seconds", step } }) },
                          { "required", juce::Array<juce::var> { "path" } },
                          { "additionalProperties", false } });
}

juce::var LoudnessCurveTool::outputSchema() const
{
    using namespace json::schema;
    juce::Array<juce::var> const numberOrNull { "number", "null" };
    auto* properties = new juce::DynamicObject();
    properties->setProperty("file", of("string", "the file measured"));
    properties->setProperty("step_seconds", of("number", "seconds between points"));
    properties->setProperty("time_s", arrayOfType("number", "the end of each point's windows"));
    properties->setProperty("short_term_lufs", arrayOfType(numberOrNull, "the 3 s window; null in the first 3 s and in silence"));
    properties->setProperty("momentary_lufs", arrayOfType(numberOrNull, "the 400 ms window; null in the first 0.4 s and in silence"));
    return objectOf(properties);
}

juce::var LoudnessCurveTool::annotations() const
{
    return readOnlyAnnotations(title());
}

// A division that rounds up: 3000 readings give 1, and 6000 give (6000 + 2999) / 3000 = 2, a step
// of 0.2 s.
std::int64_t LoudnessCurveTool::leastTenths(std::int64_t readings)
{
    return (readings + maxPoints - 1) / maxPoints;
}

// Needs tenths of at least 1, which call ensures. With 6000 readings and a step of 1 tenth there
// would be 6000 points, so a defaulted step becomes 2 and an asked one gives nothing. The
// comparison stays in doubles, so a huge asked step needs no conversion to an integer.
std::optional<double> LoudnessCurveTool::stepFor(std::int64_t readings, double tenths, bool defaulted)
{
    if (std::floor(static_cast<double>(readings) / tenths) <= static_cast<double>(maxPoints))
        return tenths;
    if (defaulted)
        return static_cast<double>(leastTenths(readings));
    return std::nullopt;
}

ToolResult LoudnessCurveTool::call(juce::var const& arguments, CallContext& context)
{
    auto const& pathArgument = arguments["path"];
    if (! pathArgument.isString() || pathArgument.toString().isEmpty())
        return ToolResult::failure("path: give the absolute path of one audio file, e.g. {\"path\": "
                                   "\"/Users/me/Music/track.wav\", \"step_seconds\": 1}");

    double tenths = 1.0;
    auto const& stepArgument = arguments["step_seconds"];
    // A null step_seconds parses to void as well, so it is treated like an absent one.
    bool const defaulted = stepArgument.isVoid();
    if (! defaulted)
    {
        // Anything but a number becomes NaN, so one test refuses wrong types, infinities and too
        // small steps alike. The bound lies just under 0.1 to leave room for rounding in the value
        // sent.
        double const seconds = isNumber(stepArgument) ? static_cast<double>(stepArgument) : std::nan("");
        if (! std::isfinite(seconds) || seconds < 0.099999999)
            return ToolResult::failure("step_seconds: a number of seconds, at least 0.1");
        // Steps between tenths go to the nearest one, halves upwards: 0.25 s is 2.5 tenths and
        // becomes 3, so 0.3 s.
        tenths = std::round(seconds * 10.0);
    }

    auto measure = OneFileMeasure::of(measurer, pathArgument.toString(), context);
    if (! measure.measured)
        return measure.refusal;
    // Refers into measure, which therefore has to live until the answer is built.
    auto const& measured = *measure.measured;

    auto const readings = static_cast<std::int64_t>(measured.report.shortTerm.size());
    auto const step = stepFor(readings, tenths, defaulted);
    if (! step)
    {
        // Written as whole seconds and a remainder, so 12 tenths read as 1.2 without any
        // floating-point formatting.
        auto const least = leastTenths(readings);
        return ToolResult::failure("that is more than " + juce::String(maxPoints) + " points: give step_seconds "
                                   + juce::String(least / 10) + "." + juce::String(least % 10) + " or more");
    }

    // curveOf walks int steps; a step beyond every reading gives no points at any size.
    auto const walked = static_cast<int>(std::min(*step, static_cast<double>(readings + 1)));
    auto const curve = cli::curveOf(measured, walked);

    juce::Array<juce::var> times, shortTerm, momentary;
    for (auto const& point : curve.points)
    {
        times.add(std::round(point.seconds * 10.0) / 10.0);
        shortTerm.add(rounded(point.shortTerm));
        momentary.add(rounded(point.momentary));
    }

    // The text is written from the same curve as the arrays; the rounding above applies to the
    // arrays only.
    std::ostringstream csv;
    cli::CurveWriter::forFormat("csv")->write(csv, curve);

    ToolResult result;
    result.text = fromUtf8(measured.file) + "\n" + fromUtf8(csv.str()).trimEnd();
    // step_seconds is the step after defaulting and rounding, not the bounded one used for the
    // walk, so a very long asked step is reported as such.
    result.structured = json::object({ { "file", fromUtf8(measured.file) },
                                       { "step_seconds", *step * 0.1 },
                                       { "time_s", times },
                                       { "short_term_lufs", shortTerm },
                                       { "momentary_lufs", momentary } });
    return result;
}

void LoudnessCurveTool::cancel()
{
    measurer.cancel();
}

} // namespace orvello::mcp
