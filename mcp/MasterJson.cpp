/*
 * Builds the JSON object that tells how one master turned out, and the JSON schema that describes
 * such objects. madeJson writes the fields of a master, or a short form with the problem when
 * there is none, and hands a careful master's search to preciseJson. madeSchema mirrors both, with
 * wording that depends on which kind of run made the master. Unknown values are told in two ways,
 * as a null or as a key left out, and the schema's nullable types and required lists follow that
 * difference. A field added to one side must be added to the other.
 */
#include "mcp/MasterJson.h"

#include "cli/Echoed.h"
#include "cli/master/MasterText.h"
#include "cli/master/TargetNames.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"

namespace orvello::mcp {

namespace {

using cli::master::MasterMade;
using cli::master::PreciseMade;
namespace mastertext = cli::master::mastertext;

// An empty path is how the records say that no file was written; a reader of the JSON gets null
// rather than an empty string that could pass for a path.
juce::var pathOrNull(std::string const& path)
{
    return path.empty() ? juce::var() : juce::var(fromUtf8(path));
}

juce::var damageNumberOf(vantrel::DamageResult const& damage)
{
    // Null has two causes here: the grade has no number, or the number is not finite, which JSON
    // cannot express.
    auto const number = mastertext::damageNumber(damage);
    return number ? finiteOrNull(*number) : juce::var();
}

char const* outcomeWord(vantrel::FitOutcome outcome)
{
    // These words are the enum of outcome in madeSchema, so a new word must be added there as
    // well. An outcome without a case of its own reads "none".
    switch (outcome)
    {
    case vantrel::FitOutcome::steppedBack: return "stepped back";
    case vantrel::FitOutcome::kept: return "kept";
    default: return "none";
    }
}

juce::var preciseJson(PreciseMade const& precise)
{
    // These three keys are present whatever the outcome. Those added below depend on what the
    // search left behind, so a reader has to expect them to be missing.
    auto value = json::object({ { "outcome", outcomeWord(precise.outcome) },
                                { "words", fromUtf8(mastertext::fitWords(precise.outcome)) },
                                { "file", pathOrNull(precise.file) } });
    // The pointer leads to the reference-counted object that value holds: properties set through
    // it appear in value, and it stays valid as long as value lives.
    auto* object = value.getDynamicObject();
    if (precise.result)
    {
        object->setProperty("lufs", finiteOrNull(precise.result->integratedLufs));
        object->setProperty("truePeakDbtp", finiteOrNull(precise.result->truePeakDbtp));
    }
    // An ungraded careful master has neither damage key, unlike the master itself in madeJson,
    // where both keys are there and hold null.
    if (precise.damage)
    {
        object->setProperty("damage", fromUtf8(precise.damage->reading.value));
        object->setProperty("damageNumber", damageNumberOf(*precise.damage));
    }
    if (! precise.problem.empty())
        object->setProperty("problem", fromUtf8(precise.problem));

    // Set even when it stays empty, because the schema requires steps in every precise object.
    juce::Array<juce::var> steps;
    for (std::size_t i = 0; i < precise.points.size(); ++i)
    {
        auto const& point = precise.points[i];
        // The step's place in points is compared with chosen, not the order in which it was made.
        // A negative chosen marks no step, and it is tested before the cast, which would turn -1
        // into a huge index. With chosen 2, the third step alone has kept true.
        steps.add(json::object({ { "driveDb", finiteOrNull(point.drive) },
                                 { "lufs", finiteOrNull(point.lufs) },
                                 { "damage", finiteOrNull(point.damage) },
                                 { "priceLu", finiteOrNull(point.price) },
                                 { "thresholdLu", finiteOrNull(point.threshold) },
                                 { "passed", point.passed },
                                 { "made", static_cast<int>(point.made) },
                                 { "kept", precise.chosen >= 0 && static_cast<std::size_t>(precise.chosen) == i } }));
    }
    object->setProperty("steps", steps);
    return value;
}

juce::var typed(juce::var type)
{
    return typedSchema(std::move(type));
}

} // namespace

juce::var typedSchema(juce::var type)
{
    // type is a var because JSON Schema allows one name or a list of names there.
    return json::object({ { "type", type } });
}

juce::var nullableSchema(char const* type)
{
    // For "string" this gives {"type": ["string", "null"]}: the key may hold either.
    return typedSchema(juce::Array<juce::var> { type, "null" });
}

juce::var madeJson(MasterMade const& made)
{
    // A source that gave no master is said back as a refusal says it: cut when very long.
    bool const failed = made.file.empty() || ! made.result;
    // A master counts as failed when its file or its result is missing, which also guards the
    // dereference of result further down. These four keys are set on both paths and are the ones
    // madeSchema requires. target is the public form of the key, not the key as the record holds
    // it.
    auto value = json::object({ { "source", fromUtf8(failed ? cli::echoed(made.source) : made.source) },
                                { "target", fromUtf8(cli::master::TargetNames::publicKey(made.key)) },
                                { "name", fromUtf8(made.name) },
                                { "file", pathOrNull(made.file) } });
    auto* object = value.getDynamicObject();
    // Set before the failed case returns, so a job without a master still tells which part of the
    // request was not applied to its target.
    if (! made.note.empty())
        object->setProperty("note", fromUtf8(made.note));
    if (failed)
    {
        // The problem may quote the source, so it is cut along with it; otherwise a very long path
        // would come back through this text although source itself was shortened.
        object->setProperty("problem", fromUtf8(cli::echoedIn(made.problem, made.source)));
        return value;
    }

    auto const& result = *made.result;
    object->setProperty("format", fromUtf8(made.format));
    // Measured values can be infinite or undefined, for instance the loudness of silence, and JSON
    // has no such numbers. They become null, and the schema types them as number or null.
    object->setProperty("lufs", finiteOrNull(result.integratedLufs));
    object->setProperty("truePeakDbtp", finiteOrNull(result.truePeakDbtp));
    object->setProperty("lraLu", finiteOrNull(result.lraLu));
    object->setProperty("plrDb", finiteOrNull(result.plrDb));
    object->setProperty("gainDb", finiteOrNull(result.gainAppliedDb));
    // The target loudness and the ceiling are what the master was made to, not readings of it.
    // They are written as they are, and the schema gives them plain number without null.
    object->setProperty("targetLufs", result.targetLufs);
    object->setProperty("ceilingDbtp", result.ceilingDbtp);
    object->setProperty("devicesUsed", static_cast<int>(result.devicesUsed));
    object->setProperty("devicesOffered", static_cast<int>(result.devicesOffered));
    // Taken from the text form's own reading, so the JSON and the text block state the devices in
    // the same way, e.g. 4/7.
    object->setProperty("devices", fromUtf8(mastertext::value(result, "Devices")));
    // One array entry per sentence, kept in the order given, so that they can be relayed without
    // being split again. No sentences give an empty array.
    juce::Array<juce::var> said;
    for (auto const& line : mastertext::help(result, "Integrated"))
        said.add(fromUtf8(line));
    object->setProperty("said", said);
    // Both keys are written even without a grade, as null, so a reader can tell "not graded" from
    // a failed job, where they are missing.
    object->setProperty("damage", made.damage ? juce::var(fromUtf8(made.damage->reading.value)) : juce::var());
    object->setProperty("damageNumber", made.damage ? damageNumberOf(*made.damage) : juce::var());
    // Left out entirely when there was no search for a careful master, which is why the schema
    // does not require it.
    if (made.precise)
        object->setProperty("precise", preciseJson(*made.precise));
    return value;
}

juce::var madeSchema(MadeBy by)
{
    // d describes a value that, when its key is there, has the given type; n one that may also be
    // null. Which of the two a field gets has to match madeJson and preciseJson: a value passed
    // through finiteOrNull or pathOrNull needs n.
    auto const d = [](char const* type, char const* description) { return describedSchema(type, description); };
    auto const n = [](char const* type, char const* description) {
        return describedSchema(juce::Array<juce::var> { type, "null" }, description);
    };
    // One entry of steps as preciseJson writes it. The five measured values may be null, while
    // passed, made and kept have a value in every step.
    auto step = json::object({ { "driveDb", n("number", "the saturation drive this master was made at, dB") },
                               { "lufs", n("number", "its integrated loudness, LUFS") },
                               { "damage", n("number", "its damage, 0 (none) to 4 (the worst)") },
                               { "priceLu", n("number", "the damage added per LU of loudness gained towards the next higher drive; "
                                                       "null for the highest") },
                               { "thresholdLu", n("number", "the price this step may cost at most") },
                               { "passed", d("boolean", "its price is not above its threshold") },
                               { "made", d("integer", "the number of this master in the order they were made; 0 for the "
                                                      "master the search started from") },
                               { "kept", d("boolean", "the careful master is this one") } });
    // A reference run differs in the wording of target and targetLufs and in lacking two
    // properties; everything else is shared, so it is chosen field by field rather than in a
    // second schema.
    bool const reference = by == MadeBy::reference;
    // The enum repeats outcomeWord's three words. problem, the readings and the damage keys are
    // optional here, and the required list where this is used names just the four keys preciseJson
    // sets in every case.
    auto precise = json::object(
        { { "outcome", json::object({ { "type", "string" },
                                      { "enum", juce::Array<juce::var> { "stepped back", "kept", "none" } },
                                      { "description", "stepped back: a more careful master was written; kept: this "
                                                       "master is already as gentle as it needs to be; none: no more "
                                                       "careful master was found" } }) },
          { "words", d("string", "the outcome in words") },
          { "file", n("string", "the careful master's file; null when none was written") },
          { "problem", d("string", "why the careful master was not written") },
          { "lufs", n("number", "the careful master's integrated loudness, LUFS") },
          { "truePeakDbtp", n("number", "the careful master's true peak, dBTP") },
          { "damage", d("string", "the careful master's damage grade in words") },
          { "damageNumber", n("number", "the careful master's damage, 0 (none) to 4 (the worst)") },
          { "steps", json::object({ { "type", "array" },
                                    { "description", "the masters the search made, in ascending order of drive" },
                                    { "items", json::object({ { "type", "object" }, { "properties", step } }) } }) } });
    auto properties = json::object(
        { { "source", d("string", "the source file's absolute path; when no master was made of it, cut after 200 "
                                  "characters with \u2026") },
          { "target", reference ? d("string", "own: a reference run masters to the own target at the reference's "
                                              "loudness and under its ceiling")
                                : d("string", "the target's key, as master_targets lists it") },
          { "name", d("string", "the target's name") },
          { "file", n("string", "the master file written, a new file; null when none was written") },
          { "problem", d("string", "why no file was written") },
          { "note", d("string", "what of the request was not applied to this target, and why") },
          { "format", d("string", "the master file's format, bit depth and sample rate") },
          { "lufs", n("number", "the master's integrated loudness, LUFS") },
          { "truePeakDbtp", n("number", "the master's true peak, dBTP") },
          { "lraLu", n("number", "the master's loudness range, LU") },
          { "plrDb", n("number", "the master's peak-to-loudness ratio, dB") },
          { "gainDb", n("number", "the loudness the master gained over the source, dB") },
          { "targetLufs", reference ? d("number", "the loudness the master aimed at, LUFS: the reference's integrated "
                                                  "loudness; a master more than 0.1 LU under it says how far and why in "
                                                  "said")
                                    : d("number", "the loudness the master aimed at, LUFS: a mode's up-to loudness (its "
                                                  "upToLufs in master_targets), any other target's own loudness; a master "
                                                  "more than 0.1 LU under it says how far and why in said") },
          { "ceilingDbtp", d("number", "the true-peak ceiling the master was made under, dBTP") },
          { "devicesUsed", d("integer", "how many of the mastering devices worked on this master") },
          { "devicesOffered", d("integer", "how many mastering devices the chain has") },
          { "devices", d("string", "the Devices reading: devicesUsed/devicesOffered, e.g. 4/7 (the text's Devices line "
                                   "follows it with each device and its setting)") },
          { "said", json::object({ { "type", "array" },
                                   { "description", "the engine's sentences on how the master landed, in its words: "
                                                    "relay them as they are" },
                                   { "items", typed("string") } }) },
          { "damage", n("string", "the master's damage grade in words; null when it was not graded") },
          { "damageNumber", n("number", "the master's damage, 0 (none) to 4 (the worst); null when not graded") },
          { "precise", json::object({ { "type", "object" },
                                      { "description", "the search for a more careful master (precise true)" },
                                      { "properties", precise },
                                      { "required", juce::Array<juce::var> { "outcome", "words", "file", "steps" } } }) } });
    if (reference)
    {
        // A reference run names no mode and asks for no careful master: nothing fills these.
        properties.getDynamicObject()->removeProperty("note");
        properties.getDynamicObject()->removeProperty("precise");
    }
    // Just the keys a failed job also has. Requiring lufs or format, say, would make the object of
    // a refused source break the schema.
    return json::object({ { "type", "object" },
                          { "properties", properties },
                          { "required", juce::Array<juce::var> { "source", "target", "name", "file" } } });
}

juce::var describedSchema(juce::var type, char const* description)
{
    // The text goes through fromUtf8 because a description may hold characters outside ASCII, as
    // that of source does with its ellipsis, and juce::String reads a plain char pointer as ASCII.
    return json::object({ { "type", type }, { "description", fromUtf8(description) } });
}

} // namespace orvello::mcp
