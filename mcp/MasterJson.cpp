#include "mcp/MasterJson.h"

#include "cli/master/MasterText.h"
#include "cli/master/TargetNames.h"
#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"

namespace orvello::mcp {

namespace {

using cli::master::MasterMade;
using cli::master::PreciseMade;
namespace mastertext = cli::master::mastertext;

juce::var pathOrNull(std::string const& path)
{
    return path.empty() ? juce::var() : juce::var(fromUtf8(path));
}

juce::var damageNumberOf(vantrel::DamageResult const& damage)
{
    auto const number = mastertext::damageNumber(damage);
    return number ? finiteOrNull(*number) : juce::var();
}

char const* outcomeWord(vantrel::FitOutcome outcome)
{
    switch (outcome)
    {
    case vantrel::FitOutcome::steppedBack: return "stepped back";
    case vantrel::FitOutcome::kept: return "kept";
    default: return "none";
    }
}

juce::var preciseJson(PreciseMade const& precise)
{
    auto value = json::object({ { "outcome", outcomeWord(precise.outcome) },
                                { "words", fromUtf8(mastertext::fitWords(precise.outcome)) },
                                { "file", pathOrNull(precise.file) } });
    auto* object = value.getDynamicObject();
    if (precise.result)
    {
        object->setProperty("lufs", finiteOrNull(precise.result->integratedLufs));
        object->setProperty("truePeakDbtp", finiteOrNull(precise.result->truePeakDbtp));
    }
    if (precise.damage)
    {
        object->setProperty("damage", fromUtf8(precise.damage->reading.value));
        object->setProperty("damageNumber", damageNumberOf(*precise.damage));
    }
    if (! precise.problem.empty())
        object->setProperty("problem", fromUtf8(precise.problem));

    juce::Array<juce::var> steps;
    for (std::size_t i = 0; i < precise.points.size(); ++i)
    {
        auto const& point = precise.points[i];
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

juce::var orNull(char const* type)
{
    return nullableSchema(type);
}

} // namespace

juce::var typedSchema(juce::var type)
{
    return json::object({ { "type", type } });
}

juce::var nullableSchema(char const* type)
{
    return typedSchema(juce::Array<juce::var> { type, "null" });
}

juce::var madeJson(MasterMade const& made)
{
    auto value = json::object({ { "source", fromUtf8(made.source) },
                                { "target", fromUtf8(cli::master::TargetNames::publicKey(made.key)) },
                                { "name", fromUtf8(made.name) },
                                { "file", pathOrNull(made.file) } });
    auto* object = value.getDynamicObject();
    if (! made.note.empty())
        object->setProperty("note", fromUtf8(made.note));
    if (made.file.empty() || ! made.result)
    {
        object->setProperty("problem", fromUtf8(made.problem));
        return value;
    }

    auto const& result = *made.result;
    object->setProperty("format", fromUtf8(made.format));
    object->setProperty("lufs", finiteOrNull(result.integratedLufs));
    object->setProperty("truePeakDbtp", finiteOrNull(result.truePeakDbtp));
    object->setProperty("lraLu", finiteOrNull(result.lraLu));
    object->setProperty("plrDb", finiteOrNull(result.plrDb));
    object->setProperty("gainDb", finiteOrNull(result.gainAppliedDb));
    object->setProperty("targetLufs", result.targetLufs);
    object->setProperty("ceilingDbtp", result.ceilingDbtp);
    object->setProperty("devicesUsed", static_cast<int>(result.devicesUsed));
    object->setProperty("devicesOffered", static_cast<int>(result.devicesOffered));
    object->setProperty("devices", fromUtf8(mastertext::value(result, "Devices")));
    juce::Array<juce::var> said;
    for (auto const& line : mastertext::help(result, "Integrated"))
        said.add(fromUtf8(line));
    object->setProperty("said", said);
    object->setProperty("damage", made.damage ? juce::var(fromUtf8(made.damage->reading.value)) : juce::var());
    object->setProperty("damageNumber", made.damage ? damageNumberOf(*made.damage) : juce::var());
    if (made.precise)
        object->setProperty("precise", preciseJson(*made.precise));
    return value;
}

juce::var madeSchema()
{
    auto step = json::object({ { "driveDb", orNull("number") },
                               { "lufs", orNull("number") },
                               { "damage", orNull("number") },
                               { "priceLu", orNull("number") },
                               { "thresholdLu", orNull("number") },
                               { "passed", typed("boolean") },
                               { "made", typed("integer") },
                               { "kept", typed("boolean") } });
    auto precise = json::object(
        { { "outcome", json::object({ { "type", "string" },
                                      { "enum", juce::Array<juce::var> { "stepped back", "kept", "none" } } }) },
          { "words", typed("string") },
          { "file", orNull("string") },
          { "problem", typed("string") },
          { "lufs", orNull("number") },
          { "truePeakDbtp", orNull("number") },
          { "damage", typed("string") },
          { "damageNumber", orNull("number") },
          { "steps", json::object({ { "type", "array" },
                                    { "items", json::object({ { "type", "object" }, { "properties", step } }) } }) } });
    auto properties = json::object({ { "source", typed("string") },
                                     { "target", typed("string") },
                                     { "name", typed("string") },
                                     { "file", orNull("string") },
                                     { "problem", typed("string") },
                                     { "note", typed("string") },
                                     { "format", typed("string") },
                                     { "lufs", orNull("number") },
                                     { "truePeakDbtp", orNull("number") },
                                     { "lraLu", orNull("number") },
                                     { "plrDb", orNull("number") },
                                     { "gainDb", orNull("number") },
                                     { "targetLufs", typed("number") },
                                     { "ceilingDbtp", typed("number") },
                                     { "devicesUsed", typed("integer") },
                                     { "devicesOffered", typed("integer") },
                                     { "devices", typed("string") },
                                     { "said", json::object({ { "type", "array" }, { "items", typed("string") } }) },
                                     { "damage", orNull("string") },
                                     { "damageNumber", orNull("number") },
                                     { "precise", json::object({ { "type", "object" },
                                                                 { "properties", precise },
                                                                 { "required", juce::Array<juce::var> {
                                                                       "outcome", "words", "file", "steps" } } }) } });
    return json::object({ { "type", "object" },
                          { "properties", properties },
                          { "required", juce::Array<juce::var> { "source", "target", "name", "file" } } });
}

} // namespace orvello::mcp
