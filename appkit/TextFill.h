#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace korvane::appkit
{

/** A value for a named placeholder such as {version}. */
struct NamedValue
{
    std::string_view name;
    juce::String value;
};

/** The text with each placeholder "{name}" whose name is given replaced by its value; when
    several pairs share a name the last one wins. Unknown and unclosed placeholders stay as
    written, and a stray "{" before a placeholder does not hide it.

    @param values  the pairs, count of them; may be null when count is 0
*/
juce::String fillNamed (juce::String const& text, const NamedValue* values, size_t count);

/** fillNamed over an array of pairs. */
template <size_t N>
juce::String fillNamed (juce::String const& text, const NamedValue (&values)[N])
{
    return fillNamed (text, values, N);
}

/** A lower-case identifier made of a name for link parameters: ASCII letters, digits and
    single hyphens, with no hyphen first or last ("Grand Piano" gives "grandpiano"). */
juce::String slugify (juce::String const& name);

} // namespace korvane::appkit
