#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

// What the tools share: their annotation sets and the reading of path arguments.
namespace orvello::mcp {

/** The annotations of a tool that only reads: {"title": title, "readOnlyHint": true,
    "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}. */
juce::var readOnlyAnnotations(juce::String const& title);

/** The annotations of a tool that writes new files and never overwrites: the title and all four
    hints false. */
juce::var writingAnnotations(juce::String const& title);

/** The absolute path a client meant: "~" alone gives home, "~/x" gives home followed by "/x", a
    text beginning with "/" is kept unchanged (not normalised, not tested for existence); anything
    else (empty, relative, "~user") gives nothing. */
std::optional<std::string> absolutePath(std::string const& text, std::string const& home);

/** absolutePath with this computer's home folder, looked up once. */
std::optional<std::string> absolutePathHere(std::string const& text);

/** UTF-8 text as a juce::String: the tools' texts come from the command line's writers as UTF-8. */
juce::String fromUtf8(std::string_view text);

/** The input schema of a tool that takes one file: {"path": an absolute path, "~" the home folder}. */
juce::var onePathInputSchema();

/** A finite number as itself, anything else (absent, NaN, infinite) as JSON null. */
juce::var finiteOrNull(double value);
juce::var finiteOrNull(std::optional<double> const& value);

/** The words that end every refusal of a path that gives nothing. */
inline constexpr char const* notAnAbsolutePath = "not an absolute path (this program cannot know which folder you mean)";

} // namespace orvello::mcp
