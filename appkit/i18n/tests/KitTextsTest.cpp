/*
 * Checks the kit's translations and the text helpers beside them: the tables stay in step with the
 * English rows, codes are reduced to one the kit knows, and tr answers in the language held by
 * detail::chosen(). That choice is shared by the whole test program, so the tests that set it hold
 * a ChosenGuard, which empties it when they end. The tests of fillNamed and slugify at the end do
 * not touch it.
 */
#include "appkit/TextFill.h"
#include "appkit/i18n/KitTables.h"
#include "appkit/i18n/KitTexts.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace korvane::appkit::i18n
{
namespace
{

/** Leaves the shell's choice empty again when a test ends. */
struct ChosenGuard
{
    // Runs on every way out of the test, so a language set in one test cannot leak into the next.
    ~ChosenGuard() { detail::chosen() = {}; }
};

// Keeps repeats, so a translation with {version} twice where English has it once compares as
// different, while a changed word order makes no difference.
std::multiset<std::string> placeholders (const std::string& text, const std::regex& pattern)
{
    std::multiset<std::string> found;

    for (auto it = std::sregex_iterator (text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert (it->str());

    return found;
}

TEST (KitTables, ElevenTablesOfTwentyTwoRowsKeepingTheirPlaceholders)
{
    const std::regex named (R"(\{[a-z]+\})");

    ASSERT_EQ (kLanguages.size(), 12u);
    EXPECT_STREQ (kLanguages[0].code, "en");
    // English has no pairs because its texts are the keys of the other tables, so twelve languages
    // make eleven tables and the loop below starts at 1.
    EXPECT_EQ (kLanguages[0].pairs, nullptr);
    EXPECT_EQ (kLanguages[0].pairCount, 0u);

    for (size_t i = 1; i < kLanguages.size(); ++i)
    {
        const auto& language = kLanguages[i];
        // This has to be an ASSERT: the inner loop reads 22 rows, and a shorter table would be
        // read past its end.
        ASSERT_EQ (language.pairCount, 22u) << language.code;
        EXPECT_EQ (language.codeLength, 2u);

        for (size_t row = 0; row < 22; ++row)
        {
            const auto& pair = language.pairs[row];
            // Row order is fixed: row n of each table holds the nth English text.
            EXPECT_STREQ (pair.english, english::kAll[row]) << language.code << " " << row;
            // Stops the test here, as placeholders() below would build a std::string from the
            // null.
            ASSERT_NE (pair.translation, nullptr);
            EXPECT_STRNE (pair.translation, pair.english) << language.code << " " << row;
            // The check ends at the closing zero; 1 << 20 is only an upper limit in bytes.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (pair.translation, 1 << 20));
            EXPECT_EQ (placeholders (pair.translation, named), placeholders (pair.english, named))
                << language.code << " " << row;
        }
    }

    EXPECT_STREQ (tables::de[0].translation, "{product} {version} ({format}). Klicken für Updates");
    EXPECT_STREQ (english::kAll[4], kGithubPrivacyNote);
}


// Blanks, letter case and the part after "-" or "_" are dropped, so " DE_at " gives "de".
// "zh-Hans" has no table and "deu" is not cut down to "de", so both give "en".
TEST (KitTexts, NormalisedGivesAKitCodeOrEnglish)
{
    struct Case
    {
        const char* code;
        const char* expected;
    };

    const Case cases[] = {
        { " DE_at ", "de" }, { "de-AT", "de" }, { "de", "de" }, { "uk-UA", "uk" }, { "pt_BR.UTF-8", "pt" },
        { "zh-Hans", "en" }, { "", "en" }, { "deu", "en" }, { "\tTR\n", "tr" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (detail::normalised (c.code), c.expected) << c.code;
}

// No normalising happens here: "DE" gives null where normalised would give "de". English has an
// entry with zero pairs, so null means an unknown code, not a missing translation.
TEST (KitTexts, TableOfTakesTwoLowerCaseBytes)
{
    const auto* english = detail::tableOf ("en", 2);
    ASSERT_NE (english, nullptr);
    EXPECT_EQ (english->pairCount, 0u);
    EXPECT_NE (detail::tableOf ("uk", 2), nullptr);
    EXPECT_EQ (detail::tableOf ("DE", 2), nullptr);
    EXPECT_EQ (detail::tableOf ("deu", 3), nullptr);
    EXPECT_EQ (detail::tableOf ("d", 1), nullptr);
    EXPECT_EQ (detail::tableOf (nullptr, 2), nullptr);
}

// Each new choice must show in the very next tr call, so a table remembered from the previous
// language would fail here.
TEST (KitTexts, FollowsTheChosenLanguageAtOnce)
{
    ChosenGuard guard;

    detail::chosen() = "uk";
    // juce::String takes a plain char pointer as ASCII, so texts with other letters have to go
    // through fromUTF8.
    EXPECT_EQ (tr ("Check for updates"), juce::String::fromUTF8 ("Перевірити оновлення"));
    detail::chosen() = "ru";
    EXPECT_EQ (tr ("Check for updates"), juce::String::fromUTF8 ("Проверить обновления"));
    detail::chosen() = "de";
    EXPECT_EQ (tr ("{product} {version} ({format}). Click for updates"),
               juce::String::fromUTF8 ("{product} {version} ({format}). Klicken für Updates"));
    detail::chosen() = "en";
    EXPECT_EQ (tr ("Check for updates"), "Check for updates");
}

TEST (KitTexts, WithNothingChosenTheSystemDisplayLanguageCounts)
{
    ChosenGuard guard;
    detail::chosen() = {};

    EXPECT_EQ (detail::currentFor ("pt-BR"), "pt");
    EXPECT_EQ (detail::trIn (detail::currentFor ("pt-BR"), "Up to date"), "Atualizado");
    EXPECT_EQ (detail::trIn (detail::currentFor ("zh-Hans"), "Up to date"), "Up to date");
    // The machine's own language is not known here, so the two calls are compared with each other
    // and not with a fixed code.
    EXPECT_EQ (detail::current(), detail::systemCode());

    detail::chosen() = "fr";
    // A choice beats the system language: the same "pt-BR" that gave "pt" above now gives "fr".
    EXPECT_EQ (detail::currentFor ("pt-BR"), "fr");
}

TEST (KitTexts, UnknownTextsAndNullStayAsTheyAre)
{
    ChosenGuard guard;

    // The empty code leaves the system language in force, so that pass runs in whatever language
    // the machine has.
    for (const auto* code : { "", "en", "de", "tr" })
    {
        detail::chosen() = code;
        EXPECT_EQ (tr ("Not a kit text"), "Not a kit text") << code;
        // The lookup is case sensitive: with a small c this is no longer a kit text.
        EXPECT_EQ (tr ("check for updates"), "check for updates") << code;
        EXPECT_EQ (tr (nullptr), "") << code;
    }
}

TEST (FillNamed, FillsKnownNamesAndLeavesTheRest)
{
    const NamedValue version[] = { { "version", "2.0.1" } };
    const NamedValue other[] = { { "site", "example.org" } };
    // When a name is given twice the last value wins, so two placeholders give "22" and not "11"
    // or "12".
    const NamedValue twice[] = { { "version", "1" }, { "version", "2" } };
    const NamedValue badge[] = { { "product", "Vantrel" }, { "version", "1.0.0" }, { "format", "Standalone" } };

    EXPECT_EQ (fillNamed ("Latest release: v{version}, download", version), "Latest release: v2.0.1, download");
    EXPECT_EQ (fillNamed ("Latest release: v{version}, download", nullptr, 0), "Latest release: v{version}, download");
    EXPECT_EQ (fillNamed ("Latest release: v{version}, download", other), "Latest release: v{version}, download");
    // The first brace opens no known name and is kept; the second one starts a real placeholder,
    // which gives "{2.0.1".
    EXPECT_EQ (fillNamed ("{{version}", version), "{2.0.1");
    // Without a closing brace nothing is filled in.
    EXPECT_EQ (fillNamed ("v{version", version), "v{version");
    EXPECT_EQ (fillNamed ("{version}{version}", twice), "22");
    EXPECT_EQ (fillNamed ("{product} {version} ({format}). Click for updates", badge),
               "Vantrel 1.0.0 (Standalone). Click for updates");
    EXPECT_EQ (fillNamed (juce::String::fromUTF8 ("Güncelleme: v{version}, indirin"), version),
               juce::String::fromUTF8 ("Güncelleme: v2.0.1, indirin"));
}

// Blanks vanish without leaving a hyphen, runs of hyphens shrink to one and outer ones go: "-My
// App--2-" gives "myapp-2". Letters outside ASCII are dropped too, so "Ça-va 3" gives "a-va3".
TEST (Slugify, KeepsLettersDigitsAndSingleInnerHyphens)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };

    const Case cases[] = {
        { "-My  App--2-", "myapp-2" }, { "Grand Piano", "grandpiano" }, { "", "" }, { "  ***  ", "" },
        { "---", "" }, { "Vantrel", "vantrel" }, { "Ça-va 3", "a-va3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (slugify (juce::String::fromUTF8 (c.name)), c.expected) << c.name;
}

} // namespace
} // namespace korvane::appkit::i18n
