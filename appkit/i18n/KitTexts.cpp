/*
 * Finds the kit's current language and looks a text up in its table. The chosen code comes first,
 * else the system's display language reduced to a kit code; trIn() then searches that language's
 * pairs in order and hands back the English key when it finds no match.
 */
#include "appkit/i18n/KitTexts.h"

#include "appkit/i18n/KitTables.h"

#include <cstring>

namespace korvane::appkit::i18n
{

// English has no pairs, so the search in trIn() runs zero times and the key itself is the result.
const std::array<KitLanguage, 12> kLanguages { {
    { "en", 2, nullptr, 0 },
    { "de", 2, tables::de.data(), tables::de.size() },
    { "uk", 2, tables::uk.data(), tables::uk.size() },
    { "ru", 2, tables::ru.data(), tables::ru.size() },
    { "cs", 2, tables::cs.data(), tables::cs.size() },
    { "es", 2, tables::es.data(), tables::es.size() },
    { "fr", 2, tables::fr.data(), tables::fr.size() },
    { "it", 2, tables::it.data(), tables::it.size() },
    { "pl", 2, tables::pl.data(), tables::pl.size() },
    { "pt", 2, tables::pt.data(), tables::pt.size() },
    { "ro", 2, tables::ro.data(), tables::ro.size() },
    { "tr", 2, tables::tr.data(), tables::tr.size() },
} };

juce::String tr (const char* english) { return detail::trIn (detail::current(), english); }

namespace detail
{

juce::String& chosen()
{
    static juce::String code;
    return code;
}

juce::String const& systemCode()
{
    static const juce::String code = normalised (juce::SystemStats::getDisplayLanguage());
    return code;
}

// A chosen code is used as written: only the system's language goes through normalised(), so a
// choice of DE or de-AT would find no table and give English.
juce::String current() { return chosen().isNotEmpty() ? chosen() : systemCode(); }

juce::String currentFor (juce::String const& displayLanguage)
{
    return chosen().isNotEmpty() ? chosen() : normalised (displayLanguage);
}

juce::String normalised (juce::String const& code)
{
    // So de-AT becomes de and pt_BR becomes pt, while a language outside the list, such as ja,
    // ends as en.
    const auto language = code.trim()
                              .upToFirstOccurrenceOf ("-", false, false)
                              .upToFirstOccurrenceOf ("_", false, false)
                              .toLowerCase();
    const auto bytes = language.toStdString();

    if (tableOf (bytes.data(), bytes.size()) != nullptr)
        return language;

    return "en";
}

const KitLanguage* tableOf (const char* code, size_t length)
{
    // The length is checked first, so memcmp reads exactly two bytes and needs no terminator.
    if (code == nullptr || length != 2)
        return nullptr;

    for (const auto& language : kLanguages)
        if (std::memcmp (language.code, code, 2) == 0)
            return &language;

    return nullptr;
}

juce::String trIn (juce::String const& code, const char* english)
{
    if (english == nullptr)
        return {};

    const auto length = std::strlen (english);
    const auto bytes = code.toStdString();

    if (const auto* language = tableOf (bytes.data(), bytes.size()))
    {
        for (size_t i = 0; i < language->pairCount; ++i)
        {
            const auto& pair = language->pairs[i];

            // Equal length keeps a key from matching one that merely begins with it. A null
            // translation gives the empty text, not the English one.
            if (std::strlen (pair.english) == length && std::memcmp (pair.english, english, length) == 0)
                return pair.translation == nullptr ? juce::String() : juce::String::fromUTF8 (pair.translation);
        }
    }

    return juce::String::fromUTF8 (english, static_cast<int> (length));
}

} // namespace detail

} // namespace korvane::appkit::i18n
