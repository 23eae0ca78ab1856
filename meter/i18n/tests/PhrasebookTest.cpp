/*
 * Tests the language table, the phrase book and the tooltips kept in step with it. Most tests make
 * a book of their own, so words they add do not reach other tests; the shared book is used only
 * where the code under test reaches for it. The framework's current mappings are global even so:
 * each new book replaces them when it is constructed, and so does each real change of language.
 */
#include "meter/i18n/KeptWords.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvello::i18n
{
namespace
{

/** Restores English in the shared phrase book when a test ends. */
struct SharedLanguageGuard
{
    // The shared book outlives the test, and a language left behind would change the texts that
    // later tests in the same process expect in English.
    ~SharedLanguageGuard() { Phrasebook::shared().setLanguage (Lang::en); }
};

/** Counts the calls it gets while registered with a phrase book. */
struct CountingListener : Phrasebook::Listener
{
    // Registration lasts as long as this object, so the listener must be declared after its book
    // and be destroyed before it.
    explicit CountingListener (Phrasebook& bookToWatch) : book (bookToWatch) { book.listeners.add (this); }
    ~CountingListener() override { book.listeners.remove (this); }
    void languageChanged() override { ++calls; }

    Phrasebook& book;
    int calls = 0;
};

/** A tooltip client of its own, as a component would be. */
struct Tipped : juce::SettableTooltipClient {};

TEST (Languages, FromCodeTakesExactlyTheTwelveCodes)
{
    EXPECT_EQ (Languages::fromCode ("uk"), Lang::uk);
    // The number matters as well as the name, because the phrase book uses it as the index of the
    // language's table.
    EXPECT_EQ (static_cast<int> (*Languages::fromCode ("uk")), 3);
    EXPECT_EQ (Languages::fromCode ("tr"), Lang::tr);

    // Other case, a region, a shortened or lengthened code and an unknown language are all
    // refused; fromCode() does not try to find a near match.
    for (const auto* code : { "EN", "en-US", "e", "", "eng", "zh", "De" })
        EXPECT_FALSE (Languages::fromCode (code).has_value()) << code;
}

TEST (Languages, TableRoundTripsInOrder)
{
    // Written out here so that a change of order in the enumeration or its table fails the test.
    const char* const codes[] = { "en", "de", "ru", "uk", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr" };
    int index = 0;

    for (const auto lang : Languages::all())
    {
        EXPECT_EQ (static_cast<int> (lang), index);
        EXPECT_EQ (Languages::code (lang), codes[index]);
        EXPECT_EQ (Languages::fromCode (Languages::code (lang)), lang);
        ++index;
    }

    EXPECT_EQ (Languages::ownName (Lang::de), "Deutsch");
    EXPECT_EQ (Languages::ownName (Lang::uk), juce::String::fromUTF8 ("Українська"));
    EXPECT_EQ (Languages::ownName (Lang::ro), juce::String::fromUTF8 ("Română"));
}

TEST (Languages, OfSystemTriesTheUserThenTheDisplayLanguage)
{
    struct Case
    {
        const char* user;
        const char* display;
        Lang expected;
    };

    // Regions after "-" or "_" do not count, and unlike in fromCode() neither does case: "FR-ca"
    // gives French. The display language is used only when the user's gives no match, as with
    // "fil" and "de-CH", and English stands in when both fail.
    const Case cases[] = {
        { "fil", "de-CH", Lang::de },
        { "zh-Hans", "ja", Lang::en },
        { "pt-BR", "en", Lang::pt },
        { "de_AT", "fr", Lang::de },
        { "FR-ca", "de", Lang::fr },
        { "", "", Lang::en },
        { "", "uk-UA", Lang::uk },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Languages::ofSystem (c.user, c.display), c.expected) << c.user << " / " << c.display;
}

TEST (Phrasebook, FallsBackToEnglishThenToTheKey)
{
    Phrasebook book;
    // Static because the book requires the bytes to stay alive as long as it does. The second
    // "en:" header reopens the English block, which gives "emptyInGerman" an English text that the
    // German look-up must not fall back to.
    static const std::string words = "en:\n  onlyEnglish: \"In English\"\n  both: \"both en\"\n"
                                     "de:\n  both: \"beide\"\n  emptyInGerman: \"\"\n"
                                     "en:\n  emptyInGerman: \"not empty\"\n";
    book.add (words.data(), static_cast<int> (words.size()));

    for (const auto lang : Languages::all())
        EXPECT_EQ (book.textIn (lang, "onlyEnglish"), "In English");

    EXPECT_EQ (book.textIn (Lang::de, "both"), "beide");
    EXPECT_EQ (book.textIn (Lang::fr, "both"), "both en");
    EXPECT_EQ (book.textIn (Lang::de, "emptyInGerman"), "");
    EXPECT_EQ (book.textIn (Lang::de, "nowhere"), "nowhere");
    EXPECT_EQ (book.text ("nowhere"), "nowhere");
}

TEST (Phrasebook, TheFileAddedLastWins)
{
    Phrasebook book;
    static const std::string first = "en:\n  menuFile: \"First\"\n";
    static const std::string second = "en:\n  menuFile: \"Second\"\n";
    // Holds the same characters in a buffer of its own, so its address is new to the book.
    static const std::string copyOfFirst = first;

    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "File");
    book.add (first.data(), static_cast<int> (first.size()));
    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "First");
    book.add (second.data(), static_cast<int> (second.size()));
    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "Second");

    // The same address again changes nothing; the same bytes elsewhere are a new file.
    book.add (first.data(), static_cast<int> (first.size()));
    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "Second");
    book.add (copyOfFirst.data(), static_cast<int> (copyOfFirst.size()));
    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "First");
}

TEST (Phrasebook, IgnoresBlocksOfOtherCodesAndEmptyData)
{
    Phrasebook book;
    static const std::string words = "EN:\n  menuFile: \"caps\"\nen-US:\n  menuFile: \"region\"\n"
                                     "zh:\n  menuFile: \"zh\"\n";
    book.add (words.data(), static_cast<int> (words.size()));
    // The address is new, so this call gets past the check for repeated data and tests the size of
    // zero. The null call after it returns before its size of 10 is used.
    book.add (words.data() + 1, 0);
    book.add (nullptr, 10);

    EXPECT_EQ (book.textIn (Lang::en, "menuFile"), "File");
}

TEST (Phrasebook, FillReplacesNumberedPlaceholdersInTurn)
{
    struct Case
    {
        const char* text;
        std::initializer_list<juce::String> values;
        const char* expected;
    };

    // The fourth case shows that values are filled in turn: "{0}!" first becomes "{1}!", and the
    // second value then makes it "y!". The second case has a value too many, which is ignored.
    const Case cases[] = {
        { "{0} of {1}", { "3" }, "3 of {1}" },
        { "{0} of {1}", { "3", "4", "5" }, "3 of 4" },
        { "{0} and {0}", { "x" }, "x and x" },
        { "{0}!", { "{1}", "y" }, "y!" },
        { "{1} before {0}", { "a", "b" }, "b before a" },
        { "no placeholder", { "a" }, "no placeholder" },
        { "{0}", {}, "{0}" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Phrasebook::fill (c.text, c.values), c.expected) << c.text;
}

TEST (Phrasebook, TextWithTakesTextsAndNumbers)
{
    Phrasebook book;
    static const std::string words = "en:\n  k: \"{0}|{1}|{2}|{3}|{4}\"\n";
    book.add (words.data(), static_cast<int> (words.size()));

    EXPECT_EQ (book.textWith ("k", juce::String ("a"), juce::String ("b"), juce::String ("c"), juce::String ("d"), 42),
               "a|b|c|d|42");
    // Two values fill {0} and {1}; the remaining placeholders stay as they are.
    EXPECT_EQ (book.textWith ("k", -3, juce::String ("x")), "-3|x|{2}|{3}|{4}");
    EXPECT_EQ (book.textWith ("channelCount", 6), "6 channels");
    // The free function reads the shared book, so this line relies on English being current there.
    EXPECT_EQ (textWith ("measuringFile", "a.wav"), juce::String::fromUTF8 ("Measuring a.wav…"));
}

TEST (Phrasebook, SettingTheCurrentLanguageDoesNothing)
{
    Phrasebook book;
    CountingListener listener (book);
    // Set after the book is made, because its constructor installs mappings of its own. The
    // framework owns the object from the next call on.
    auto* sentinel = new juce::LocalisedStrings ("language: sentinel\n", false);
    juce::LocalisedStrings::setCurrentMappings (sentinel);

    book.setLanguage (Lang::en);

    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), sentinel);
    EXPECT_EQ (listener.calls, 0);

    // A real change allocates the new mappings before the old ones are released, so the two
    // addresses are sure to differ.
    book.setLanguage (Lang::fr);
    EXPECT_NE (juce::LocalisedStrings::getCurrentMappings(), sentinel);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (book.language(), Lang::fr);

    book.setLanguage (Lang::fr);
    EXPECT_EQ (listener.calls, 1);
    book.feedJuce();
}

TEST (Phrasebook, FeedsTheFrameworkItsTextsInTheNewLanguage)
{
    Phrasebook book;
    book.setLanguage (Lang::de);

    const auto mappings = book.frameworkMappings();
    EXPECT_TRUE (mappings.startsWith ("language: Deutsch\n")) << mappings;
    // Skips the language line; "OK" comes next because it is the first entry of the framework's
    // table.
    EXPECT_TRUE (mappings.fromFirstOccurrenceOf ("\n", false, false)
                     .startsWith ("\"OK\" = \"" + book.textIn (Lang::de, "juceOk") + "\"\n"));
    // One language line and 21 framework texts.
    EXPECT_EQ (juce::StringArray::fromLines (mappings.trimEnd()).size(), 22);

    EXPECT_EQ (TRANS ("OK"), book.textIn (Lang::de, "juceOk"));
    EXPECT_EQ (TRANS ("Cancel"), "Abbrechen");
    EXPECT_EQ (TRANS ("Error when trying to open audio device!"), book.textIn (Lang::de, "juceDeviceError"));
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings()->getLanguageName(), "Deutsch");

    // The mappings stay in force after this book is gone, so English is put back for the tests
    // that follow.
    book.setLanguage (Lang::en);
    EXPECT_EQ (TRANS ("Cancel"), "Cancel");
}

TEST (Phrasebook, EscapesQuotesAndBackslashesForTheFramework)
{
    Phrasebook book;
    static const std::string words = "en:\n  juceOk: \"say \\\"yes\\\" \\\\ no\"\n";
    book.add (words.data(), static_cast<int> (words.size()));
    ASSERT_EQ (book.textIn (Lang::en, "juceOk"), "say \"yes\" \\ no");

    // add() changes only the tables, so the framework sees the new text after this call.
    book.feedJuce();

    EXPECT_TRUE (book.frameworkMappings().contains ("\"OK\" = \"say \\\"yes\\\" \\\\ no\"\n"));
    // The quotes come back whole: the framework's reader undoes the escaped quotes.
    EXPECT_TRUE (TRANS ("OK").startsWith ("say \"yes\" \\"));
    EXPECT_EQ (TRANS ("Cancel"), "Cancel");
}

TEST (KeptWords, FollowsTheLanguageUntilDestroyed)
{
    // Declared first and so destroyed last: English returns only after the tooltips and their
    // keeper are gone.
    SharedLanguageGuard guard;
    auto& book = Phrasebook::shared();
    book.setLanguage (Lang::de);

    Tipped first, second;
    // Held by pointer so that the test can destroy it while both tooltip clients still live.
    auto kept = std::make_unique<KeptWords>();
    kept->tip (first, "playTip");
    kept->tip (second, "stopTip");

    EXPECT_EQ (first.getTooltip(), book.textIn (Lang::de, "playTip"));
    EXPECT_EQ (second.getTooltip(), book.textIn (Lang::de, "stopTip"));

    book.setLanguage (Lang::fr);
    EXPECT_EQ (first.getTooltip(), book.textIn (Lang::fr, "playTip"));
    EXPECT_EQ (second.getTooltip(), book.textIn (Lang::fr, "stopTip"));
    // Without a difference between the two phrases, the checks above would pass even if the
    // tooltip had never been updated.
    EXPECT_NE (book.textIn (Lang::fr, "playTip"), book.textIn (Lang::de, "playTip"));

    kept.reset();
    book.setLanguage (Lang::it);
    // The tooltip keeps its French text although Italian is now current.
    EXPECT_EQ (first.getTooltip(), book.textIn (Lang::fr, "playTip"));
}

} // namespace
} // namespace orvello::i18n
