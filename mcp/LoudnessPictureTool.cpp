/*
 * Draws one file's loudness as a PNG and returns it with a short text and the settings used. A
 * call settles the target service and the size first, so that a wrong argument is refused before
 * the costly measurement; then it measures, draws into memory and words the readings. The
 * catalogue supplies the targets offered in the schema, the ones accepted in call and the list in
 * the refusal, which keeps the three in step. The measurer is shared between call, which runs it,
 * and cancel, which stops it.
 */
#include "mcp/LoudnessPictureTool.h"

#include "cli/master/TargetNames.h"
#include "mcp/OneFileMeasure.h"
#include "mcp/ToolConventions.h"
#include "measure/NumberText.h"
#include "measure/reports/VerdictWords.h"
#include "measure/json/JsonWriter.h"
#include "measure/json/SchemaBuilders.h"
#include "measure/picture/LoudnessPicture.h"
#include "measure/picture/PictureWriter.h"

#include <cmath>
#include <optional>

namespace orvello::mcp {

namespace {

// The schema, the checks in call and the refusal text all take their bounds from here, so a change
// to a limit reaches each of them.
constexpr int minWidth = 640, maxWidth = 2000, defaultWidth = 1200;
constexpr int minHeight = 300, maxHeight = 1000, defaultHeight = 480;

/** A size argument: its default when absent, else a finite whole JSON number within the bounds. */
std::optional<int> sizeOf(juce::var const& arguments, char const* name, int least, int most, int fallback)
{
    // Asks for presence, not for a value: a size left out takes the default, while one sent as
    // null goes on to the type test and is refused.
    auto const* members = arguments.getDynamicObject();
    if (members == nullptr || ! members->hasProperty(name))
        return fallback;
    auto const& value = members->getProperty(name);
    // A juce::var would also convert booleans and strings to a number, so the type is tested
    // before the conversion.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;
    double const number = value;
    // Whole doubles pass, so 1200.0 is taken like 1200, and 1200.5 is refused. The bounds are
    // checked on the double, before the cast, because converting a value outside int's range is
    // undefined.
    if (! std::isfinite(number) || number != std::floor(number) || number < least || number > most)
        return std::nullopt;
    return static_cast<int>(number);
}

juce::var sizeSchema(int least, int most, int fallback, char const* description)
{
    return json::object({ { "type", "integer" },
                          { "minimum", least },
                          { "maximum", most },
                          { "default", fallback },
                          { "description", description } });
}

/** A service's key in kebab case ("appleMusic" gives "apple-music"), as the master tools take it. */
juce::String kebabOf(std::string const& key)
{
    return fromUtf8(cli::master::TargetNames::kebab(key));
}

} // namespace

// The catalogue is kept by address for the lookups in inputSchema and call, so it has to outlive
// the tool.
LoudnessPictureTool::LoudnessPictureTool(SourceFactory const& factory, ServiceCatalog const& catalog)
    : catalog(&catalog), measurer(factory, catalog)
{
}

juce::String LoudnessPictureTool::name() const
{
    return "loudness_picture";
}

juce::String LoudnessPictureTool::title() const
{
    return "Loudness picture";
}

juce::String LoudnessPictureTool::description() const
{
    return "One audio file drawn as the Vantrel desktop program draws it, read on this computer, returned as a PNG you can look at: "
           "the waveform coloured by its spectrum (bass warm, treble cool), the true peaks and where they pass the "
           "service's ceiling, the short-term (green) and momentary loudness curves on a LUFS scale, the service's "
           "target line, the time; over it the file's readings and what the service does with it. Use it to see the "
           "shape of a track's loudness; measure_loudness gives the numbers, loudness_curve the curve as numbers.";
}

juce::var LoudnessPictureTool::inputSchema() const
{
    // Built from the catalogue on each request, so a service added there is offered without a
    // change here. The order is none, then the keys, then the other spellings. A key that is
    // already its own kebab-case form is not added again, which keeps the enum free of that
    // repeat.
    juce::Array<juce::var> targets { "none" };
    for (auto const& service : catalog->services())
        targets.add(fromUtf8(service.key));
    // Each key's kebab-case spelling too, where it differs, as every other tool takes it.
    for (auto const& service : catalog->services())
        if (kebabOf(service.key) != fromUtf8(service.key))
            targets.add(kebabOf(service.key));

    auto const path = json::object({ { "type", "string" },
                                     { "description", "the audio file's absolute path; ~ is the home folder" } });
    auto const target = json::object({ { "type", "string" },
                                       { "enum", targets },
                                       { "default", "spotify" },
                                       { "description", "the service whose target, ceiling and verdict are drawn, by its key "
                                                        "or its kebab-case spelling (apple-music); none for none" } });
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "path", path },
                                                         { "target", target },
                                                         { "width", sizeSchema(minWidth, maxWidth, defaultWidth,
                                                                               "the PNG's width in pixels (points: it is "
                                                                               "drawn at scale 1)") },
                                                         { "height", sizeSchema(minHeight, maxHeight, defaultHeight,
                                                                                "the PNG's height in pixels (points: it "
                                                                                "is drawn at scale 1)") } }) },
                          { "required", juce::Array<juce::var> { "path" } },
                          { "additionalProperties", false } });
}

juce::var LoudnessPictureTool::outputSchema() const
{
    using namespace json::schema;
    // Owned by nobody until objectOf receives it, so nothing should return between here and there.
    auto* properties = new juce::DynamicObject();
    properties->setProperty("file", of("string", "the file drawn"));
    properties->setProperty("target", of("string", "the service drawn, or none"));
    properties->setProperty("width", of("integer", "the PNG's width in pixels"));
    properties->setProperty("height", of("integer", "the PNG's height in pixels"));
    return objectOf(properties);
}

juce::var LoudnessPictureTool::annotations() const
{
    return readOnlyAnnotations(title());
}

ToolResult LoudnessPictureTool::call(juce::var const& arguments, CallContext& context)
{
    auto const& pathArgument = arguments["path"];
    if (! pathArgument.isString() || pathArgument.toString().isEmpty())
        return ToolResult::failure("path: give the absolute path of one audio file, e.g. {\"path\": "
                                   "\"/Users/me/Music/track.wav\", \"target\": \"spotify\"}");

    auto const* members = arguments.getDynamicObject();
    juce::String target = "spotify";
    // Only an absent target means spotify. One that is present but not a string becomes empty text
    // and goes through the same lookup as any other name, so null does not select the default.
    if (members != nullptr && members->hasProperty("target"))
    {
        auto const& value = members->getProperty("target");
        target = value.isString() ? value.toString() : juce::String();
    }
    // Stays null for the target none; the picture is then given no service and the text gets no
    // verdict.
    Service const* service = nullptr;
    bool known = target == "none";
    juce::String targetList = "target: none";
    // Runs through all services even after a match, because the same loop gathers the list for the
    // refusal. Testing known first keeps the first match, and keeps none from being matched
    // against a service.
    for (auto const& candidate : catalog->services())
    {
        targetList << ", " << fromUtf8(candidate.key);
        // Either spelling selects the service: for the key appleMusic both appleMusic and
        // apple-music match. The comparison is case-sensitive, so AppleMusic does not.
        if (! known && (fromUtf8(candidate.key) == target || kebabOf(candidate.key) == target))
        {
            service = &candidate;
            known = true;
        }
    }
    if (! known)
        return ToolResult::failure(targetList);

    // An empty result means a size that was given but refused; an absent one has already become
    // its default. Both are tested together, so one message states both ranges.
    auto const width = sizeOf(arguments, "width", minWidth, maxWidth, defaultWidth);
    auto const height = sizeOf(arguments, "height", minHeight, maxHeight, defaultHeight);
    if (! width || ! height)
        return ToolResult::failure("width and height: whole points, " + juce::String(minWidth) + " to "
                                   + juce::String(maxWidth) + " wide and " + juce::String(minHeight) + " to "
                                   + juce::String(maxHeight) + " high");

    auto measure = OneFileMeasure::of(measurer, pathArgument.toString(), context);
    if (! measure.measured)
        return measure.refusal;
    // A reference into measure, which has to outlive the drawing and the text below.
    auto const& measured = *measure.measured;

    // The PNG is written to memory, so the call leaves no file behind.
    juce::MemoryOutputStream png;
    meter::LoudnessPicture picture(measured, service, "Mirrowen Vantrel");
    // At scale 1 a point is a pixel, so the default size gives an image of 1200 by 480 pixels, as
    // the schema promises. A larger scale here would make the reported width and height wrong.
    if (! meter::PngWriter(1.0f).write(picture, *width, *height, png))
        return ToolResult::failure("the picture could not be drawn");

    auto const& report = measured.report;
    auto text = fromUtf8(measured.file) + "\nIntegrated " + fromUtf8(fixedOrNa(report.integrated, 1))
              + " LUFS, true peak " + fromUtf8(fixedOrNa(report.truePeak, 1)) + " dBTP.";
    // The measurement holds verdicts for several services, so the one drawn is found by its key.
    // If none has that key, the text ends after the true peak.
    if (service != nullptr)
        for (auto const& entry : measured.verdicts)
            if (entry.key == service->key)
                text << " " << fromUtf8(entry.name) << ": " << fromUtf8(whatItDoes(entry.verdict)) << ".";

    ToolResult result;
    result.text = text;
    // target is returned in the spelling it was sent in: apple-music comes back as apple-music,
    // not as the key appleMusic.
    result.structured = json::object({ { "file", fromUtf8(measured.file) },
                                       { "target", target },
                                       { "width", *width },
                                       { "height", *height } });
    // getMemoryBlock copies the bytes out of the stream, so the image stays valid once png is
    // gone.
    result.images.push_back({ "image/png", png.getMemoryBlock() });
    return result;
}

// Reaches the measurement only; the argument checks and the drawing in call do not go through the
// measurer.
void LoudnessPictureTool::cancel()
{
    measurer.cancel();
}

} // namespace orvello::mcp
