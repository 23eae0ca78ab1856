#include "mcp/ToolConventions.h"

#include "measure/json/JsonWriter.h"

namespace orvello::mcp {

namespace {

juce::var annotationsOf(juce::String const& title, bool readOnly)
{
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
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

std::optional<std::string> absolutePath(std::string const& text, std::string const& home)
{
    if (text == "~")
        return home;
    if (text.starts_with("~/"))
        return home + text.substr(1);
    if (text.starts_with("/"))
        return text;
    return std::nullopt;
}

std::optional<std::string> absolutePathHere(std::string const& text)
{
    static std::string const home =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    return absolutePath(text, home);
}

} // namespace orvello::mcp
