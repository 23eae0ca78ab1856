/*
 * Fills a mastering call's request from its JSON arguments and builds the schema pieces that
 * describe those arguments. The two readers work alike: they check arguments in a fixed order,
 * stop at the first bad one, put a sentence for the user in error and return false. Fields read
 * before the refusal stay filled, so a caller must drop its request on false. The schema functions
 * repeat the readers' accepted words and numbers, so the two halves have to change together.
 */
#include "mcp/MasterArgs.h"

#include "cli/Echoed.h"

#include "mcp/ToolConventions.h"
#include "measure/json/JsonWriter.h"

namespace orvello::mcp::masterargs {

bool present(juce::var const& value)
{
    return ! value.isVoid() && ! value.isUndefined();
}

namespace {

// std::string holds the UTF-8 bytes here, the form the path functions and word comparisons below
// take.
std::string utf8(juce::var const& text)
{
    return text.toString().toStdString();
}

/** A JSON number as a double; nothing else is one. */
bool number(juce::var const& value, double& out)
{
    // The type is tested before the cast because juce::var converts freely: true would become 1
    // and the string "24" would become 24.
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        out = static_cast<double>(value);
        return true;
    }
    return false;
}

} // namespace

bool readSources(juce::var const& arguments, std::vector<std::string>& sources, std::string& error, char const* missing)
{
    auto const path = arguments["path"];
    auto const files = arguments["files"];

    // This comes first, since a call with both arguments has no single reading: neither is
    // preferred or merged.
    if (present(path) && present(files))
    {
        error = "path or files, not both: files takes the one file too";
        return false;
    }
    if (! present(files))
    {
        // An empty string or a value of another type counts as no source at all, so it gets the
        // caller's own `missing` text rather than a remark about absolute paths.
        if (! path.isString() || path.toString().isEmpty())
        {
            error = missing;
            return false;
        }
        auto const resolved = absolutePathHere(utf8(path));
        if (! resolved)
        {
            error = std::string("path: ") + notAnAbsolutePath;
            return false;
        }
        sources.push_back(*resolved);
        return true;
    }

    // getArray gives null for anything but an array, so a bare string in files is refused together
    // with an empty list.
    auto const* list = files.getArray();
    if (list == nullptr || list->isEmpty())
    {
        error = "files: absolute paths of audio files, at least one";
        return false;
    }
    for (auto const& element : *list)
    {
        std::optional<std::string> resolved;
        if (element.isString())
            resolved = absolutePathHere(utf8(element));
        // One bad element refuses the whole call. With two elements of which the second does not
        // resolve, the first is already in sources when false is returned. The element is echoed
        // so that the user can find it in a long list; a value that is no string has no text to
        // show and is described instead.
        if (! resolved)
        {
            error = "files: " + (element.isString() ? cli::echoed(utf8(element)) : std::string("a value that is no path")) + ": "
                  + notAnAbsolutePath;
            return false;
        }
        sources.push_back(*resolved);
    }
    return true;
}

bool readDelivery(juce::var const& arguments, cli::master::MasterAsk& ask, std::string& error)
{
    auto const fail = [&](char const* text) {
        error = text;
        return false;
    };

    if (auto const outDir = arguments["out_dir"]; present(outDir))
    {
        auto const resolved = outDir.isString() ? absolutePathHere(utf8(outDir)) : std::nullopt;
        if (! resolved)
            return fail("out_dir: an absolute path of a folder");
        ask.out = *resolved;
    }
    if (auto const format = arguments["format"]; present(format))
    {
        // A value that is no string becomes an empty word, which matches no format and falls
        // through to the refusal.
        auto const word = format.isString() ? utf8(format) : std::string();
        if (word == "wav")
            ask.format = 0;
        else if (word == "aiff")
            ask.format = 1;
        else if (word == "flac")
            ask.format = 2;
        else
            return fail("format: wav, aiff or flac");
    }
    if (auto const bits = arguments["bits"]; present(bits))
    {
        double value = 0;
        // A non-number leaves 0, which is none of the three depths, so one test refuses both
        // cases. Comparing as doubles accepts 24.0 and refuses 24.5, which a cast to int first
        // would have turned into 24.
        if (! number(bits, value))
            value = 0;
        if (value != 16.0 && value != 24.0 && value != 32.0)
            return fail("bits: 16, 24 or 32");
        ask.bits = static_cast<int>(value);
    }
    // Tested on the ask after both arguments are read, so it judges the final pair, defaults
    // included: flac with 32 is refused here although each passed its own check.
    if (ask.bits == 32 && ask.format != 0)
        return fail("bits: 32 is float, WAV only");
    if (auto const force = arguments["force"]; present(force))
    {
        if (! force.isBool())
            return fail("force: true or false");
        ask.force = static_cast<bool>(force);
    }
    return true;
}

juce::var filesSchema(char const* description)
{
    return json::object({ { "type", "array" },
                          { "items", json::object({ { "type", "string" } }) },
                          { "minItems", 1 },
                          { "description", fromUtf8(description) } });
}

juce::var outDirSchema()
{
    return json::object(
        { { "type", "string" }, { "description", "absolute path of the folder for the masters; beside the source when absent" } });
}

juce::var formatSchema()
{
    return json::object({ { "type", "string" },
                          { "enum", juce::Array<juce::var> { "wav", "aiff", "flac" } },
                          { "description", "the masters' file format; wav when absent" } });
}

juce::var bitsSchema()
{
    // The enum lists depths for all formats together; the rule that ties 32 to wav is in the
    // description and is enforced by readDelivery.
    return json::object({ { "type", "integer" },
                          { "enum", juce::Array<juce::var> { 16, 24, 32 } },
                          { "description", "the masters' bit depth: 32 is float, wav only; flac and aiff take at most 24; "
                                           "fewer bits than the master has are dithered; more bits hold the master's data "
                                           "as it is (cd is mastered at 16 bits, every other target at 24, as the result's "
                                           "format says); the target's when absent (24; cd 16)" } });
}

juce::var forceSchema()
{
    return json::object({ { "type", "boolean" },
                          { "description", "master a source that clips: without it, a target that would make it louder "
                                           "is refused (its clipped peaks would only get louder); false when absent" } });
}

} // namespace orvello::mcp::masterargs
