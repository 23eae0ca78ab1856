/*
 * Checks the text layer from a Fact, which is a sentence id with its arguments, to the finished
 * text. A fact is first matched against what its sentence expects, then rendered in a language by
 * filling placeholders and choosing plural or select branches. The failures differ in what they
 * show: a fact that does not match gives empty text, an unknown id gives a hash and the number,
 * and an unknown language gives the sentence's key. Sizing, writing into a caller's buffer,
 * language lookup, plural categories and number parsing are covered as well.
 */
#include "core/text/Catalog.h"
#include "core/text/Facts.h"
#include "core/text/Placeholders.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace text = korvane::session::text;
using text::Arg;
using text::Fact;
using text::Lang;
using text::Text;
namespace facts = text::facts;
namespace terms = text::terms;

namespace {

// Fixes the sign to plain and the bound to exact, leaving the number, its unit and its decimals to
// vary.
Arg val(double v, text::Unit unit, std::uint8_t digits)
{
    return Arg::value(v, unit, digits, text::Sign::plain, text::Bound::exact);
}

// Written as a character name, this becomes the bytes C2 A0 only when the compiler encodes narrow
// strings as UTF-8, and the comparisons rely on that.
const std::string kNbsp = "\u00A0";

TEST(Validity, KindsGroupsAndValueFieldsAreChecked)
{
    // The sentence wants a term from the group of fields, so the kind alone is not enough: a
    // device term is refused although it is a term too.
    const Fact ok = Fact::of(text::facts::rejectedNotFinite, Arg::term(text::terms::fieldHpfFq));
    EXPECT_TRUE(Text::complete(ok));
    // A word of another group than the sentence names.
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::rejectedNotFinite, Arg::term(text::terms::deviceHpf))));
    // Id 12 belongs to no word; rendered alone it gives an empty string, as the argText test
    // shows.
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::rejectedNotFinite, Arg::term(12))));
    // A count where the sentence wants a value.
    const auto v = Arg::value(1.0, text::Unit::db, 1, text::Sign::plain, text::Bound::exact);
    EXPECT_TRUE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, v)));
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, Arg::count(1))));
    // Rendering applies the same check, so a mismatch yields no text at all rather than a
    // half-filled sentence.
    EXPECT_EQ(Text::text(Fact::of(text::facts::masterLandingBetween, v, Arg::count(1)), text::Lang::en), "");
    // The copy is restored from the good value before each change, so every refusal below has a
    // single cause.
    auto bad = v;
    // Nine is the highest count of decimals; the gridDigits function draws the same line.
    bad.digits = 10;
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, bad)));
    bad = v;
    bad.unit = static_cast<text::Unit>(12);
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, bad)));
    bad = v;
    bad.sign = static_cast<text::Sign>(2);
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, bad)));
    bad = v;
    bad.bound = static_cast<text::Bound>(3);
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v, bad)));
    // Too few and too many arguments.
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingBetween, v)));
    EXPECT_FALSE(Text::complete(Fact::of(text::facts::masterLandingFailed, v)));
    // Id 127 names no sentence, so there is nothing to match the argument against, and the fact
    // counts as complete.
    EXPECT_TRUE(Text::complete(Fact::of(127, v)));
}

TEST(Render, UnknownSentenceIsHashAndId)
{
    // The number is shown without grouping: 65535 comes out as #65535, with no comma.
    EXPECT_EQ(Text::text(Fact::of(127), Lang::en), "#127");
    EXPECT_EQ(Text::text(Fact::of(250), Lang::de), "#250");
    EXPECT_EQ(Text::text(Fact::of(0), Lang::en), "#0");
    EXPECT_EQ(Text::text(Fact::of(65535), Lang::en), "#65535");
    EXPECT_TRUE(Text::complete(Fact::of(127)));
    // An unknown id has an empty key, while 126, just below it, still has one.
    EXPECT_EQ(Text::key(127), "");
    EXPECT_EQ(Text::key(126), "rejectedUnknownDefaults");
}

TEST(Render, InvalidFactIsEmptyInEverySink)
{
    // The sentence needs two counts and gets none, which makes the fact incomplete.
    const Fact f = Fact::of(facts::landingPass);
    EXPECT_FALSE(Text::complete(f));
    EXPECT_EQ(Text::size(f, Lang::en), 0u);
    std::array<char, 64> buffer{};
    EXPECT_EQ(Text::write(f, Lang::en, buffer), 0u);
    EXPECT_EQ(Text::text(f, Lang::en), "");
    // Nothing to show still costs the fixed part: 0 rounded down to a multiple of 16 is 0, plus
    // 80.
    EXPECT_EQ(Text::textBytes(f, Lang::en), 80u);
}

TEST(Render, LanguageAbove11GivesTheKey)
{
    // The arguments are complete, so the key comes back because of the language alone.
    const Fact f = Fact::of(facts::landingPass, Arg::count(1), Arg::count(3));
    EXPECT_EQ(Text::text(f, static_cast<Lang>(12)), "landingPass");
    EXPECT_EQ(Text::text(f, static_cast<Lang>(255)), "landingPass");
    EXPECT_EQ(Text::text(f, Lang::en), "Landing · pass 1 of 3");
}

TEST(Render, EnglishPluralChoosesByTheShownCount)
{
    const auto converged = [](std::int64_t n) {
        return Text::text(Fact::of(facts::landingConverged, Arg::count(n)), Lang::en);
    };
    EXPECT_EQ(converged(1), "landing: converged after 1 pass");
    EXPECT_EQ(converged(2), "landing: converged after 2 passes");
    // Zero takes the plural in English, whereas French and Portuguese count it as "one".
    EXPECT_EQ(converged(0), "landing: converged after 0 passes");
    EXPECT_EQ(converged(1000), "landing: converged after 1,000 passes");
}

TEST(Render, PluralOnASecondArgument)
{
    // The noun follows the second count: with 3 and 1 it is "pair", although the first number is
    // plural.
    EXPECT_EQ(Text::text(Fact::of(facts::pairsConsistent, Arg::count(3), Arg::count(1)), Lang::en),
              "repeat consistency: 3 of 1 pair");
    EXPECT_EQ(Text::text(Fact::of(facts::sourceShallowMix, Arg::count(16), Arg::count(24)), Lang::en),
              "A 16-bit mix — please mix it down at 24 bits.");
}

TEST(Render, SelectChoosesByTheTermKey)
{
    // The third argument is not shown anywhere. Its term key selects one of two endings, so the
    // same two numbers read differently for web and desktop.
    const auto limit = val(48000, text::Unit::hz, 0);
    const auto rate = val(96000, text::Unit::hz, 0);
    EXPECT_EQ(Text::text(Fact::of(facts::rateAboveLimit, rate, limit, Arg::term(terms::platformWeb)), Lang::en),
              "This file is 96,000" + kNbsp + "Hz. The tool opens files up to 48,000" + kNbsp + "Hz.");
    EXPECT_EQ(Text::text(Fact::of(facts::rateAboveLimit, rate, limit, Arg::term(terms::platformDesktop)), Lang::en),
              "This file is 96,000" + kNbsp + "Hz. The engine takes nothing above 48,000" + kNbsp + "Hz.");
    EXPECT_EQ(Text::text(Fact::of(facts::needlesAgainstMachine, Arg::term(terms::needlesWhyLong)), Lang::en),
              "The machine would not cut: the excursions are long.");
}

TEST(Render, ValueStandsAloneWithItsUnit)
{
    // Rounded to one decimal this is 14.0, and the minus stays because the digits shown are not
    // all zero.
    EXPECT_EQ(Text::text(Fact::of(facts::value, val(-14.04, text::Unit::lufs, 1)), Lang::en), "−14.0" + kNbsp + "LUFS");
    EXPECT_EQ(Text::text(Fact::of(facts::value, val(12, text::Unit::percent, 0)), Lang::tr), "%12");
}

TEST(Render, MidiTermsAndBandNames)
{
    const Fact note = Fact::of(facts::loudestLowNote, Arg::midi(60));
    EXPECT_EQ(Text::text(note, Lang::en), "Loudest bass note: C4");
    EXPECT_EQ(Text::text(Fact::of(facts::rejectedNotFinite, Arg::term(terms::fieldTiltDb)), Lang::en),
              "Tilt: not a number — only a finite value is taken.");
    // The term's word goes in as it is stored, so its capital letter stays in the middle of the
    // sentence.
    EXPECT_EQ(Text::text(Fact::of(facts::deviceUnmeasured, Arg::term(terms::analyzerLowEnd)), Lang::en),
              "Not measured yet: the machine sets the value when the Low end below 120 Hz measurement ends. "
              "It can be turned now — what is touched stays yours.");
}

TEST(Render, WriteNeedsRoomForTheWholeText)
{
    // Writing is all or nothing. The text is 22 bytes long, so a span of 21 gets nothing, returns
    // 0 and leaves the first byte as it was.
    const Fact f = Fact::of(facts::cancelled);
    const std::string expected = "The job was cancelled.";
    ASSERT_EQ(Text::size(f, Lang::en), expected.size());
    std::array<char, 64> buffer;
    buffer.fill('!');
    EXPECT_EQ(Text::write(f, Lang::en, std::span<char>(buffer.data(), expected.size() - 1)), 0u);
    EXPECT_EQ(buffer[0], '!');
    EXPECT_EQ(Text::write(f, Lang::en, buffer), expected.size());
    EXPECT_EQ(std::string(buffer.data(), expected.size()), expected);
    // No terminator is added after the text; a caller must use the returned length.
    EXPECT_EQ(buffer[expected.size()], '!');
}

TEST(Render, TextBytesRoundsDownToSixteenAndAddsEighty)
{
    // "Sections compared: 1234567." is 27 bytes.
    EXPECT_EQ(Text::textBytes(Fact::of(facts::masterCostSections, Arg::count(1234567)), Lang::en), 16u + 80u);
    const Fact f = Fact::of(facts::sourceClips, Arg::count(1));
    EXPECT_EQ(Text::size(f, Lang::en), 23u);
    // 23 rounds down to 16, and 16 + 80 makes 96. Any text of 16 to 31 bytes gives this same
    // result.
    EXPECT_EQ(Text::textBytes(f, Lang::en), 96u);
}

TEST(Render, ArgTextRendersOneArgumentAlone)
{
    // A single argument goes through the same number rules as a full sentence, with grouping and
    // U+2212.
    EXPECT_EQ(text::detail::argText(Arg::count(-1234), Lang::en), "−1,234");
    EXPECT_EQ(text::detail::argText(Arg::term(terms::deviceHpf), Lang::en), "HPF");
    EXPECT_EQ(text::detail::argText(Arg::term(terms::deviceTilt), Lang::en), "Tilt");
    EXPECT_EQ(text::detail::argText(Arg::term(12), Lang::en), "");
    // An unknown language gives an empty string here, since an argument has no key to fall back on
    // as a sentence does.
    EXPECT_EQ(text::detail::argText(Arg::count(1), static_cast<Lang>(12)), "");
    // Plain text passes through unchanged, whatever the language.
    EXPECT_EQ(text::detail::argText(Arg::text("as is"), Lang::de), "as is");
    auto v = val(1, text::Unit::db, 1);
    v.digits = 10;
    EXPECT_EQ(text::detail::argText(v, Lang::en), "");
}

TEST(Category, FollowsTheShownDigits)
{
    // The category comes from the digits as displayed. With one decimal the reader sees 1.0, which
    // is "other" in English; with none, the same number shows 1 and is "one".
    EXPECT_EQ(Text::category(val(1.0, text::Unit::none, 1), Lang::en), text::PluralCategory::other);
    EXPECT_EQ(Text::category(val(1.0, text::Unit::none, 0), Lang::en), text::PluralCategory::one);
    // 1.04 is shown as 1.0, and in Russian a visible fraction means "other".
    EXPECT_EQ(Text::category(val(1.04, text::Unit::none, 1), Lang::ru), text::PluralCategory::other);
    EXPECT_EQ(Text::category(Arg::count(22), Lang::pl), text::PluralCategory::few);
    // The sign plays no part: -1 is judged by its digit 1.
    EXPECT_EQ(Text::category(Arg::count(-1), Lang::en), text::PluralCategory::one);
    EXPECT_EQ(Text::category(Arg::count(1), static_cast<Lang>(12)), text::PluralCategory::other);
    EXPECT_EQ(Text::category(Arg::term(terms::deviceHpf), Lang::en), text::PluralCategory::other);
    // The division gives infinity, which has no digits to judge, so the answer falls back to
    // "other". A term and an unknown language do the same.
    EXPECT_EQ(Text::category(val(1.0 / 0.0, text::Unit::none, 0), Lang::en), text::PluralCategory::other);
}

TEST(Languages, CodesAndLookups)
{
    // Languages run from 0 to 11, and turning each into its code and back must return the same
    // one.
    for (std::size_t i = 0; i < 12; ++i) {
        const auto lang = static_cast<Lang>(i);
        EXPECT_TRUE(Text::speaks(lang));
        EXPECT_EQ(Text::langOf(Text::code(lang)), lang);
    }
    EXPECT_FALSE(Text::speaks(static_cast<Lang>(12)));
    EXPECT_EQ(Text::code(static_cast<Lang>(12)), "");
    EXPECT_EQ(Text::langOf("tr"), Lang::tr);
    // The match is exact, with two lower-case letters. A regional code such as en-GB is not
    // shortened to en, so a caller has to do that beforehand.
    for (const char* code : {"TR", "", "t", "en-GB", "eng", "xx"})
        EXPECT_FALSE(Text::langOf(code).has_value()) << code;
    // The lookup of band texts is just as strict and reports a miss through the valid flag.
    EXPECT_FALSE(text::detail::bandTextRoot("EN").valid);
    EXPECT_FALSE(text::detail::bandTextRoot("eng").valid);
    EXPECT_TRUE(text::detail::bandTextRoot("uk").valid);
}

} // namespace

namespace {

// Feeds a pattern straight into the substitution, passing by the catalog and the completeness
// check. The fact's row supplies the argument names and is dereferenced at once, so the fact must
// use a known id. The first pass counts bytes and the second fills a string of that length.
std::string substituted(std::string_view pattern, const Fact& f)
{
    const auto* row = text::detail::factRow(f.id);
    text::detail::Sink measure;
    text::detail::substitute(measure, pattern, f, *row, Lang::en);
    std::string s(measure.count, '\0');
    text::detail::Sink sink{s.data(), s.size(), 0};
    text::detail::substitute(sink, pattern, f, *row, Lang::en);
    return s;
}

TEST(Placeholders, BracesOutsideAPlaceholderEndTheSubstitution)
{
    // The row for this sentence names its arguments pass and passes, which makes those the two
    // placeholders that can be filled.
    const Fact f = Fact::of(facts::landingPass, Arg::count(1), Arg::count(3));
    EXPECT_EQ(substituted("{pass}/{passes}", f), "1/3");
    EXPECT_EQ(substituted("a {pass", f), "a {pass");
    // A stray closing brace ends the work: what came before is already replaced, and everything
    // from the brace on is copied as it stands.
    EXPECT_EQ(substituted("a {pass} } {passes}", f), "a 1 } {passes}");
    EXPECT_EQ(substituted("{pass} {passes} {", f), "1 3 {");
    // A name that starts with a digit or holds a hyphen is not a placeholder, so it stops the
    // substitution too and {passes} stays unfilled.
    EXPECT_EQ(substituted("x {1pass} {passes}", f), "x {1pass} {passes}");
    EXPECT_EQ(substituted("x {pa-ss} {passes}", f), "x {pa-ss} {passes}");
    // This name is well formed but unknown. It is copied unchanged and the work goes on, so
    // {passes} still becomes 3.
    EXPECT_EQ(substituted("x {pass2} {passes}", f), "x {pass2} 3");
    EXPECT_EQ(substituted("{unknown} {passes}", f), "{unknown} 3");
    EXPECT_EQ(substituted("", f), "");
}

} // namespace

namespace {

TEST(Languages, PluralFormsFollowEachLanguagesRules)
{
    const auto converged = [](std::int64_t n, Lang lang) {
        return Text::text(Fact::of(facts::landingConverged, Arg::count(n)), lang);
    };
    // Three Russian forms are needed here: 21 is "one", 22 is "few" and 25 is "many".
    EXPECT_EQ(converged(21, Lang::ru), "посадка: сошлась за 21 проход");
    EXPECT_EQ(converged(22, Lang::ru), "посадка: сошлась за 22 прохода");
    EXPECT_EQ(converged(25, Lang::ru), "посадка: сошлась за 25 проходов");
    EXPECT_EQ(converged(1, Lang::de), "Landung: nach 1 Durchgang konvergiert");
    EXPECT_EQ(converged(3, Lang::de), "Landung: nach 3 Durchgängen konvergiert");
    // Romanian puts "de" before the noun from 20 on, while 19 goes without it, so the plural
    // branch has to hold more than the noun's ending.
    EXPECT_EQ(converged(20, Lang::ro), "aterizare: convergență după 20 de treceri");
    EXPECT_EQ(converged(19, Lang::ro), "aterizare: convergență după 19 treceri");
}

TEST(Languages, NumbersWordsAndBandNamesInTheirLanguage)
{
    EXPECT_EQ(Text::text(Fact::of(facts::value, val(12, text::Unit::percent, 0)), Lang::tr), "%12");
    EXPECT_EQ(Text::text(Fact::of(facts::rejectedNotFinite, Arg::term(terms::fieldLowDb)), Lang::de),
              "Tiefen: keine Zahl — nur ein endlicher Wert wird angenommen.");
    // The note name follows the language as well: 61 is Cis in German, where English has C with a
    // sharp sign.
    EXPECT_EQ(Text::text(Fact::of(facts::loudestLowNote, Arg::midi(61)), Lang::de), "Lautester Basston: Cis4");
    // French uses two different spaces here: U+00A0 before the colon, which is part of the
    // sentence, and U+202F between the digit groups.
    EXPECT_EQ(Text::text(Fact::of(facts::masterCostSections, Arg::count(12345)), Lang::fr),
              "Sections comparées\u00A0: 12\u202F345.");
    // Selection by term key works in translated sentences too, each language holding its own
    // wording for the reason.
    EXPECT_EQ(Text::text(Fact::of(facts::needlesAgainstMachine, Arg::term(terms::needlesWhyBass)), Lang::pl),
              "Maszyna by nie ścinała: wychylenia niosą dużo basu.");
}

} // namespace

namespace {

TEST(Languages, ParseReadsTheLanguagesMarks)
{
    // The comma is the decimal mark in German but not in English, so the same text is a number in
    // one language and refused in the other.
    EXPECT_EQ(Text::parse("1,5", Lang::de), 1.5);
    EXPECT_EQ(Text::parse("1,5", Lang::en), std::nullopt);
    // Spaces around the number are ignored, and U+2212 is read as a minus, so a negative number
    // copied from rendered text can be typed back in.
    EXPECT_EQ(Text::parse(" \u2212" "3 ", Lang::en), -3.0);
    EXPECT_EQ(Text::parse("1", static_cast<Lang>(12)), std::nullopt);
}

} // namespace
