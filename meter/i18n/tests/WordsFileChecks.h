#pragma once

// Checks shared by the tests of the words files: the keys of each block in file order and the
// numbered placeholders of a text.

#include <juce_core/juce_core.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvello::i18n::wordschecks
{

/** The keys of each block in the order the file writes them, by header; comments skipped. */
inline std::vector<std::pair<std::string, std::vector<std::string>>> keysInFileOrder (std::string_view file)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> blocks;
    const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 (file.data(), static_cast<int> (file.size())));

    for (const auto& line : lines)
    {
        if (line.isEmpty() || line.trimStart().startsWith ("#"))
            continue;

        if (! line.startsWith (" "))
            blocks.push_back ({ line.upToFirstOccurrenceOf (":", false, false).toStdString(), {} });
        else if (! blocks.empty())
            blocks.back().second.push_back (line.trimStart().upToFirstOccurrenceOf (":", false, false).toStdString());
    }

    return blocks;
}

/** The "{0}", "{1}" ... of a text, as many times as each occurs. */
inline std::multiset<std::string> placeholders (const std::string& text)
{
    static const std::regex numbered (R"(\{[0-9]+\})");
    std::multiset<std::string> found;

    for (auto it = std::sregex_iterator (text.begin(), text.end(), numbered); it != std::sregex_iterator(); ++it)
        found.insert (it->str());

    return found;
}

} // namespace orvello::i18n::wordschecks
