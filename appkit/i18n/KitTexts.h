#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace korvane::appkit::i18n
{

/** One kit text: its English wording, which is its key, and its translation. */
struct TextPair
{
    const char* english;
    const char* translation;
};

/** A language of the kit: its two-letter code and its table (none for English). */
struct KitLanguage
{
    const char* code;
    size_t codeLength;
    const TextPair* pairs;
    size_t pairCount;
};

/** The kit's languages, English first. */
extern const std::array<KitLanguage, 12> kLanguages;

/** The long privacy note of an update check that asks GitHub's releases. */
inline constexpr const char* kGithubPrivacyNote =
    "The request goes to api.github.com, GitHub's web host, which sees your IP address and this "
    "product's name and version. Nothing reaches the maker, and the versions are compared here "
    "on your machine.";

/** The kit text in the kit's current language: its translation, or the English wording itself
    when the language has no table or the table lacks the text. A null argument counts as the
    empty text. Message thread only. */
juce::String tr (const char* english);

namespace detail
{

/** The language code the desktop shell chose; empty until it writes one. */
juce::String& chosen();

/** The system's display language as a kit code, read once. */
juce::String const& systemCode();

/** chosen() when it is set, else systemCode(). */
juce::String current();

/** What current() gives on a system whose display language is the given one. */
juce::String currentFor (juce::String const& displayLanguage);

/** The kit code of a language text: trimmed, before any "-" and "_", lower case; "en" when the
    kit has no such language. */
juce::String normalised (juce::String const& code);

/** The kit language of exactly two lower-case code bytes, or null. */
const KitLanguage* tableOf (const char* code, size_t length);

/** The kit text in the language of the given code (see tr). */
juce::String trIn (juce::String const& code, const char* english);

} // namespace detail

} // namespace korvane::appkit::i18n
