/*
 * Holds the small rules the tools have to agree on: their annotations, the reading of path text
 * and the sending of numbers. The path rule takes the home folder as a parameter, and
 * absolutePathHere() supplies the real one.
 */
#include "mcp/ToolConventions.h"

#include "measure/json/JsonWriter.h"

#include <cmath>

namespace orvello::mcp {

namespace {

juce::var annotationsOf(juce::String const& title, bool readOnly)
{
    // idempotentHint follows readOnly because a writing tool makes another new file each time it
    // is called.
    return json::object({ { "title", title },
                          { "readOnlyHint", readOnly },
                          { "destructiveHint", false },
                          { "idempotentHint", readOnly },
                          { "openWorldHint", false } });
}

} // namespace

juce::var readOnlyAnnotations(juce::String const& title)
{
    return annotationsOf(title, true);
}

juce::var writingAnnotations(juce::String const& title)
{
    return annotationsOf(title, false);
}

juce::String fromUtf8(std::string_view text)
{
    // The length is passed along because a string_view need not end in a zero byte.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

std::optional<std::string> absolutePath(std::string const& text, std::string const& home)
{
    if (text == "~")
        return home;
    // Dropping only the tilde keeps the slash: with home /Users/me, "~/a.wav" gives
    // "/Users/me/a.wav".
    if (text.starts_with("~/"))
        return home + text.substr(1);
    if (text.starts_with("/"))
        return text;
    return std::nullopt;
}

std::optional<std::string> absolutePathHere(std::string const& text)
{
    // A local static is initialised once even when threads arrive together; a home folder changed
    // later is not noticed.
    static std::string const home =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    return absolutePath(text, home);
}

juce::var finiteOrNull(double value)
{
    return std::isfinite(value) ? juce::var(value) : juce::var();
}

juce::var finiteOrNull(std::optional<double> const& value)
{
    return value ? finiteOrNull(*value) : juce::var();
}

juce::var onePathInputSchema()
{
    auto const path = json::object({ { "type", "string" },
                                     { "description", "absolute path of the audio file; ~ is the home folder" } });
    return json::object({ { "type", "object" },
                          { "properties", json::object({ { "path", path } }) },
                          { "required", juce::Array<juce::var> { "path" } },
                          { "additionalProperties", false } });
}

} // namespace orvello::mcp
