/*
 * Checks one audio file for a tool call and returns the findings twice, as text for reading and as
 * JSON for programs. The call tests the path, has cli::check measure the file, writes the text,
 * then copies the same check into an object whose keys are those outputSchema() declares; the two
 * are matched by hand, so a key changed in one must change in the other. A cancel reaches the
 * measuring through one path: the progress callback polls the tool's own flag and the call's
 * context, and turns either into the stop flag that the measuring was given.
 */
#include "mcp/CheckMixTool.h"

#include "cli/check/CheckReport.h"
#include "mcp/ToolConventions.h"
#include "mcp/WorkProgress.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"
#include "measure/reports/UnmasteredSign.h"
#include "measure/reports/VerdictWords.h"

#include <algorithm>
#include <sstream>

namespace orvello::mcp {

namespace {

// A schema of a type and nothing else, for array elements whose meaning is told by the description
// of the array around them.
juce::var typed(char const* type)
{
    return json::object({ { "type", type } });
}

// The var made from properties takes a counted reference to it, so callers pass an object fresh
// from new and must not delete it.
juce::var objectWith(juce::DynamicObject* properties, juce::Array<juce::var> required)
{
    return json::object({ { "type", "object" }, { "properties", juce::var(properties) }, { "required", required } });
}

juce::var objectWith(juce::DynamicObject* properties, juce::Array<juce::var> required, char const* description)
{
    return json::object({ { "type", "object" },
                          { "description", description },
                          { "properties", juce::var(properties) },
                          { "required", required } });
}

juce::var nullableNumber(char const* description)
{
    return json::schema::nullableNumber(description);
}

} // namespace

juce::String CheckMixTool::name() const
{
    return "check_mix";
}

juce::String CheckMixTool::title() const
{
    return "Check a mix";
}

// The order promised here, errors first and the most severe first, is not made in call(), which
// copies the lists as cli::check::told returns them.
juce::String CheckMixTool::description() const
{
    return "Checks an audio file on this computer for what is wrong with the mix before mastering, with the "
           "Mirrowen mastering engine: clipping, DC offset, unused bits, dual mono, silence at the start or end, too "
           "quiet, too short, already limited, a spectral wall (a lossy source), the loudest low note and the lowest low band, "
           "infra-low energy, wide bass, polarity, sibilance, hum. Returns the found ones, errors, warnings, notes, then "
           "readings, each the most severe first, each in the engine's words with its numbers, its places (m:ss), its "
           "severity and confidence (0..1), the ones not measured with why and the ones not found; also the loudness "
           "(LUFS, true peak, LRA, PLR) and whether it looks like an unmastered mix. About as long as the file takes to "
           "measure twice; nothing is uploaded.";
}

// The schema only tells the client what to send; call() still tests path itself before using it.
juce::var CheckMixTool::inputSchema() const
{
    return onePathInputSchema();
}

juce::var CheckMixTool::outputSchema() const
{
    using json::schema::of;
    using json::schema::arrayOf;

    auto* readings = new juce::DynamicObject();
    // A reading may be null and still be required: required asks for the key to be there, not for
    // a number.
    readings->setProperty("integrated_lufs", nullableNumber("the integrated loudness, LUFS; null when not measured"));
    readings->setProperty("true_peak_dbtp", nullableNumber("the true peak, dBTP; null when not measured"));
    readings->setProperty("lra_lu", nullableNumber("the loudness range, LU; null when not measured"));
    readings->setProperty("plr_db", nullableNumber("the peak-to-loudness ratio, dB; null when not measured"));

    auto* number = new juce::DynamicObject();
    number->setProperty("name", of("string", "what the number is"));
    number->setProperty("value", of("number", "its value, in unit"));
    number->setProperty("unit", of("string", "its unit"));

    auto* finding = new juce::DynamicObject();
    finding->setProperty("kind", of("string", "the finding's key, the same in every language"));
    finding->setProperty("name", of("string", "the finding's name"));
    finding->setProperty("words", of("string", "the engine's sentence: relay it"));
    finding->setProperty("style", of("string", "error, warning, note or reading"));
    finding->setProperty("severity", of("number", "0..1, how much it matters for the master"));
    finding->setProperty("confidence", of("number", "0..1, how firmly it is measured"));
    finding->setProperty("handled_by", of("string", "hpf, monoBass: the mastering chain's device that deals with it; person: "
                                                    "a new mix or export does; nothing: it describes the file"));
    finding->setProperty("handled", of("boolean", "the device named by handled_by is on in the mastering plan"));
    finding->setProperty("numbers", arrayOf(objectWith(number, { "name", "value", "unit" }), "the finding's numbers"));
    finding->setProperty("places", arrayOf(typed("string"), "where in the file it is, m:ss"));
    finding->setProperty("places_seconds", arrayOf(typed("number"), "the same places in seconds"));

    auto* notMeasured = new juce::DynamicObject();
    notMeasured->setProperty("kind", of("string", "the finding's key"));
    notMeasured->setProperty("name", of("string", "the finding's name"));
    notMeasured->setProperty("reason", of("string", "why it was not measured"));
    notMeasured->setProperty("words", of("string", "the engine's sentence on it, when it has one"));

    auto* notFound = new juce::DynamicObject();
    notFound->setProperty("kind", of("string", "the finding's key"));
    notFound->setProperty("name", of("string", "the finding's name"));

    auto* top = new juce::DynamicObject();
    top->setProperty("file", of("string", "the file checked, its absolute path"));
    top->setProperty("loudness", of("string", "the readings in one line"));
    top->setProperty("readings", objectWith(readings, { "integrated_lufs", "true_peak_dbtp" }, "the loudness readings"));
    top->setProperty("unmastered", of("string", "none, quiet, peaks_over or clipped"));
    top->setProperty("unmastered_hint", of("string", "\"Looks like an unmastered mix: ...\", empty when it does not"));
    top->setProperty("found", arrayOf(objectWith(finding, { "kind", "name", "words", "style", "severity", "confidence",
                                                            "numbers", "places" }),
                                      "what was found: errors, warnings, notes, then readings, each the most severe "
                                      "first"));
    top->setProperty("not_measured", arrayOf(objectWith(notMeasured, { "kind", "name", "reason" }),
                                             "what could not be looked for in this file, and why"));
    top->setProperty("not_found", arrayOf(objectWith(notFound, { "kind", "name" }), "what was looked for and not found"));
    // Only the keys that call() writes for each successful check are required. loudness, readings,
    // unmastered and unmastered_hint are left out because they are written only when the check has
    // a report.
    return objectWith(top, { "file", "found", "not_measured", "not_found" });
}

juce::var CheckMixTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult CheckMixTool::call(juce::var const& arguments, CallContext& context)
{
    // The flag belongs to the tool, not to the call: left true by an earlier cancel(), it would
    // end this check at its first progress report.
    cancelRequest.exchange(false);

    auto const& pathArgument = arguments["path"];
    // A missing path gives a void var and lands here too. isString() comes first because
    // toString() would turn a number such as 5 into the text "5" and let it through as a path.
    if (! pathArgument.isString() || pathArgument.toString().isEmpty())
        return ToolResult::failure(
            "give path, an absolute path of an audio file, e.g. {\"path\": \"/Users/me/Music/mix.wav\"}");
    auto const path = absolutePathHere(pathArgument.toString().toStdString());
    if (! path)
        return ToolResult::failure(juce::String("path: ") + notAnAbsolutePath);

    // Declared before progress and workers, so it is destroyed after both. The measuring sees this
    // flag alone, neither cancelRequest nor the context.
    std::atomic<bool> stop { false };
    WorkProgress progress(context, "Checking: ");
    progress.start("Checking the mix");
    // The mix's analysers run on the workers of a pool of the call's own beside this thread.
    cli::check::CheckWorkers workers;
    auto const mix = cli::check::checkFile(*path, stop, [&](double fraction) {
        // Once stopped, later reports return here, so the client gets no progress from this
        // callback after its cancel was seen.
        if (stop.load())
            return;
        // Both are polled only when the measuring reports progress, so a cancel takes effect at
        // the next report, not at once.
        if (cancelRequest.load() || context.cancelled())
        {
            stop = true;
            return;
        }
        // A fraction a little out of range is held to its end: 1.02 is reported as 1.0.
        progress.report(std::clamp(fraction, 0.0, 1.0));
    }, &workers);

    // Written before the problem is tested, because the same text serves as the failure's message.
    std::ostringstream lines;
    cli::check::checktext::write(lines, mix);
    auto const text = fromUtf8(lines.str()).trimEnd();
    if (! mix.problem.empty())
        return ToolResult::failure(text);

    auto const told = cli::check::told(mix.check);
    juce::Array<juce::var> found, notMeasured, notFound;
    for (auto const* f : told.found)
    {
        // Made anew for each finding, so one without numbers or places gets empty arrays and the
        // required keys are still there.
        juce::Array<juce::var> numbers, places, seconds;
        for (auto const& n : f->numbers)
        {
            // A share reads as a percent with two decimals and an offset with four in the text.
            int const decimals = n.unit == "share" ? 4 : n.unit == "of full scale" ? 4 : 2;
            // With four decimals a share of 0.1234 still agrees with the 12.34 percent of the
            // text; with two it would read 0.12.
            numbers.add(json::object({ { "name", fromUtf8(n.name) },
                                       { "value", json::number(n.value, decimals) },
                                       { "unit", fromUtf8(n.unit) } }));
        }
        // Both arrays grow in the same pass, so an index means the same place in each: 75.0
        // seconds stands beside 1:15.
        for (double place : f->places)
        {
            places.add(fromUtf8(cli::check::checktext::clock(place)));
            seconds.add(place);
        }
        found.add(json::object({ { "kind", fromUtf8(f->kind) },
                                 { "name", fromUtf8(f->name) },
                                 { "words", fromUtf8(f->words) },
                                 { "style", fromUtf8(f->style) },
                                 { "severity", f->severity },
                                 { "confidence", f->confidence },
                                 { "handled_by", fromUtf8(f->handledBy) },
                                 { "handled", f->handled },
                                 { "numbers", numbers },
                                 { "places", places },
                                 { "places_seconds", seconds } }));
    }
    for (auto const* f : told.notMeasured)
        notMeasured.add(json::object({ { "kind", fromUtf8(f->kind) },
                                       { "name", fromUtf8(f->name) },
                                       { "reason", fromUtf8(f->reason) },
                                       { "words", fromUtf8(f->words) } }));
    for (auto const* f : told.notFound)
        notFound.add(json::object({ { "kind", fromUtf8(f->kind) }, { "name", fromUtf8(f->name) } }));

    // The lists are set even when empty, so a client can tell "nothing found" from a key that is
    // absent.
    auto structured = json::object({ { "file", fromUtf8(mix.file) },
                                     { "found", found },
                                     { "not_measured", notMeasured },
                                     { "not_found", notFound } });
    if (mix.report)
    {
        auto const& r = *mix.report;
        // This points at the object structured already holds, not at a copy, so the properties set
        // below appear in structured itself.
        auto* object = structured.getDynamicObject();
        object->setProperty("loudness", fromUtf8(cli::check::checktext::loudnessLine(r)));
        object->setProperty("readings", json::object({ { "integrated_lufs", finiteOrNull(r.integrated) },
                                                       { "true_peak_dbtp", finiteOrNull(r.truePeak) },
                                                       { "lra_lu", finiteOrNull(r.lra) },
                                                       { "plr_db", finiteOrNull(r.plr) } }));
        object->setProperty("unmastered", fromUtf8(unmasteredKey(unmasteredSign(r))));
        object->setProperty("unmastered_hint", fromUtf8(cli::check::checktext::hint(r)));
    }

    ToolResult result;
    result.text = text;
    result.structured = structured;
    // A cancel may come after the last progress report, while stop is still false, so both sources
    // are asked again. The result is returned either way; only the closing progress is held back.
    if (! stop.load() && ! cancelRequest.load() && ! context.cancelled())
        progress.done();
    return result;
}

// Sets the flag and returns without waiting for the running check to end.
void CheckMixTool::cancel()
{
    cancelRequest.exchange(true);
}

} // namespace orvello::mcp
