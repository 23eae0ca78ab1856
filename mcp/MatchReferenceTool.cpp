/*
 * Masters one or more files to the loudness of a reference track and reports how far each master
 * lies from it. A call checks its arguments, measures the reference into a plan, builds a run from
 * the plan and the sources, and turns what the run made into text and structured data. Cancelling
 * reaches both working phases: cancel sets an atomic flag, which the callbacks poll together with
 * the context's own cancelled state. The schemas are written apart from the code that reads the
 * arguments and fills the result, so they have to change together.
 */
#include "mcp/MatchReferenceTool.h"

#include "cli/master/ReferenceMaster.h"
#include "mcp/MasterArgs.h"
#include "mcp/MasterJson.h"
#include "mcp/ToolConventions.h"
#include "mcp/WorkProgress.h"
#include "measure/json/JsonWriter.h"

#include <sstream>

namespace orvello::mcp {

namespace {

using cli::master::MasterAsk;
using cli::master::MasterMade;
using cli::master::ReferencePlan;

// Answers two mistakes, no usable source and no usable reference, so it has to explain both
// arguments.
char const* const noSources
    = "give path (the absolute path of the audio file to master) or files (several), and reference (the absolute path "
      "of the track to match), e.g. {\"path\": \"/Users/me/Music/mix.wav\", \"reference\": "
      "\"/Users/me/Music/their-single.wav\"}";

juce::var described(char const* type, char const* description)
{
    return describedSchema(type, description);
}

// Master less reference, so a negative lufs means a quieter master: -9.4 against a reference at
// -9.0 gives -0.4. The peak is compared with the reference's own reading, not with the ceiling:
// for a reference at 0.5 dBTP, capped to a ceiling of 0.0, a master at -0.5 gives -1.0.
juce::var differenceOf(ReferencePlan const& plan, MasterMade const& made)
{
    // The empty var becomes the null that the output schema allows for difference. call uses the
    // same test to decide whether a master was written, so the two conditions should stay alike.
    if (made.file.empty() || ! made.result)
        return {};
    auto const& result = *made.result;
    // Without a true-peak reading the reference counts as 0.0 dBTP, and the difference is then the
    // master's own peak.
    double const peak = plan.reading.truePeak ? *plan.reading.truePeak : 0.0;
    return json::object({ { "lufs", finiteOrNull(result.integratedLufs - plan.lufs) },
                          { "true_peak_db", finiteOrNull(result.truePeakDbtp - peak) },
                          { "words", fromUtf8(cli::master::differenceLine(plan, result)) } });
}

} // namespace

MatchReferenceTool::MatchReferenceTool(cli::master::MasterRun::Engines engines)
    : engines(std::move(engines))
{
}

juce::String MatchReferenceTool::name() const
{
    return "match_reference";
}

juce::String MatchReferenceTool::title() const
{
    return "Master to a reference";
}

juce::String MatchReferenceTool::description() const
{
    return "Masters audio files on this computer as loud as a reference track (\"make it as loud as this song\"), with "
           "Mirrowen Vantrel's engine: the reference's integrated loudness (LUFS) is the target and its true peak the "
           "ceiling, at most 0.0 dBTP; that loudness is a ceiling, never passed: a master may stop short of it to spare the "
           "music, and its result then says how far under and why. Each master is written as a new file beside its source (or into out_dir), 24-bit "
           "WAV at the source's sample rate unless format or bits say otherwise; nothing is overwritten and nothing is "
           "uploaded. path is one file, files several. Put every file of one request into one call: calls run one at a "
           "time, so a call queued behind others can time out before it starts. "
           "A source that clips is refused when its master would be louder, unless force is true. About half "
           "a minute to two minutes for a song. Returns the reference's readings, the ceiling used and why, and per "
           "master its file and readings, the difference (master less reference) and its damage: its grade's words and "
           "the number beside them, 0 (none) to 4 (the worst).";
}

juce::var MatchReferenceTool::inputSchema() const
{
    auto properties = json::object(
        { { "path", described("string", "absolute path of the audio file to master; ~ is the home folder. Give path or files") },
          { "files", masterargs::filesSchema(
                         "absolute paths of several audio files, each mastered as loud as the reference; in place of path") },
          { "reference", described("string", "absolute path of the track whose loudness to match") },
          { "out_dir", masterargs::outDirSchema() },
          { "format", masterargs::formatSchema() },
          { "bits", masterargs::bitsSchema() },
          { "force", masterargs::forceSchema() } });
    // Only reference is listed as required, because the sources may come as path or as files; call
    // leaves that check to readSources.
    return json::object({ { "type", "object" },
                          { "properties", properties },
                          { "required", juce::Array<juce::var> { "reference" } },
                          { "additionalProperties", false } });
}

juce::var MatchReferenceTool::outputSchema() const
{
    auto reference = json::object({ { "type", "object" },
                                    { "description", "the reference track and its readings" },
                                    { "properties",
                                      json::object(
                                          { { "file", described("string", "the reference's absolute path") },
                                            { "integrated_lufs", described("number", "its integrated loudness, LUFS") },
                                            { "true_peak_dbtp", described("number", "its true peak, dBTP") },
                                            { "lra_lu", describedSchema(juce::Array<juce::var> { "number", "null" },
                                                                        "its loudness range, LU") },
                                            { "plr_db", describedSchema(juce::Array<juce::var> { "number", "null" },
                                                                        "its peak-to-loudness ratio, dB") },
                                            { "readings", described("string", "its readings in words") } }) },
                                    { "required", juce::Array<juce::var> { "file", "integrated_lufs", "true_peak_dbtp" } } });

    auto difference = json::object(
        { { "type", juce::Array<juce::var> { "object", "null" } },
          { "description", "the master against the reference; null when no master was written" },
          { "properties", json::object({ { "lufs", described("number", "LU, the master less the reference") },
                                         { "true_peak_db", described("number", "dB, the master less the reference") },
                                         { "words", described("string", "the difference in words") } }) } });
    auto master = madeSchema(MadeBy::reference);
    // madeJson's object has no difference, since call adds it to each entry, so the shared schema
    // is extended here. A juce::var holds its object by reference, so setting the property through
    // this temporary changes master itself. It relies on madeSchema giving an object under
    // properties.
    master["properties"].getDynamicObject()->setProperty("difference", difference);

    auto properties = json::object(
        { { "reference", reference },
          { "target_lufs", described("number", "the loudness mastered to: the reference's") },
          { "ceiling_dbtp", described("number", "the true-peak ceiling used") },
          { "ceiling_capped", described("boolean", "the reference peaks over 0.0 dBTP, so the ceiling is 0.0") },
          { "ceiling", described("string", "the ceiling used and why, in words") },
          { "masters", json::object({ { "type", "array" },
                                      { "description", "one master per source file, in the order given" },
                                      { "items", master } }) } });
    // Gathered from the object above, so a property added there is required at once, and call must
    // then set it in every structured result.
    juce::Array<juce::var> required;
    for (auto const& property : properties.getDynamicObject()->getProperties())
        required.add(property.name.toString());
    return json::object({ { "type", "object" }, { "properties", properties }, { "required", required } });
}

juce::var MatchReferenceTool::annotations() const
{
    return writingAnnotations(title());
}

ToolResult MatchReferenceTool::call(juce::var const& arguments, CallContext& context)
{
    // Clears what an earlier cancel left behind. The flag belongs to the tool and outlives a call,
    // so without this one cancel would end every later call as well. It also means that two calls
    // running at once on the same object would share it.
    cancelRequest.exchange(false);

    MasterAsk ask;
    std::string error;
    // The argument checks come before any measuring, so a malformed request is refused without
    // audio work.
    if (! masterargs::readSources(arguments, ask.sources, error, noSources))
        return ToolResult::failure(fromUtf8(error));
    auto const& referenceArgument = arguments["reference"];
    // A missing reference reads as a void var, which is not a string, so it gets the same answer
    // as a number or an empty string.
    if (! referenceArgument.isString() || referenceArgument.toString().isEmpty())
        return ToolResult::failure(noSources);
    auto const reference = absolutePathHere(referenceArgument.toString().toStdString());
    if (! reference)
        return ToolResult::failure(juce::String("reference: ") + notAnAbsolutePath);
    if (! masterargs::readDelivery(arguments, ask, error))
        return ToolResult::failure(fromUtf8(error));

    // Measuring the reference takes a few hundredths of the call; the masters the rest.
    constexpr double referenceShare = 0.05;
    WorkProgress progress(context, "Mastering: ");
    progress.start("Measuring the reference");
    // Either source is enough to stop: this tool's own flag or the client's cancel seen through
    // the context. Both can change at any moment, so this is asked anew each time and its answer
    // is not kept.
    auto const stopAsked = [&] { return cancelRequest.load() || context.cancelled(); };
    auto const plan = cli::master::planOf(
        *reference, error,
        [&](double fraction) {
            // Scales the measuring into the first part of the bar: half measured reports 0.05 *
            // 0.5 = 0.025. Once a stop is asked, nothing more is reported.
            if (! stopAsked())
                progress.report(referenceShare * fraction);
        },
        stopAsked);
    // Tested before the plan, so that a cancelled measurement is answered as cancelled and not as
    // an error of the reference. It also catches a stop that came after a successful measurement,
    // before any mastering begins.
    if (stopAsked())
        return ToolResult::failure("cancelled");
    if (! plan)
        return ToolResult::failure(fromUtf8(error));

    // ask is moved from here and must not be used below. The plan is only read and has to outlive
    // the run, since the report and the differences need it.
    cli::master::MasterRun run(cli::master::askOf(*plan, std::move(ask)), engines);
    run.workersOption = false;
    cli::master::foreseeReference(run, *plan);
    // Starts at 0.05, where the reports of the measuring end, so the bar does not fall back
    // between the phases.
    progress.startPart("Mastering to the reference's loudness", referenceShare);
    // Returning true asks the run to stop, false lets it go on. A stopped run has no early return
    // of its own: what it hands back passes through the same report below, and isError then
    // depends on whether a file was written.
    auto const made = run.run(nullptr, [&](vantrel::MasterBoard const& board) {
        if (cancelRequest.load() || context.cancelled())
            return true;
        progress.report(run.overall(board));
        return false;
    });

    std::ostringstream text;
    cli::master::write(text, *plan, made);
    bool clipped = false;
    bool written = false;
    juce::Array<juce::var> masters;
    for (auto const& one : made)
    {
        // Both flags collect over all masters. With three sources of which two clip, the hint
        // about force is added to the text once, not twice.
        clipped = clipped || one.clipped;
        written = written || (! one.file.empty() && one.result);
        auto entry = madeJson(one);
        entry.getDynamicObject()->setProperty("difference", differenceOf(*plan, one));
        masters.add(entry);
    }
    if (clipped)
        text << '\n' << cli::master::kClippedSource << ": force true masters it anyway\n";

    auto const& reading = plan->reading;
    // The reference's readings stand as measured, while target and ceiling come from the plan. A
    // reference peaking at 0.4 dBTP thus shows true_peak_dbtp 0.4 beside ceiling_dbtp 0.0 and
    // ceiling_capped true.
    auto structured = json::object(
        { { "reference", json::object({ { "file", fromUtf8(plan->path) },
                                        { "integrated_lufs", finiteOrNull(reading.lufs) },
                                        { "true_peak_dbtp", finiteOrNull(reading.truePeak) },
                                        { "lra_lu", finiteOrNull(reading.lra) },
                                        { "plr_db", finiteOrNull(reading.plr) },
                                        { "readings", fromUtf8(cli::master::referenceLine(reading)) } }) },
          { "target_lufs", plan->lufs },
          { "ceiling_dbtp", plan->ceiling },
          { "ceiling_capped", plan->capped },
          { "ceiling", fromUtf8(cli::master::ceilingWords(*plan)) },
          { "masters", masters } });

    ToolResult result;
    result.text = fromUtf8(text.str()).trimEnd();
    result.structured = structured;
    // One written master makes the call a success: with one of three files written, isError is
    // false and the other two explain themselves in their own entries.
    result.isError = ! written;
    // Completion is announced only for a call that wrote something and was not cancelled.
    if (written && ! cancelRequest.load() && ! context.cancelled())
        progress.done();
    return result;
}

void MatchReferenceTool::cancel()
{
    // Only sets the flag and returns without waiting; the running call notices at its next poll.
    cancelRequest.exchange(true);
}

} // namespace orvello::mcp
