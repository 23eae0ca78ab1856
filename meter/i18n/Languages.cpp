/*
 * Answers all language questions from one constant table whose rows stand at the index of their
 * language value. Codes from the system are cut down to their language part and then looked up
 * like any other code.
 */
#include "meter/i18n/Languages.h"

namespace orvello::i18n
{

namespace
{

struct Row
{
    Lang lang;
    std::string_view code;
    const char* ownName;
};

constexpr std::array<Row, kLanguageCount> kRows { {
    { Lang::en, "en", "English" },
    { Lang::de, "de", "Deutsch" },
    { Lang::ru, "ru", "Русский" },
    { Lang::uk, "uk", "Українська" },
    { Lang::cs, "cs", "Čeština" },
    { Lang::es, "es", "Español" },
    { Lang::fr, "fr", "Français" },
    { Lang::it, "it", "Italiano" },
    { Lang::pl, "pl", "Polski" },
    { Lang::pt, "pt", "Português" },
    { Lang::ro, "ro", "Română" },
    { Lang::tr, "tr", "Türkçe" },
} };

// Taken from the rows at compile time, so the order cannot differ from the table's.
constexpr std::array<Lang, kLanguageCount> kAll = [] {
    std::array<Lang, kLanguageCount> all {};
    for (size_t i = 0; i < kLanguageCount; ++i)
        all[i] = kRows[i].lang;
    return all;
}();

// Stops the build when a row is out of place or its code differs from the core's. rowOf relies on
// this: Polish, in row 8, must have the value 8.
static_assert ([] {
    for (size_t i = 0; i < kLanguageCount; ++i)
        if (static_cast<size_t> (kRows[i].lang) != i
            || kRows[i].code != korvane::session::text::detail::kLangCodes[i])
            return false;
    return true;
}());

const Row& rowOf (Lang lang)
{
    const auto index = static_cast<size_t> (lang);
    // A value outside the table gives row 0, English; a negative one becomes a huge index and ends
    // there too.
    return kRows[index < kLanguageCount ? index : 0];
}

/** The language part of a system language text: lower case, before any "-" and "_". */
std::optional<Lang> languagePart (juce::String const& systemLanguage)
{
    // "pt-BR" becomes "pt" and "de_AT" becomes "de"; a text without a separator stays whole.
    const auto part = systemLanguage.toLowerCase()
                          .upToFirstOccurrenceOf ("-", false, false)
                          .upToFirstOccurrenceOf ("_", false, false);
    const auto bytes = part.toStdString();
    return Languages::fromCode (bytes);
}

} // namespace

const std::array<Lang, kLanguageCount>& Languages::all() { return kAll; }

std::string_view Languages::code (Lang lang) { return rowOf (lang).code; }

juce::String Languages::ownName (Lang lang) { return juce::String::fromUTF8 (rowOf (lang).ownName); }

std::optional<Lang> Languages::fromCode (std::string_view code)
{
    if (code.size() != 2)
        return std::nullopt;

    for (const auto& row : kRows)
        if (row.code == code)
            return row.lang;

    return std::nullopt;
}

Lang Languages::ofSystem()
{
    return ofSystem (juce::SystemStats::getUserLanguage(), juce::SystemStats::getDisplayLanguage());
}

Lang Languages::ofSystem (juce::String const& userLanguage, juce::String const& displayLanguage)
{
    if (const auto user = languagePart (userLanguage))
        return *user;

    if (const auto display = languagePart (displayLanguage))
        return *display;

    return Lang::en;
}

} // namespace orvello::i18n
