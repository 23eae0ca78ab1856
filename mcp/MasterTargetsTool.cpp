/*
 * Answers which targets the master tools accept, ignoring the arguments it is given. One call
 * fetches the offered targets once and renders them twice: as text through the command line's
 * table writer, and as one JSON row per target in the order of that list. The output schema is
 * written by hand apart from the rows, so a field added or renamed in one has to change in the
 * other.
 */
#include "mcp/MasterTargetsTool.h"

#include "cli/master/TargetList.h"
#include "cli/master/TargetNames.h"
#include "mcp/MasterJson.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetKeys.h"

#include <algorithm>
#include <sstream>

namespace orvello::mcp {

namespace {

/** The rule-4 modes and Nuke: their loudness is as loud as the mode allows. */
bool modeKey(std::string const& key)
{
    // Expects the catalogue's own key, as call passes it, not the public key derived from it. Nuke
    // is tested by itself, so it counts as a mode whether or not the list holds it.
    return key == "curve4Nuke"
        || std::find(vantrel::kRule4Modes.begin(), vantrel::kRule4Modes.end(), key) != vantrel::kRule4Modes.end();
}

juce::var wholeOrNull(int value)
{
    // Zero and negative values become a void var, which JSON shows as null: 48000 stays 48000, 0
    // turns into null.
    return value >= 1 ? juce::var(value) : juce::var();
}

} // namespace

juce::String MasterTargetsTool::name() const
{
    return "master_targets";
}

juce::String MasterTargetsTool::title() const
{
    return "Mastering targets";
}

juce::String MasterTargetsTool::description() const
{
    return "Lists the targets master_audio masters a track for, Vantrel's own: the three modes Clean, Dense and "
           "Extreme (clean, dense, extreme: as loud as the mode allows, so their LUFS is auto, up to upToLufs), the "
           "release targets LP, CD and Club, own (your LUFS and dBTP), the broadcast standards and the streaming "
           "services (Spotify, Apple Music, YouTube, Tidal, Amazon Music, ...). Each with its key, its name, its loudness "
           "(LUFS), true-peak ceiling (dBTP), and the sample rate and bit depth of the file it delivers (null: the "
           "source's).";
}

juce::var MasterTargetsTool::inputSchema() const
{
    // With no properties and additionalProperties false, the only valid argument is an empty
    // object; call does not check this itself.
    return json::object({ { "type", "object" }, { "properties", json::object({}) }, { "additionalProperties", false } });
}

juce::var MasterTargetsTool::outputSchema() const
{
    // d declares a field that must hold a value of its type, n one that may also be null. A field
    // that call can leave null has to use n.
    auto const d = [](char const* type, char const* description) { return describedSchema(type, description); };
    auto const n = [](char const* type, char const* description) {
        return describedSchema(juce::Array<juce::var> { type, "null" }, description);
    };
    auto row = json::object(
        { { "key", d("string", "the key to give master_audio's targets") },
          { "alias", d("string", "the key in kebab case, which master_audio takes as well") },
          { "name", d("string", "the target's name") },
          { "group", d("string", "main, max, standard, delivery, aggregator or streaming") },
          { "lufs", n("number", "the loudness the target masters to, LUFS; null for a mode (auto)") },
          { "auto", d("boolean", "a mode: as loud as the mode allows, up to upToLufs") },
          { "upToLufs", n("number", "a mode's loudness ceiling, LUFS: the loudness its masters aim at; null for "
                                    "any other target") },
          { "tpDbtp", d("number", "the true-peak ceiling, dBTP") },
          { "sampleRate", n("integer", "the sample rate of the file it delivers, Hz; null: the source's") },
          { "bitDepth", n("integer", "the bit depth of the file it delivers; null: the source's") } });
    // The required names are read from row itself, so a new field becomes required without a
    // second list to keep. Nullable fields are required too: a client finds sampleRate with null,
    // not a row without sampleRate.
    juce::Array<juce::var> required;
    for (auto const& property : row.getDynamicObject()->getProperties())
        required.add(property.name.toString());
    auto const rowSchema = json::object({ { "type", "object" }, { "properties", row }, { "required", required } });
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "targets", json::object({ { "type", "array" },
                                                                                     { "description", "every target, in "
                                                                                                      "the text's order" },
                                                                                     { "items", rowSchema } }) } }) },
                          { "required", juce::Array<juce::var> { "targets" } } });
}

juce::var MasterTargetsTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult MasterTargetsTool::call(juce::var const&, CallContext&)
{
    using cli::master::TargetNames;
    auto const choices = TargetNames::offered();

    std::ostringstream text;
    cli::master::targetlist::write(text, choices, cli::master::targetlist::kToolClosing);

    juce::Array<juce::var> rows;
    for (auto const& choice : choices)
    {
        // Either sign is enough: the autoLoudness flag or a mode's key. For curve4Nuke with the
        // flag off, auto is still true and lufs is null.
        bool const automatic = choice.autoLoudness || modeKey(choice.key);
        // Looked up with the catalogue's key, not the public one. upToLufs depends on this result
        // alone, not on automatic.
        auto const ceiling = vantrel::rule4ModeCeiling(choice.key);
        // The alias is made from this public key, not from choice.key, so both names in a row
        // share one origin.
        auto const key = TargetNames::publicKey(choice.key);
        rows.add(json::object({ { "key", fromUtf8(key) },
                                { "alias", fromUtf8(TargetNames::kebab(key)) },
                                { "name", fromUtf8(choice.name) },
                                { "group", fromUtf8(choice.group) },
                                { "lufs", automatic ? juce::var() : juce::var(choice.lufs) },
                                { "auto", automatic },
                                { "upToLufs", ceiling ? juce::var(*ceiling) : juce::var() },
                                { "tpDbtp", choice.dbtp },
                                { "sampleRate", wholeOrNull(choice.sampleRate) },
                                { "bitDepth", wholeOrNull(choice.bitDepth) } }));
    }

    ToolResult result;
    result.text = fromUtf8(text.str()).trimEnd();
    result.structured = json::object({ { "targets", rows } });
    return result;
}

} // namespace orvello::mcp
