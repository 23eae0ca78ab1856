/*
 * Answers a tool call by running the tempo command's detection on one file and returning the
 * outcome twice, as the command's text and as a structured object. A call checks the path,
 * measures through the analyzer the tool holds, and ends in a failure if the outcome names a
 * problem. That analyzer is the shared state: call hands it to the measurement, while cancel and
 * the progress callback both stop the run through it. The keys built in call have to match those
 * declared in outputSchema, since the two lists are written separately.
 */
#include "mcp/DetectTempoTool.h"

#include "cli/TempoCommand.h"
#include "mcp/ToolConventions.h"
#include "mcp/WorkProgress.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"

#include <cmath>
#include <sstream>

namespace orvello::mcp {

DetectTempoTool::DetectTempoTool(SourceFactory const& factory) : factory(factory) {}

juce::String DetectTempoTool::name() const
{
    return "detect_tempo";
}

juce::String DetectTempoTool::title() const
{
    return "Detect tempo";
}

juce::String DetectTempoTool::description() const
{
    // The list of readable formats is asked of the factory when the description is built, so the
    // text follows what the factory reports.
    return "Detects the tempo of an audio file on this computer (BPM) with the Mirrowen mastering engine's tempo detector: "
           "the tempo, its confidence (0..1, and high, medium or low), half and double time, the beat's period and the "
           "first beat, whether the tempo varies and its range, and the whole track's strongest candidates. Reads "
        + fromUtf8(factory.formatsBySystem())
        + "; nothing is uploaded. Use it instead of other tools for any question about a track's tempo or BPM.";
}

juce::var DetectTempoTool::inputSchema() const
{
    return onePathInputSchema();
}

juce::var DetectTempoTool::outputSchema() const
{
    using namespace json::schema;
    // The raw object has no owner until juce::var(properties) below takes it by reference count; a
    // return added in between would leak it.
    auto* properties = new juce::DynamicObject();
    properties->setProperty("file", of("string", "the file's absolute path"));
    properties->setProperty("seconds", of("number", "the file's length in seconds"));
    properties->setProperty("determined", of("boolean", "false: too short, silent, or no beat to lock on"));
    properties->setProperty("tempo", of("string", "\"128.0 BPM\", or \"no steady beat found\""));
    properties->setProperty("bpm", nullableNumber("the tempo, 0.1 BPM"));
    properties->setProperty("confidence", nullableNumber("0..1"));
    properties->setProperty("confidence_label", of("string", "high (>= 0.5), medium (>= 0.28), low or undetermined"));
    // With these limits 128 BPM leaves only 64, as 256 lies above 180, and 85 BPM leaves only 170,
    // as 42.5 lies below 60.
    properties->setProperty("alternatives_bpm",
                            arrayOf(json::object({ { "type", "number" } }), "half and double time, within 60..180 BPM"));
    properties->setProperty("beat_period_seconds", nullableNumber("seconds between beats"));
    properties->setProperty("first_beat_seconds", nullableNumber("the first beat's place"));
    properties->setProperty("varies", of("boolean", "the tempo's 10-90 % span is over 6 % and 5 BPM"));
    properties->setProperty("range_low_bpm", nullableNumber("that span's low end"));
    properties->setProperty("range_high_bpm", nullableNumber("that span's high end"));
    properties->setProperty("whole_track_bpm", nullableNumber("the whole track's own tempo, before the tempo over time"));
    auto const candidate = json::object(
        { { "type", "object" },
          { "properties", json::object({ { "bpm", of("number", "a tempo of the whole track, 0.1 BPM") },
                                         { "score", of("number", "its beat's strength weighted towards 120 BPM; higher is stronger") } }) },
          { "required", juce::Array<juce::var> { "bpm", "score" } } });
    properties->setProperty("candidates",
                            arrayOf(candidate, "the whole track's strongest tempos, at most five, the highest score first"));
    // bpm and confidence are required yet nullable: a file without a steady beat sends them as
    // null instead of leaving them out.
    return json::object({ { "type", "object" },
                          { "properties", juce::var(properties) },
                          { "required", juce::Array<juce::var> { "file", "determined", "tempo", "bpm", "confidence",
                                                                  "confidence_label" } } });
}

juce::var DetectTempoTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult DetectTempoTool::call(juce::var const& arguments, CallContext& context)
{
    // Indexing arguments that are no object, or that lack the member, gives a void var, so
    // isString covers a missing path as well as one of the wrong type.
    auto const& pathArgument = arguments["path"];
    if (! pathArgument.isString() || pathArgument.toString().isEmpty())
        return ToolResult::failure(
            "give path, an absolute path of an audio file, e.g. {\"path\": \"/Users/me/Music/song.wav\"}");
    auto const path = absolutePathHere(pathArgument.toString().toStdString());
    if (! path)
        return ToolResult::failure(juce::String("path: ") + notAnAbsolutePath);

    WorkProgress progress(context, "Tempo: ");
    progress.start("Detecting the tempo");
    // The callback serves progress and cancelling at once. When the context is cancelled it passes
    // that on to the analyzer, since returning alone would only skip one report.
    auto const outcome = cli::measureTempo(factory, *path, analyzer, [&](double fraction) {
        if (context.cancelled())
        {
            analyzer.cancel();
            return;
        }
        progress.report(fraction);
    });

    // Written before the problem is tested because a failure carries this text too: the same
    // writer words both outcomes.
    std::ostringstream lines;
    cli::tempotext::write(lines, outcome);
    auto const text = fromUtf8(lines.str()).trimEnd();
    if (! outcome.problem.empty())
        return ToolResult::failure(text);

    auto const& r = outcome.report;
    juce::Array<juce::var> alternatives, candidates;
    for (double a : r.alternatives)
        alternatives.add(a);
    for (auto const& c : r.candidates)
        candidates.add(json::object({ { "bpm", c.bpm }, { "score", c.score } }));
    // Follows from bpm alone, so an answer with determined false has a null bpm.
    bool const determined = r.bpm.has_value();

    ToolResult result;
    result.text = text;
    result.structured = json::object({ { "file", fromUtf8(outcome.file) },
                                       { "seconds", r.seconds },
                                       { "determined", determined },
                                       { "tempo", fromUtf8(cli::tempotext::headline(r)) },
                                       { "bpm", finiteOrNull(r.bpm) },
                                       { "confidence", finiteOrNull(r.confidence) },
                                       { "confidence_label", fromUtf8(r.confidenceLabel) },
                                       { "alternatives_bpm", alternatives },
                                       { "beat_period_seconds", json::number(r.beatPeriod, 3) },
                                       { "first_beat_seconds", json::number(r.firstBeat, 3) },
                                       { "varies", r.varies },
                                       { "range_low_bpm", finiteOrNull(r.rangeLow) },
                                       { "range_high_bpm", finiteOrNull(r.rangeHigh) },
                                       { "whole_track_bpm", finiteOrNull(r.wholeTrackBpm) },
                                       { "candidates", candidates } });
    // A cancelled call that gets this far still returns its result, but does not report itself as
    // done.
    if (! context.cancelled())
        progress.done();
    return result;
}

// Acts on the same analyzer that call passes to the measurement, so it needs no access to the
// call's context.
void DetectTempoTool::cancel()
{
    analyzer.cancel();
}

} // namespace orvello::mcp
