/*
 * Fills named placeholders in one pass from left to right, and reduces a name to a plain ASCII
 * slug. Both work on the UTF-8 bytes of the text and build a new string.
 */
#include "appkit/TextFill.h"

#include <string>

namespace korvane::appkit
{

juce::String fillNamed (juce::String const& text, const NamedValue* values, size_t count)
{
    const std::string bytes = text.toStdString();
    std::string filled;
    filled.reserve (bytes.size());

    size_t i = 0;

    while (i < bytes.size())
    {
        const char c = bytes[i];
        const auto close = c == '{' ? bytes.find ('}', i + 1) : std::string::npos;

        if (close == std::string::npos || count == 0)
        {
            filled.push_back (c);
            ++i;
            continue;
        }

        // The name runs to the first closing brace, so "{{version}" is first tried as "{version".
        // If that is unknown, one brace is copied and the scan moves on by one byte, where it
        // finds "version".
        const std::string_view name (bytes.data() + i + 1, close - i - 1);
        const NamedValue* match = nullptr;

        for (size_t v = 0; v < count; ++v)
            if (values[v].name == name)
                match = values + v;

        if (match == nullptr)
        {
            filled.push_back (c);
            ++i;
            continue;
        }

        // The value is not scanned again, so braces inside it stay as they are.
        filled += match->value.toStdString();
        i = close + 1;
    }

    return juce::String::fromUTF8 (filled.data(), static_cast<int> (filled.size()));
}

juce::String slugify (juce::String const& name)
{
    const auto lower = name.toLowerCase().toStdString();
    std::string slug;

    for (const char c : lower)
    {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';

        if (! kept || (c == '-' && (slug.empty() || slug.back() == '-')))
            continue;

        slug.push_back (c);
    }

    // Double hyphens never get in, so one removal is enough: "-A -- B-" becomes "a-b-" and then
    // "a-b".
    if (! slug.empty() && slug.back() == '-')
        slug.pop_back();

    return juce::String (slug);
}

} // namespace korvane::appkit
