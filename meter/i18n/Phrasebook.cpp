/*
 * Parses words files held in memory into one table per language and answers look-ups from those
 * tables. The constructor adds the built-in words before it feeds the framework, because the
 * framework's mappings are themselves looked up in the tables. On a change of language the new
 * value is stored first, then the mappings are replaced and the listeners called, so a listener
 * that reads a text sees the new language.
 */
#include "meter/i18n/Phrasebook.h"

#include "meter/i18n/MeterWords.h"
#include "meter/i18n/WordsFile.h"

#include <algorithm>

namespace orvello::i18n
{

namespace
{

struct FrameworkText
{
    // The framework looks a phrase up by this exact text, so another spelling here would leave
    // that text untranslated.
    const char* english;
    std::string_view key;
};

// The framework's own English texts that its dialogs, menus and device selector show.
constexpr std::array<FrameworkText, 21> kFrameworkTexts { {
    { "OK", "juceOk" },
    { "Cancel", "juceCancel" },
    { "Yes", "juceYes" },
    { "No", "juceNo" },
    { "Cut", "juceCut" },
    { "Copy", "juceCopy" },
    { "Paste", "jucePaste" },
    { "Delete", "juceDelete" },
    { "Select All", "juceSelectAll" },
    { "Undo", "juceUndo" },
    { "Redo", "juceRedo" },
    { "Hide", "juceHide" },
    { "Hide Others", "juceHideOthers" },
    { "Show All", "juceShowAll" },
    { "Quit", "juceQuit" },
    { "Output:", "juceOutput" },
    { "Audio device type:", "juceDeviceType" },
    { "Active output channels:", "juceOutputChannels" },
    { "none", "juceNone" },
    { "(no audio output channels found)", "juceNoOutputs" },
    { "Error when trying to open audio device!", "juceDeviceError" },
} };

// Backslashes are doubled before quotes are escaped; in the other order the backslash put before a
// quote would be doubled too.
juce::String escaped (juce::String const& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

} // namespace

Phrasebook& Phrasebook::shared()
{
    static Phrasebook book;
    return book;
}

Phrasebook::Phrasebook()
{
    add (meterwords::Meter_yaml, meterwords::Meter_yamlSize);
    feedJuce();
}

void Phrasebook::add (const char* data, int size)
{
    // Addresses are compared, not contents, so equal bytes at another address are merged again.
    if (data == nullptr || std::find (added.begin(), added.end(), data) != added.end())
        return;

    added.push_back (data);

    // A negative size counts as zero and gives no blocks.
    const auto blocks = WordsFile::parse ({ data, static_cast<size_t> (std::max (size, 0)) });

    for (const auto& [code, block] : blocks)
    {
        const auto lang = Languages::fromCode (code);

        if (! lang)
            continue;

        auto& table = tables[static_cast<size_t> (*lang)];

        for (const auto& [key, text] : block)
            table[key] = juce::String::fromUTF8 (text.c_str());
    }
}

juce::String Phrasebook::text (std::string_view key) const { return textIn (language(), key); }

juce::String Phrasebook::textIn (Lang lang, std::string_view key) const
{
    // An empty phrase counts as found and is returned as it is; only a missing one leads to the
    // key.
    if (auto phrase = find (lang, key))
        return *phrase;

    return juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()));
}

std::optional<juce::String> Phrasebook::find (Lang lang, std::string_view key) const
{
    const auto index = static_cast<size_t> (lang);

    // A value outside the enumeration skips the table and gets the English phrase.
    if (index < kLanguageCount)
    {
        const auto& table = tables[index];

        if (const auto found = table.find (key); found != table.end())
            return found->second;
    }

    const auto& english = tables[static_cast<size_t> (Lang::en)];

    if (const auto found = english.find (key); found != english.end())
        return found->second;

    return std::nullopt;
}

juce::String Phrasebook::fill (juce::String text, std::initializer_list<juce::String> values)
{
    int index = 0;

    for (const auto& value : values)
        text = text.replace ("{" + juce::String (index++) + "}", value);

    return text;
}

void Phrasebook::setLanguage (Lang lang)
{
    // The exchange stores the new language and gives the old one in a single step; when they are
    // equal nothing is fed or called.
    if (current.exchange (lang) == lang)
        return;

    feedJuce();

    // GCC 12 mistakes the list's iterator bookkeeping for a dangling pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    listeners.call ([] (Listener& listener) { listener.languageChanged(); });
#pragma GCC diagnostic pop
}

juce::String Phrasebook::frameworkMappings() const
{
    juce::String mappings = "language: " + Languages::ownName (language()) + "\n";

    for (const auto& pair : kFrameworkTexts)
        mappings << escaped (pair.english) << " = " << escaped (text (pair.key)) << "\n";

    return mappings;
}

void Phrasebook::feedJuce() const
{
    // The framework takes ownership of the new object and deletes the one it replaces. The false
    // keeps its look-up case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (frameworkMappings(), false));
}

juce::String textWith (std::string_view key, juce::String const& value)
{
    return Phrasebook::shared().textWith (key, value);
}

} // namespace orvello::i18n
