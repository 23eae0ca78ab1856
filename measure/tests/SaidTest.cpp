/*
 * Checks texts that are kept as a recipe and put into words later, in whichever language is asked
 * for. One table pairs such texts with the strings that the direct helpers build at once, and the
 * tests compare the two, send the texts through their encoded form and back, and feed the decoder
 * malformed forms. The current language and the front-word lookup are shared by the whole process,
 * so a fixture installs the lookup before each test and resets both afterwards.
 */
#include "measure/Said.h"
#include "measure/SpokenLanguage.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace orvello::vantrel;
namespace text = korvane::session::text;
using text::Arg;
using text::Fact;
using text::Lang;
using text::Unit;

/** A front end's words for two keys in Russian and German only. */
std::string frontWords(std::string_view language, std::string_view key)
{
    // An empty result means no front words for that language, and the built-in or supplied English
    // is used instead. The two keys cover different languages, so the tests meet both outcomes.
    if (key == "helpCeiling")
        return language == "ru" ? "Потолок: {0}" : language == "de" ? "Obergrenze: {0}" : "";
    if (key == "logDamageTry")
        return language == "ru" ? "Стоп по искажениям, попытка {0}: {1}" : "";
    return {};
}

/** Restores English and removes the lookup: both are process-wide. */
class SaidAgain : public ::testing::Test
{
protected:
    void SetUp() override { ShellWords::use(frontWords); }
    void TearDown() override
    {
        SpokenLanguage::set("en");
        ShellWords::use({});
    }
};

Fact overLimit()
{
    return Fact::of(text::facts::masterDamageOverLimit, Arg::value(0.4, Unit::none, 2, text::Sign::plain, text::Bound::exact),
                    Arg::value(0.25, Unit::none, 2, text::Sign::plain, text::Bound::exact));
}

Fact withTerm() { return Fact::of(text::facts::rejectedNotFinite, Arg::term(text::terms::fieldAudio)); }

/** Arguments of every kind, text among them; the sentence takes other ones, so it says nothing. */
Fact ofEveryKind()
{
    // The text holds quotes, a semicolon, a colon and digits, characters the encoded form itself
    // uses, so decoding works only if lengths are followed rather than separators searched for.
    // The -0.0 checks that the sign of zero is kept.
    return Fact::of(text::facts::rejectedNotFinite, Arg::text("a \"name\"; 1:2"), Arg::count(-3), Arg::midi(60),
                    Arg::value(-0.0, Unit::khz, 9, text::Sign::plus, text::Bound::atMost), Arg::term(2));
}

struct Case {
    const char* what;
    Said said;
    std::string finished; ///< what the string-building helpers give in the current language
};

// `finished` is worked out in the language current at the call, so the table must be built anew
// after each language change, while `said` can be put into words at any time.
std::vector<Case> cases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"a literal", Said::literal("korvane · 1.0"), "korvane · 1.0"},
        {"an amount", Said::amount(-14.23, Unit::lufs, 1, false), spoken::amount(-14.23, Unit::lufs, 1, false)},
        {"a signed amount", Said::amount(2.5, Unit::db, 2, true), spoken::amount(2.5, Unit::db, 2, true)},
        {"an absent amount", Said::amount(std::nullopt, Unit::db, 1, false), spoken::amount(std::nullopt, Unit::db, 1, false)},
        {"an amount not a number", Said::amount(nan, Unit::db, 1, false), spoken::amount(nan, Unit::db, 1, false)},
        {"a sentence with values", Said::fact(overLimit()), spoken::fact(overLimit())},
        {"a sentence with a term", Said::fact(withTerm()), spoken::fact(withTerm())},
        {"a sentence with arguments of every kind", Said::fact(ofEveryKind()), spoken::fact(ofEveryKind())},
        {"front words", Said::words("helpCeiling", {Said::amount(-1.0, Unit::dbtp, 2, false)}),
         ShellWords::say("helpCeiling", {spoken::amount(-1.0, Unit::dbtp, 2, false)})},
        {"built-in words", Said::words("helpPasses", {Said::literal("3 + 1")}), ShellWords::say("helpPasses", {"3 + 1"})},
        {"unknown words", Said::words("noSuchKey", {Said::literal("x")}), ShellWords::say("noSuchKey", {"x"})},
        {"words or English", Said::wordsOr("logDamageTry", "Damage stop, try {0}: {1}", {Said::literal("2"), Said::wordsOr("logDamageNotMade", "not made")}),
         ShellWords::sayOr("logDamageTry", "Damage stop, try {0}: {1}", {"2", ShellWords::sayOr("logDamageNotMade", "not made")})},
        {"an argument that holds a placeholder", Said::words("helpCeiling", {Said::literal("{0}{1}")}), ShellWords::say("helpCeiling", {"{0}{1}"})},
        {"a join", Said::literal("PEAQ ODG ") + Said::amount(-1.25, Unit::none, 2, false) + " \u00b7 " + Said::fact(overLimit()),
         "PEAQ ODG " + spoken::amount(-1.25, Unit::none, 2, false) + " \u00b7 " + spoken::fact(overLimit())},
    };
}

TEST_F(SaidAgain, EachKindSaysWhatTheFinishedTextsSayInEveryLanguage)
{
    for (const char* code : {"en", "ru", "de", "tr"}) {
        ASSERT_TRUE(SpokenLanguage::set(code));
        // Called inside the language loop so that both sides use the language just set.
        for (const Case& c : cases())
            EXPECT_EQ(c.said.text(), c.finished) << code << ": " << c.what;
    }
}

TEST_F(SaidAgain, KeptFormsSayTheSameAgainInEachOfTheTwelveLanguages)
{
    for (const Case& c : cases()) {
        const std::string form = c.said.encoded();
        const auto again = Said::decoded(form);
        ASSERT_TRUE(again.has_value()) << c.what << ": " << form;
        // Encoding the decoded text must give the same string, so nothing is lost or reordered on
        // the way.
        EXPECT_EQ(again->encoded(), form) << c.what;
        for (std::size_t l = 0; l < text::kLangCount; ++l)
            EXPECT_EQ(again->in(static_cast<Lang>(l)), c.said.in(static_cast<Lang>(l))) << c.what << " in " << l;
    }
    const auto lines = Said::decodedLines(Said::encodedLines({Said::literal("a"), Said::words("helpCeiling", {Said::literal("b")})}));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(Said::linesIn(*lines, Lang::ru), "a\nПотолок: b");
    EXPECT_EQ(Said::linesIn(*lines, Lang::en), "a\nCeiling: b");
    // An empty list survives as an empty list; it is not refused.
    EXPECT_TRUE(Said::decodedLines(Said::encodedLines({}))->empty());
}

TEST_F(SaidAgain, ATextIsSaidInTheLanguageAskedWhateverTheCurrentOne)
{
    const Said ceiling = Said::words("helpCeiling", {Said::amount(-1.5, Unit::dbtp, 2, false)});
    SpokenLanguage::set("en");
    EXPECT_EQ(ceiling.text(), "Ceiling: " + spoken::amountIn(Lang::en, -1.5, Unit::dbtp, 2, false));
    EXPECT_EQ(ceiling.in(Lang::ru), "Потолок: " + spoken::amountIn(Lang::ru, -1.5, Unit::dbtp, 2, false));
    EXPECT_EQ(Said::fact(overLimit()).in(Lang::de), text::Text::text(overLimit(), Lang::de));
    // Guards the check above: if German fell back to English, both sides there could agree and
    // prove nothing.
    EXPECT_NE(Said::fact(overLimit()).in(Lang::de), Said::fact(overLimit()).in(Lang::en));
    // Without front words for Czech the built-in English stands.
    EXPECT_EQ(ceiling.in(Lang::cs), "Ceiling: " + spoken::amountIn(Lang::cs, -1.5, Unit::dbtp, 2, false));
    // 12 is one past the last language, and such a value is answered in English.
    EXPECT_EQ(ceiling.in(static_cast<Lang>(12)), ceiling.in(Lang::en));
}

TEST_F(SaidAgain, ASentenceTooLongToKeepIsKeptAsItsTextOfNow)
{
    const std::string longName(300, 'x');
    const Fact f = Fact::of(text::facts::rejectedNotFinite, Arg::text(longName));
    const Said said = Said::fact(f);
    // The 300-character name makes the sentence too long, so it becomes a literal with the wording
    // of the current language and no longer follows later changes.
    EXPECT_EQ(said.kind(), Said::Kind::literal);
    EXPECT_EQ(said.text(), spoken::fact(f));
}

TEST_F(SaidAgain, FormsThatAreNotOneWholeTextAreRefused)
{
    // Builds 40 joins of one part each around a single literal. The counts are all consistent, so
    // it is the depth of nesting that must be refused.
    std::string deep = "1";
    for (int i = 0; i < 40; ++i)
        deep += "J1;";
    deep += "L1:a";
    // Some of these differ from the accepted "1L1:a" in one detail: "1L5:ab" claims more bytes
    // than follow, "1L1:ab" leaves one over, "1J2;L1:a" announces two parts and holds one, and
    // "1L-1:a" has a negative length.
    for (const char* form : {"", "2L1:a", "1L5:ab", "1L1:ab", "1X", "1L", "1J2;L1:a", "1A1;x;5;1;0;", "1A2;5;1;0;",
                             "1A0;12;1;0;", "1F637;7;", "1F637;1;6;", "1W3:key", "1L-1:a"})
        EXPECT_FALSE(Said::decoded(form).has_value()) << form;
    EXPECT_FALSE(Said::decoded(deep).has_value());
    EXPECT_FALSE(Said::decodedLines(Said::literal("a").encoded()).has_value()) << "lines are a join";
    EXPECT_TRUE(Said::decoded("1L1:a").has_value());
    // A default text encodes to an empty string, which the decoder refuses above, so callers must
    // handle the empty text themselves.
    EXPECT_TRUE(Said().encoded().empty());
}

} // namespace
