#include "vantrel/app/VantrelWords.h"

#include "meter/i18n/Languages.h"
#include "meter/i18n/MeterWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/i18n/WordsFile.h"
#include "meter/i18n/tests/WordsFileChecks.h"
#include "targets/SpokenLanguage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvello::vantrel
{
namespace
{

std::string_view deskWords() { return { wordsdata::Vantrel_yaml, static_cast<size_t> (wordsdata::Vantrel_yamlSize) }; }

using i18n::wordschecks::keysInFileOrder;
using i18n::wordschecks::placeholders;

TEST (VantrelWords, TwelveBlocksInOrderEachWithEveryEnglishKeyInOrder)
{
    const auto blocks = keysInFileOrder (deskWords());
    ASSERT_EQ (blocks.size(), i18n::kLanguageCount);

    const auto& english = blocks.front().second;
    ASSERT_FALSE (english.empty());
    EXPECT_EQ (std::set<std::string> (english.begin(), english.end()).size(), english.size()) << "a key written twice";

    for (size_t i = 0; i < i18n::kLanguageCount; ++i)
    {
        EXPECT_EQ (blocks[i].first, i18n::Languages::code (i18n::Languages::all()[i]));
        EXPECT_EQ (blocks[i].second, english) << blocks[i].first;
    }
}

TEST (VantrelWords, TranslationsKeepThePlaceholdersAndNoKeyShadowsTheShells)
{
    const auto parsed = i18n::WordsFile::parse (deskWords());
    ASSERT_EQ (parsed.size(), i18n::kLanguageCount);
    const auto& english = parsed.at ("en");

    const auto shell = i18n::WordsFile::parse ({ i18n::meterwords::Meter_yaml, static_cast<size_t> (i18n::meterwords::Meter_yamlSize) });
    const auto& shellEnglish = shell.at ("en");

    for (const auto& [key, text] : english)
    {
        // The desk's file is added after the shell's, so a shared key would change a shell text.
        EXPECT_EQ (shellEnglish.count (key), 0u) << key;

        for (const auto& [code, block] : parsed)
        {
            ASSERT_EQ (block.count (key), 1u) << code << " " << key;
            const auto& translated = block.at (key);
            EXPECT_FALSE (translated.empty()) << code << " " << key;
            EXPECT_EQ (placeholders (translated), placeholders (text)) << code << " " << key;
        }
    }
}

TEST (VantrelWords, WholeFileIsValidUtf8EndedByALineFeed)
{
    const auto words = deskWords();
    ASSERT_FALSE (words.empty());
    EXPECT_EQ (words.back(), '\n');
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (words.data(), static_cast<int> (words.size())));
    EXPECT_EQ (words.find ('\r'), std::string_view::npos);
}

TEST (VantrelWords, TheDeskWordsReachThePhraseBook)
{
    useDeskWords();
    useDeskWords();
    EXPECT_EQ (i18n::Phrasebook::shared().text ("recentProjects"), juce::String (juce::CharPointer_UTF8 ("Recent projects")));
    EXPECT_EQ (i18n::Phrasebook::shared().text ("cancel"), juce::String ("Cancel"));
}

/** Every key the desk asks the phrase book for (its own words and the shell's) and every key
    the mastering side says through the desk's lookup. */
TEST (VantrelWords, EveryKeyTheDeskCanAskForHasATextThatIsNotTheKeyInEveryLanguage)
{
    useDeskWords();
    auto const& book = i18n::Phrasebook::shared();

    std::set<std::string> phraseKeys;
    for (auto const words : { deskWords(), std::string_view (i18n::meterwords::Meter_yaml,
                                                               static_cast<size_t> (i18n::meterwords::Meter_yamlSize)) })
    {
        auto const blocks = i18n::WordsFile::parse (words);
        for (auto const& [key, text] : blocks.at ("en"))
            phraseKeys.insert (key);
    }
    ASSERT_GT (phraseKeys.size(), 300u);

    ShellWords::use (deskShellWords);
    for (auto const lang : i18n::Languages::all())
    {
        auto const code = i18n::Languages::code (lang);
        for (auto const& key : phraseKeys)
        {
            // Found in a words file; a key in camel case ("helpCeiling") is never a word of its own.
            auto const text = book.find (lang, key);
            ASSERT_TRUE (text.has_value() && text->isNotEmpty()) << code << " " << key;
            if (juce::String (key) != juce::String (key).toLowerCase())
                EXPECT_NE (*text, juce::String (key)) << code << " " << key;
        }

        ASSERT_TRUE (SpokenLanguage::set (code));
        for (auto const key : ShellWords::keys())
        {
            auto const said = ShellWords::say (key);
            EXPECT_FALSE (said.empty()) << code << " " << key;
            EXPECT_NE (said, std::string (key)) << code << " " << key;
            // Said from the desk's words file, not from the built-in English.
            EXPECT_EQ (said, book.textIn (lang, key).toStdString()) << code << " " << key;
            if (lang == i18n::Lang::en)
                EXPECT_EQ (said, ShellWords::english (key)) << "the English words file differs from the built-in text of " << key;
        }
    }
    SpokenLanguage::set ("en");
    ShellWords::use ({});
}

TEST (VantrelWords, TheShellLookupLeavesAnUnknownKeyToTheBuiltInEnglish)
{
    useDeskWords();
    EXPECT_EQ (deskShellWords ("de", "noSuchShellKey"), "");
    EXPECT_EQ (deskShellWords ("xx", "modeManual"), "Manual");
    EXPECT_EQ (deskShellWords ("de", "modeManual"), "Manuell");

    // A key the words file lacks reaches the screen in English, never as the key.
    ShellWords::use ([] (std::string_view code, std::string_view key) {
        return deskShellWords (code, key == "failNoSamples" ? "failNoSamplesGone" : key);
    });
    ASSERT_TRUE (SpokenLanguage::set ("de"));
    EXPECT_EQ (ShellWords::say ("failNoSamples"), "no samples");
    EXPECT_EQ (ShellWords::say ("failCannotRead", { "a.wav" }), "a.wav kann nicht gelesen werden");
    SpokenLanguage::set ("en");
    ShellWords::use ({});
}

} // namespace
} // namespace orvello::vantrel
