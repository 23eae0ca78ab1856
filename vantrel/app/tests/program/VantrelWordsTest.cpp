/*
 * Checks the desk's words file against its own English block, the shell's words and the built-in
 * English of the mastering side. The first tests read the embedded bytes directly; later ones load
 * them with useDeskWords, hand deskShellWords to ShellWords and choose a language through
 * SpokenLanguage. That lookup and that language live outside the tests, so a test that changes
 * them sets English and an empty lookup again at its end. The job log tests take their lines in
 * English before the lookup is installed and then hold the lines of each language against them.
 */
#include "vantrel/app/VantrelWords.h"

#include "appkit/i18n/KitTables.h"

#include "meter/i18n/Languages.h"
#include "meter/i18n/MeterWords.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/i18n/WordsFile.h"
#include "meter/i18n/tests/WordsFileChecks.h"
#include "jobs/DamageRounds.h"
#include "jobs/KneeRounds.h"
#include "jobs/MasterRecords.h"
#include "targets/LandingLines.h"
#include "measure/SpokenLanguage.h"
#include "core/text/Facts.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvello::vantrel
{
namespace
{

// The view copies nothing: it points into the embedded data and takes its length from the separate
// size, not from a closing zero.
std::string_view deskWords() { return { wordsdata::Vantrel_yaml, static_cast<size_t> (wordsdata::Vantrel_yamlSize) }; }

using i18n::wordschecks::keysInFileOrder;
using i18n::wordschecks::placeholders;

TEST (VantrelWords, TwelveBlocksInOrderEachWithEveryEnglishKeyInOrder)
{
    // The count is asserted before anything else because front() needs a block and the loop below
    // indexes up to kLanguageCount.
    const auto blocks = keysInFileOrder (deskWords());
    ASSERT_EQ (blocks.size(), i18n::kLanguageCount);

    const auto& english = blocks.front().second;
    ASSERT_FALSE (english.empty());
    // The set drops repeats, so keys a, b, a would give 2 against 3. Only English needs this
    // check, since the other blocks must equal its list exactly.
    EXPECT_EQ (std::set<std::string> (english.begin(), english.end()).size(), english.size()) << "a key written twice";

    for (size_t i = 0; i < i18n::kLanguageCount; ++i)
    {
        EXPECT_EQ (blocks[i].first, i18n::Languages::code (i18n::Languages::all()[i]));
        // Compared as ordered lists: a missing, extra or moved key fails, and so does one written
        // twice in a translation.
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

        // The English block takes part as well, so an empty English text is caught here too.
        for (const auto& [code, block] : parsed)
        {
            // Asserted, not expected, because at() on the next line throws for a key the block
            // lacks.
            ASSERT_EQ (block.count (key), 1u) << code << " " << key;
            const auto& translated = block.at (key);
            EXPECT_FALSE (translated.empty()) << code << " " << key;
            EXPECT_EQ (placeholders (translated), placeholders (text)) << code << " " << key;
        }
    }
}

TEST (VantrelWords, GermanNamesTheImpactWithTheCataloguesOneWord)
{
    // The drawer shows the desk's name of the Impact row beside the core's help lines: one figure,
    // one word, the catalogue's.
    namespace text = korvane::session::text;
    // The catalogue's own German sentence for a cost of 1.0 dB is the reference. If it ever stops
    // saying "Impact", the test ends at the assertion below instead of holding the desk to an
    // outdated word.
    const std::string catalogue = text::Text::text (
        text::Fact::of (text::facts::masterCostCrest,
                        text::Arg::value (1.0, text::Unit::db, 1, text::Sign::plain, text::Bound::exact)),
        text::Lang::de);
    ASSERT_NE (catalogue.find ("Impact"), std::string::npos) << catalogue;
    const auto parsed = i18n::WordsFile::parse (deskWords());
    const auto& english = parsed.at ("en");
    const auto& german = parsed.at ("de");
    int named = 0;
    // Searching for "mpact" finds both "Impact" and "impact" without folding case.
    for (const auto& [key, words] : english)
        if (words.find ("mpact") != std::string::npos)
        {
            ++named;
            EXPECT_NE (german.at (key).find ("Impact"), std::string::npos) << key << ": " << german.at (key);
            EXPECT_EQ (german.at (key).find ("Wirkung"), std::string::npos) << key << ": " << german.at (key);
        }
    // Without a lower limit the loop could match nothing and still pass, for example after the
    // English texts were reworded.
    EXPECT_GE (named, 3);
}

TEST (VantrelWords, WholeFileIsValidUtf8EndedByALineFeed)
{
    const auto words = deskWords();
    // back() on an empty view is undefined, so this has to stop the test.
    ASSERT_FALSE (words.empty());
    EXPECT_EQ (words.back(), '\n');
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (words.data(), static_cast<int> (words.size())));
    EXPECT_EQ (words.find ('\r'), std::string_view::npos);
}

TEST (VantrelWords, TheDeskWordsReachThePhraseBook)
{
    // Loaded twice on purpose: a repeated call must leave the phrase book answering as before.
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

    // A set, so a key found in both files is asked for once.
    std::set<std::string> phraseKeys;
    for (auto const words : { deskWords(), std::string_view (i18n::meterwords::Meter_yaml,
                                                               static_cast<size_t> (i18n::meterwords::Meter_yamlSize)) })
    {
        auto const blocks = i18n::WordsFile::parse (words);
        for (auto const& [key, text] : blocks.at ("en"))
            phraseKeys.insert (key);
    }
    // Guards the loops below against passing on a nearly empty set of keys.
    ASSERT_GT (phraseKeys.size(), 300u);

    ShellWords::use (deskShellWords);
    for (auto const lang : i18n::Languages::all())
    {
        auto const code = i18n::Languages::code (lang);
        for (auto const& key : phraseKeys)
        {
            // Found in a words file; a key in camel case ("helpCeiling") is never a word of its own.
            auto const text = book.find (lang, key);
            // An assertion, since the text is dereferenced afterwards; has_value() stands first so
            // that an empty optional is never read. Only keys with a capital go on to the
            // comparison with the key: one in lower case, such as "cancel", may equal its own
            // text.
            ASSERT_TRUE (text.has_value() && text->isNotEmpty()) << code << " " << key;
            if (juce::String (key) != juce::String (key).toLowerCase())
                EXPECT_NE (*text, juce::String (key)) << code << " " << key;
        }

        // say() takes no language and speaks the one set here, while the phrase book is given its
        // language with each call. Both must be on the same one for the comparison below.
        ASSERT_TRUE (SpokenLanguage::set (code));
        for (auto const key : ShellWords::keys())
        {
            auto const said = ShellWords::say (key);
            EXPECT_FALSE (said.empty()) << code << " " << key;
            EXPECT_NE (said, std::string (key)) << code << " " << key;
            // Said from the desk's words file, not from the built-in English.
            EXPECT_EQ (said, book.textIn (lang, key).toStdString()) << code << " " << key;
            // Together with the check above, this ties the English words file to the built-in
            // text, so changing one of the two alone fails.
            if (lang == i18n::Lang::en)
                EXPECT_EQ (said, ShellWords::english (key)) << "the English words file differs from the built-in text of " << key;
        }
    }
    SpokenLanguage::set ("en");
    ShellWords::use ({});
}

/** The kit's texts the desk shows (the version stamp, the preset arrows, the About panel). */
TEST (VantrelWords, EveryKitTextTheDeskShowsIsTranslatedInEveryLanguage)
{
    namespace kit = korvane::appkit::i18n;
    for (auto const lang : i18n::Languages::all())
    {
        auto const code = juce::String (std::string (i18n::Languages::code (lang)));
        for (const char* english : kit::english::kAll)
        {
            // The kit's texts are looked up by their English wording, not by a key. English is
            // therefore left out of the comparison below, and a translation spelled exactly like
            // the English would fail it.
            auto const text = kit::detail::trIn (code, english);
            EXPECT_TRUE (text.isNotEmpty()) << code << " " << english;
            if (lang != i18n::Lang::en)
                EXPECT_NE (text, juce::String::fromUTF8 (english)) << code << " " << english;
        }
    }
}

TEST (VantrelWords, TheLandingLinesOfTheJobLogAreSaidInEveryLanguage)
{
    useDeskWords();
    korvane::session::LandingPass pass;
    pass.gainDb = 3.25;
    pass.integratedLufs = -14.0;
    pass.truePeakDb = -1.0;
    pass.limiterMaxDb = 1.2;
    pass.overBudget = true;
    pass.withinCeiling = false;
    korvane::session::MasterWaterfall w;
    w.glue = { 0.4, 0.35, 2.1, 0.4, 0, std::nullopt };
    w.saturation = { 0.125, 0.025, 1.5, 0.5, 10, 3.0 };
    w.cut = { std::nullopt, 0.2, -0.25, 1.25, 3, std::nullopt };
    w.limiter = { 0.5, 0.5, 3.0, 0.7, 12, std::nullopt };
    w.limiterAloneDb = 4.0;
    w.aloneLufs = -9.5;
    w.regrownDb = 0.75;

    // Without the desk's words the lines are the command line's English, byte for byte.
    ASSERT_TRUE (SpokenLanguage::set ("en"));
    const std::string englishPass = LandingLines::pass (2, pass);
    const std::vector<std::string> english = LandingLines::waterfall (w);
    // The fixed indices below, 1 and 2 here and 4 in the loop, rely on these six lines and their
    // order.
    ASSERT_EQ (english.size(), 6u);
    // Shares become whole percents: 0.125 gives 13 % and 0.025 gives 3 %. In the cut line the
    // empty first value becomes a dash, 0.2 becomes 20 %, and the decibel figures keep one
    // decimal, -0.25 as -0.2 and 1.25 as 1.2.
    EXPECT_EQ (english[1], "Saturation: asked 13 %, took 3 % (1.5 dB) \u2014 drive at its ceiling (mix 50 %, drive 3.0 dB)");
    EXPECT_EQ (english[2], "Peak cut: asked \u2014, took 20 % (-0.2 dB) \u2014 cut at the end of its travel (cut 1.2 dB)");

    ShellWords::use (deskShellWords);
    for (auto const lang : i18n::Languages::all())
    {
        auto const code = std::string (i18n::Languages::code (lang));
        SCOPED_TRACE (code);
        ASSERT_TRUE (SpokenLanguage::set (code));
        const std::string said = LandingLines::pass (2, pass);
        const std::vector<std::string> lines = LandingLines::waterfall (w);
        ASSERT_EQ (lines.size(), english.size());
        // Every line is a zone line but the limiter-alone one, recognised in its own language.
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ (saysZone ({ 0, lines[i] }), i != 4) << lines[i];
        // The pass line speaks of the whole pass, so it must not be taken for a zone line in any
        // language.
        EXPECT_FALSE (saysZone ({ 0, said }));
        if (lang == i18n::Lang::en)
        {
            EXPECT_EQ (said, englishPass);
            EXPECT_EQ (lines, english);
            // The checks that follow demand a difference from the English, which English itself
            // cannot meet.
            continue;
        }
        EXPECT_NE (said, englishPass);
        for (const char* englishWord : { "Pass ", "limiter up to", "over the limiter budget", "peaks above" })
            EXPECT_EQ (said.find (englishWord), std::string::npos) << said;
        // The figures as the catalogue writes them in the language.
        EXPECT_NE (said.find ("+3.25"), std::string::npos) << said;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NE (lines[i], english[i]);
            for (const char* englishWord : { "asked", "took", "reached", "drive at", "the end of its travel", "stop 12",
                                             "alone", "with the zones", "clipper)" })
                EXPECT_EQ (lines[i].find (englishWord), std::string::npos) << lines[i];
        }
        // The figure comes from the glue values above and keeps its decimal point and unit in the
        // translations.
        EXPECT_NE (lines[0].find ("2.1 dB"), std::string::npos) << lines[0];
        EXPECT_NE (lines[2].find ("(-0.2 dB)"), std::string::npos) << lines[2];
        // Getting the given fallback back would mean that the translated mark did not reach the
        // line.
        EXPECT_NE (ShellWords::sayOr ("logDisputable", "(disputable)"), "(disputable)");
    }
    SpokenLanguage::set ("en");
    ShellWords::use ({});
}

TEST (VantrelWords, TheDamageStopAndKneeFitLinesOfTheJobLogAreSaidInEveryLanguage)
{
    useDeskWords();
    korvane::session::experiment::DamageStop stop;
    stop.open (1.0, -8.0, -8.0, -8.0, 2.0);
    stop.take (-11.0, 0.5);
    korvane::session::experiment::KneeFit fit;
    ASSERT_TRUE (fit.open (6.0, -20.0, -9.0, 1.5));
    // next() has to be asked before take() and decide(). The results fed in fall evenly, -9.5,
    // -10.0, -10.5, -11.0 beside 1.1, 0.7, 0.3, -0.1, and the loop ends sooner if next() has no
    // finite value to offer.
    for (int i = 0; i < 4 && std::isfinite (fit.next()); ++i)
    {
        fit.take (-9.0 - 0.5 * (i + 1), 1.5 - 0.4 * (i + 1));
        fit.decide();
    }
    ASSERT_GE (fit.count(), 2);

    ASSERT_TRUE (SpokenLanguage::set ("en"));
    const std::vector<std::string> englishStop = DamageRounds::lines (stop, 1.0);
    const std::vector<std::string> englishFit = KneeRounds::lines (fit, 1);
    ASSERT_GE (englishStop.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the line.
    EXPECT_EQ (englishStop.back().rfind ("Damage stop: ", 0), 0u) << englishStop.back();
    EXPECT_NE (englishStop.back().find (" delivered"), std::string::npos) << englishStop.back();
    EXPECT_EQ (englishFit.back(), "Knee fit: stepped back to master 1, before the steep break");

    ShellWords::use (deskShellWords);
    for (auto const lang : i18n::Languages::all())
    {
        auto const code = std::string (i18n::Languages::code (lang));
        SCOPED_TRACE (code);
        ASSERT_TRUE (SpokenLanguage::set (code));
        const std::vector<std::string> stopLines = DamageRounds::lines (stop, 1.0);
        const std::vector<std::string> fitLines = KneeRounds::lines (fit, 1);
        ASSERT_EQ (stopLines.size(), englishStop.size());
        ASSERT_EQ (fitLines.size(), englishFit.size());
        if (lang == i18n::Lang::en)
        {
            EXPECT_EQ (stopLines, englishStop);
            EXPECT_EQ (fitLines, englishFit);
            continue;
        }
        // Pointers keep the two lists from being copied into the braces.
        for (const auto* lines : { &stopLines, &fitLines })
            for (auto const& line : *lines)
                for (const char* englishWord : { "Damage stop", "Knee fit", "try ", "damage ", "delivered", "ceiling",
                                                 "the step up", "threshold", "stepped back" })
                    EXPECT_EQ (line.find (englishWord), std::string::npos) << line;
        // The figures stay as the catalogue writes them, and the tries keep their numbers.
        EXPECT_NE (stopLines.back().find (std::to_string (stop.kept())), std::string::npos) << stopLines.back();
        EXPECT_NE (stopLines[0].find ("2.00"), std::string::npos) << stopLines[0];
        EXPECT_NE (fitLines.back().find ("1"), std::string::npos) << fitLines.back();
    }
    SpokenLanguage::set ("en");
    ShellWords::use ({});
}

TEST (VantrelWords, TheShellLookupLeavesAnUnknownKeyToTheBuiltInEnglish)
{
    useDeskWords();
    // An empty answer is how the lookup says it has no text; an unknown language code, as in the
    // next check, gets the English text instead.
    EXPECT_EQ (deskShellWords ("de", "noSuchShellKey"), "");
    EXPECT_EQ (deskShellWords ("xx", "modeManual"), "Manual");
    EXPECT_EQ (deskShellWords ("de", "modeManual"), "Manuell");

    // A key the words file lacks reaches the screen in English, never as the key.
    ShellWords::use ([] (std::string_view code, std::string_view key) {
        // Only "failNoSamples" is renamed, to a key the file lacks. The lookup then answers with
        // nothing and say() falls back to the built-in "no samples", although German is set. Other
        // keys pass unchanged, so "failCannotRead" still comes out in German with the file name
        // filled in.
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
