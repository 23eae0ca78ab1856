#pragma once

#include "core/text/Lang.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string_view>

namespace orvello::i18n
{

/** An interface language; its value (0 to 11) indexes the phrase tables. It is the core's
    language type, so a value means the same language on both sides. */
using Lang = korvane::session::text::Lang;

/** The number of interface languages. */
inline constexpr size_t kLanguageCount = korvane::session::text::kLangCount;

/** The twelve interface languages: their codes, their own names and the system's choice.
    Stateless: every function reads one constant table. English is the fallback everywhere.
*/
struct Languages
{
    /** The twelve languages in their fixed order. */
    static const std::array<Lang, kLanguageCount>& all();

    /** The language's two-letter lower-case code. */
    static std::string_view code (Lang lang);

    /** The language's name in itself, as shown in the language menu. */
    static juce::String ownName (Lang lang);

    /** The language whose code is exactly the given two bytes; empty for anything else
        (capitals, regions and other lengths included). */
    static std::optional<Lang> fromCode (std::string_view code);

    /** The system's interface language: its user language when that is one of the twelve,
        else its display language when that is, else English. */
    static Lang ofSystem();

    /** The choice of ofSystem() for the given user and display languages (codes such as
        "pt-BR" or "de_AT"; the region is ignored, case too). */
    static Lang ofSystem (juce::String const& userLanguage, juce::String const& displayLanguage);
};

} // namespace orvello::i18n
