#include "vantrel/app/VantrelWords.h"

#include "meter/i18n/Languages.h"
#include "meter/i18n/MeterWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/i18n/WordsFile.h"
#include "meter/i18n/tests/WordsFileChecks.h"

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

} // namespace
} // namespace orvello::vantrel
