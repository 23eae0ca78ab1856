/*
 * Answers from the service catalogue alone, without a file or arguments. The call gives the same
 * targets twice, as the command line's text table and as structured rows, and the output schema
 * describes those rows, so a member changed in one has to be changed in the other. Both take the
 * words for the raise rule's kind from raiseKey(), which keeps the enum and the answers alike. The
 * tool changes nothing of its own after construction, so its describing methods can run during a
 * call.
 */
#include "mcp/StreamingTargetsTool.h"

#include "cli/TargetsCommand.h"
#include "mcp/ToolConventions.h"
#include "measure/reports/VerdictWords.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"

#include <sstream>

namespace orvello::mcp {

namespace {

// Said once for the whole list, since it holds for every service; the rows carry only what differs
// between them.
char const* const louderTrack = "Every service turns a louder track down to its target (LUFS, integrated).";

} // namespace

StreamingTargetsTool::StreamingTargetsTool(ServiceCatalog const& catalog)
    : catalog(catalog)
{
}

juce::String StreamingTargetsTool::name() const
{
    return "streaming_targets";
}

juce::String StreamingTargetsTool::title() const
{
    return "Streaming loudness targets";
}

juce::String StreamingTargetsTool::description() const
{
    return "Lists the loudness targets of Spotify, Spotify Loud, YouTube, YouTube Music, Apple Music, Tidal, Amazon Music, "
           "Deezer and SoundCloud: each one's target (LUFS), the true-peak ceiling to master to for it, what it does "
           "with a track quieter than its target (raises it fully, only as far as the peaks allow, with a limiter, or "
           "never). No file needed. Use it for any question about what loudness a streaming service wants or how it "
           "normalizes, instead of answering from memory: measure_loudness applies exactly these rules.";
}

juce::var StreamingTargetsTool::inputSchema() const
{
    // With no properties listed and additionalProperties false, the server refuses any argument by
    // its name, which is why call() can ignore the arguments it is handed.
    return json::object({ { "type", "object" }, { "properties", json::object({}) }, { "additionalProperties", false } });
}

juce::var StreamingTargetsTool::outputSchema() const
{
    using namespace json::schema;
    juce::Array<juce::var> kinds;
    // The kinds are listed by hand: one added to RaiseRule has to be added here too, or call()
    // could answer with a quieter_track that its own schema forbids.
    for (auto const kind : { RaiseRule::Kind::withinHeadroom, RaiseRule::Kind::withLimiter, RaiseRule::Kind::never,
                             RaiseRule::Kind::unknown })
        kinds.add(fromUtf8(raiseKey(kind)));

    auto* row = new juce::DynamicObject();
    row->setProperty("key", of("string", "the service's key, e.g. spotify, appleMusic"));
    row->setProperty("name", of("string", "the service's name"));
    row->setProperty("target_lufs", of("number", "the integrated loudness it normalizes to; a louder track is turned down to it"));
    row->setProperty("master_true_peak_dbtp", of("number", "the true-peak ceiling to master to for it"));
    row->setProperty("quieter_track",
                     json::object({ { "type", "string" },
                                    { "enum", kinds },
                                    { "description", "what it does with a track under its target: within_headroom "
                                                     "(raised only until the true peak reaches peak_dbtp), with_limiter "
                                                     "(raised all the way, a limiter at about peak_dbtp), never, unknown" } }));
    row->setProperty("peak_dbtp", nullableNumber("the ceiling or the limiter's threshold; null otherwise"));
    row->setProperty("rule", of("string", "the same in words: relay these words"));

    auto* top = new juce::DynamicObject();
    top->setProperty("louder_track", of("string", "what every service does with a track louder than its target"));
    top->setProperty("services", arrayOf(objectOf(row), "the services, in the order this program lists them"));
    return objectOf(top);
}

juce::var StreamingTargetsTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult StreamingTargetsTool::call(juce::var const&, CallContext&)
{
    std::ostringstream text;
    cli::writeTargets(text, catalog);

    juce::Array<juce::var> rows;
    for (auto const& service : catalog.services())
    {
        // Taken once, so that the row's key, ceiling and words all describe the same rule.
        auto const rule = service.policy->rule();
        // Only these two kinds give the ceiling a meaning. For never and unknown the row gets a
        // void var, written as null, whatever number rule.ceiling holds; with a limiter at -1 the
        // row says -1.
        bool const hasCeiling = rule.kind == RaiseRule::Kind::withinHeadroom || rule.kind == RaiseRule::Kind::withLimiter;
        rows.add(json::object({ { "key", fromUtf8(service.key) },
                                { "name", fromUtf8(service.name) },
                                { "target_lufs", service.row.lufs },
                                { "master_true_peak_dbtp", service.row.tp },
                                { "quieter_track", fromUtf8(raiseKey(rule.kind)) },
                                { "peak_dbtp", hasCeiling ? juce::var(rule.ceiling) : juce::var() },
                                { "rule", fromUtf8(ruleWords(rule)) } }));
    }

    ToolResult result;
    // The line break that closes the table is cut off here, with any other whitespace at the end.
    result.text = fromUtf8(text.str()).trimEnd();
    result.structured = json::object({ { "louder_track", louderTrack }, { "services", rows } });
    return result;
}

} // namespace orvello::mcp
