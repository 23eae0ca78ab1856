/*
 * Offers loudness measurement as an MCP tool: it checks the list of paths, has a pool measure the
 * files, and gives the outcome both as readable text and as structured lists. call() resolves the
 * paths first and then works through two callbacks, one before each file for cancelling and
 * progress, one after it to record a track or a failure. A file that fails lands in its own list
 * and does not stop the others. cancel() is meant to arrive from another thread while call() is
 * running.
 */
#include "mcp/MeasureLoudnessTool.h"

#include "cli/Echoed.h"
#include "cli/FailureLines.h"
#include "cli/ReportWriter.h"
#include "mcp/ToolConventions.h"
#include "measure/reports/TrackJson.h"
#include "measure/json/JsonWriter.h"

#include <optional>
#include <sstream>
#include <vector>

namespace orvello::mcp {

namespace {

/** The "paths" argument when it is a non-empty array of non-empty texts. */
juce::Array<juce::var> const* pathsOf(juce::var const& arguments)
{
    // The pointer leads into the array held by the arguments, so it is valid only as long as they
    // are. One bad entry refuses the whole list: ["/a.wav", ""] gives null.
    auto const* paths = arguments["paths"].getArray();
    if (paths == nullptr || paths->isEmpty())
        return nullptr;
    for (auto const& path : *paths)
        if (! path.isString() || path.toString().isEmpty())
            return nullptr;
    return paths;
}

} // namespace

MeasureLoudnessTool::MeasureLoudnessTool(SourceFactory const& factory, ServiceCatalog const& catalog)
    : pool(factory, catalog), formats(factory.formatsBySystem())
{
}

juce::String MeasureLoudnessTool::name() const
{
    return "measure_loudness";
}

juce::String MeasureLoudnessTool::title() const
{
    return "Measure loudness";
}

juce::String MeasureLoudnessTool::description() const
{
    return "Measures audio files on this computer: integrated loudness (LUFS, ITU-R BS.1770), true peak (dBTP), "
           "loudness range (LRA), short-term and momentary maximum, PLR; and says what Spotify, Spotify Loud, "
           "YouTube, YouTube Music, Apple Music, Tidal, Amazon Music, Deezer and SoundCloud do with each file's loudness "
           "(turn it down, turn it up, or leave it quieter). Reads "
         + fromUtf8(formats)
         + ". The files are read here; nothing is uploaded. Use it instead of ffmpeg or other tools for any question "
           "about how loud a track is.";
}

juce::var MeasureLoudnessTool::inputSchema() const
{
    // The server checks argument names against this schema but not types or counts, so call()
    // tests the list and its size itself.
    auto const paths = json::object({ { "type", "array" },
                                      { "items", json::object({ { "type", "string" } }) },
                                      { "minItems", 1 },
                                      { "maxItems", maxFiles },
                                      { "description", "absolute paths of the audio files; ~ is the home folder" } });
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "paths", paths } }) },
                          { "required", juce::Array<juce::var> { "paths" } },
                          { "additionalProperties", false } });
}

juce::var MeasureLoudnessTool::outputSchema() const
{
    auto const tracks = json::object({ { "type", "array" },
                                       { "description", "one per file measured, in the order given" },
                                       { "items", json::trackSchema() } });
    auto const failed = json::object({ { "type", "array" },
                                       { "description", "one per file not measured, in the order given" },
                                       { "items", json::failureSchema() } });
    // Both lists are required, and call() fills in both even when one is empty.
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "tracks", tracks }, { "failed", failed } }) },
                          { "required", juce::Array<juce::var> { "tracks", "failed" } } });
}

juce::var MeasureLoudnessTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult MeasureLoudnessTool::call(juce::var const& arguments, CallContext& context)
{
    auto const* paths = pathsOf(arguments);
    if (paths == nullptr)
        return ToolResult::failure(
            "paths: give one or more absolute paths of audio files, e.g. {\"paths\": [\"/Users/me/Music/track.wav\"]}");
    // 1000 files pass, 1001 are refused before any is opened.
    if (paths->size() > maxFiles)
        return ToolResult::failure("at most " + juce::String(maxFiles) + " files a call: split them over several calls");

    auto const table = cli::ReportWriter::forFormat("table");
    std::ostringstream text;
    juce::Array<juce::var> tracks;
    juce::Array<juce::var> failed;
    cli::FailureLines failures;

    // The files are measured side by side; progress, texts and lists follow the files' order.
    std::vector<std::optional<std::string>> resolved;
    // A path that is not absolute stays in the list as an empty entry, so that an index means the
    // same file here and in the given paths.
    for (auto const& given : *paths)
        resolved.push_back(absolutePathHere(given.toString().toStdString()));

    // Both callbacks write to the locals above without a lock, so they depend on the pool calling
    // them one at a time and in index order.
    pool.measureInOrder(
        resolved,
        [&](std::size_t index) {
            if (context.cancelled())
                return false;
            // The index equals the number of files before this one, so three files report 0, 1 and
            // 2 of 3. The text shows the path as the client gave it.
            context.progress(static_cast<int>(index), paths->size(), (*paths)[static_cast<int>(index)].toString());
            return true;
        },
        [&](std::size_t index, MeasureOutcome&& outcome) {
            auto const& path = resolved[index];
            // There is no resolved path to name, so the failure shows the given text, and the
            // outcome is not looked at.
            if (! path)
            {
                auto const given = (*paths)[static_cast<int>(index)].toString().toStdString();
                failed.add(json::failureJson(cli::echoed(given), notAnAbsolutePath));
                failures.add(text, given, notAnAbsolutePath, "\n\n");
                return;
            }
            if (outcome.measured)
            {
                tracks.add(json::trackJson(*outcome.measured));
                table->write(text, *outcome.measured);
                text << '\n';
            }
            else
            {
                // Each failure is recorded twice, for the structured list and for the text, so
                // that clients that read only one of them still learn of it.
                failed.add(json::failureJson(cli::echoed(*path), outcome.error));
                failures.add(text, *path, outcome.error, "\n\n");
            }
        });

    failures.finish(text);

    ToolResult result;
    // Trimming removes the blank line that follows the last entry.
    result.text = fromUtf8(text.str()).trimEnd();
    // Two failures among three files still count as success; a single file that fails makes the
    // call an error. A call cancelled before its first track is also marked so, but the server
    // drops that answer.
    result.isError = tracks.isEmpty();
    result.structured = json::object({ { "tracks", tracks }, { "failed", failed } });
    return result;
}

void MeasureLoudnessTool::cancel()
{
    // The server calls this with its mutex held, while call() is busy on the thread that runs it.
    pool.cancel();
}

} // namespace orvello::mcp
