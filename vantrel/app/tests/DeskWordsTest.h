#pragma once

#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/VantrelWords.h"

#include <gtest/gtest.h>

namespace orvello::vantrel::test_words
{

/** A test of desk texts: the desk's words in the phrase book and English the current language. */
struct DeskWordsTest : ::testing::Test
{
    void SetUp() override
    {
        useDeskWords();
        i18n::Phrasebook::shared().setLanguage(i18n::Languages::all()[0]);
    }
};

/** A text from UTF-8 bytes. */
inline juce::String utf8(char const* s) { return juce::String::fromUTF8(s); }

} // namespace orvello::vantrel::test_words
