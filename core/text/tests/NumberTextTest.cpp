/*
 * Checks how numbers become text in each language and how typed text becomes a number again.
 * Values, counts and notes go through writers that send bytes to a Sink, and small wrappers turn
 * each writer into a function returning a string. Parsing is tested apart from writing, because
 * the two do not mirror each other: German text is written with a decimal point, yet a comma is
 * accepted on input. The last test looks at the embedded format document that holds the marks for
 * each language.
 */
#include "core/text/NumberText.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <xmmintrin.h>

namespace {

using namespace korvane::session::text;
using namespace korvane::session::text::detail;

// These are the UTF-8 bytes of U+00A0, U+202F and U+2212. They take two, three and three bytes, so
// a sink's count is in bytes and not in characters.
const std::string kNbsp = "\xC2\xA0";
const std::string kNarrow = "\xE2\x80\xAF";
const std::string kMinus = "\xE2\x88\x92";

// Runs the writer twice: a default Sink has no buffer and just counts, then a second one fills a
// string of exactly that size. The writer must produce the same output both times; the check on
// the final count catches a difference between the passes.
template <typename Fn>
std::string render(Fn fn)
{
    Sink measure;
    fn(measure);
    std::string s(measure.count, '\0');
    Sink out{s.data(), s.size(), 0};
    fn(out);
    EXPECT_EQ(out.count, s.size());
    return s;
}

std::string value(double v, Unit u, unsigned d, Sign s, Bound b, Lang l)
{
    // Capturing by reference is enough, since render makes both calls before it returns.
    return render([&](Sink& out) { writeValue(out, v, u, d, s, b, l); });
}

std::string count(std::int64_t c, Lang l) { return render([&](Sink& out) { writeCount(out, c, l); }); }
std::string note(std::int64_t n, Lang l) { return render([&](Sink& out) { writeNote(out, n, l); }); }

TEST(NumberText, Values)
{
    struct Row
    {
        double v;
        Unit unit;
        unsigned decimals;
        Sign sign;
        Bound bound;
        Lang lang;
        std::string expected;
    };
    // Spanish leaves four digits ungrouped and starts grouping at five. Turkish puts the percent
    // sign between the plus and the digits. The plus depends on the rounded digits: at two
    // decimals 0.004 shows 0.00 without it, while 0.005 shows +0.01. Not-a-number and ten decimals
    // both give a lone dash, without the unit.
    const Row rows[] = {
        {1234, Unit::none, 0, Sign::plain, Bound::exact, Lang::en, "1,234"},
        {12345, Unit::none, 0, Sign::plain, Bound::exact, Lang::es, "12" + kNbsp + "345"},
        {1234, Unit::none, 0, Sign::plain, Bound::exact, Lang::es, "1234"},
        {12, Unit::percent, 0, Sign::plus, Bound::exact, Lang::tr, "+%12"},
        {12, Unit::percent, 0, Sign::plain, Bound::exact, Lang::en, "12%"},
        {12, Unit::percent, 0, Sign::plain, Bound::exact, Lang::de, "12" + kNbsp + "%"},
        {12, Unit::percent, 0, Sign::plain, Bound::exact, Lang::fr, "12" + kNarrow + "%"},
        {-3.5, Unit::db, 1, Sign::plain, Bound::atLeast, Lang::en, "\xE2\x89\xA5" + kNbsp + kMinus + "3.5" + kNbsp + "dB"},
        {-14.0, Unit::lufs, 1, Sign::plain, Bound::exact, Lang::fr, kMinus + "14.0" + kNarrow + "LUFS"},
        {1234567.25, Unit::hz, 2, Sign::plain, Bound::exact, Lang::fr, "1" + kNarrow + "234" + kNarrow + "567.25" + kNarrow + "Hz"},
        {120, Unit::ms, 0, Sign::plain, Bound::exact, Lang::tr, "120" + kNbsp + "msn"},
        {2.5, Unit::none, 0, Sign::plain, Bound::exact, Lang::en, "3"},
        {-2.5, Unit::none, 0, Sign::plain, Bound::exact, Lang::en, kMinus + "3"},
        {0.049, Unit::none, 1, Sign::plain, Bound::exact, Lang::en, "0.0"},
        {9.96, Unit::none, 1, Sign::plain, Bound::exact, Lang::en, "10.0"},
        {-0.0, Unit::none, 2, Sign::plain, Bound::exact, Lang::en, "0.00"},
        {-0.004, Unit::none, 2, Sign::plain, Bound::exact, Lang::en, "0.00"},
        {0.004, Unit::none, 2, Sign::plus, Bound::exact, Lang::en, "0.00"},
        {0.005, Unit::none, 2, Sign::plus, Bound::exact, Lang::en, "+0.01"},
        {1.5, Unit::none, 1, Sign::plain, Bound::exact, Lang::de, "1.5"},
        {-1.0, Unit::dbtp, 1, Sign::plain, Bound::atMost, Lang::en, "\xE2\x89\xA4" + kNbsp + kMinus + "1.0" + kNbsp + "dBTP"},
        {std::numeric_limits<double>::quiet_NaN(), Unit::db, 1, Sign::plain, Bound::exact, Lang::en, "\xE2\x80\x94"},
        {1.0, Unit::db, 10, Sign::plain, Bound::exact, Lang::en, "\xE2\x80\x94"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(value(r.v, r.unit, r.decimals, r.sign, r.bound, r.lang), r.expected) << r.v;
}

TEST(NumberText, Grouping)
{
    EXPECT_EQ(count(999, Lang::en), "999");
    EXPECT_EQ(count(1000, Lang::en), "1,000");
    EXPECT_EQ(count(1000000, Lang::en), "1,000,000");
    // Polish, like Spanish, groups from five digits on, so 9999 stays whole and 10000 is split.
    EXPECT_EQ(count(9999, Lang::pl), "9999");
    EXPECT_EQ(count(10000, Lang::pl), "10" + kNbsp + "000");
    EXPECT_EQ(count(std::numeric_limits<std::int64_t>::min(), Lang::en), kMinus + "9,223,372,036,854,775,808");
}

TEST(NumberText, Notes)
{
    // The octave is the number divided by 12, less one, and the remainder picks the name: 69 is 5
    // * 12 + 9, which gives A in octave 4. Notes below 12 therefore fall in octave -1, written
    // with U+2212. Numbers outside 0 to 127 give the dash.
    EXPECT_EQ(note(60, Lang::en), "C4");
    EXPECT_EQ(note(69, Lang::en), "A4");
    EXPECT_EQ(note(0, Lang::en), "C" + kMinus + "1");
    EXPECT_EQ(note(127, Lang::en), "G9");
    EXPECT_EQ(note(61, Lang::de), "Cis4");
    EXPECT_EQ(note(71, Lang::de), "H4");
    EXPECT_EQ(note(67, Lang::it), "Sol4");
    EXPECT_EQ(note(128, Lang::en), "\xE2\x80\x94");
    EXPECT_EQ(note(-1, Lang::en), "\xE2\x80\x94");
}

TEST(NumberText, EveryPitchClassInEveryLanguage)
{
    // The sharp is U+266F, never "#"; German, Czech and Polish name the sharps and B their own way.
    const std::string sharp = "\xE2\x99\xAF";
    const std::vector<std::string> letters = {"C", "C" + sharp, "D", "D" + sharp, "E", "F",
                                              "F" + sharp, "G", "G" + sharp, "A", "A" + sharp, "B"};
    const std::vector<std::string> german = {"C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "Ais", "H"};
    const std::vector<std::string> solfege = {"Do", "Do" + sharp, "Re", "Re" + sharp, "Mi", "Fa",
                                              "Fa" + sharp, "Sol", "Sol" + sharp, "La", "La" + sharp, "Si"};
    const std::pair<Lang, const std::vector<std::string>*> cases[] = {
        {Lang::en, &letters}, {Lang::es, &letters}, {Lang::fr, &letters}, {Lang::pt, &letters},
        {Lang::ru, &letters}, {Lang::tr, &letters}, {Lang::uk, &letters}, {Lang::de, &german},
        {Lang::cs, &german},  {Lang::pl, &german},  {Lang::it, &solfege}, {Lang::ro, &solfege},
    };
    // Each name is tried in octave 4 and in octave -1, so a name is also seen next to the minus
    // sign.
    for (const auto& [lang, names] : cases)
        for (int p = 0; p < 12; ++p) {
            EXPECT_EQ(note(60 + p, lang), (*names)[p] + "4") << static_cast<int>(lang) << " " << p;
            EXPECT_EQ(note(p, lang), (*names)[p] + kMinus + "1") << static_cast<int>(lang) << " " << p;
        }
}

TEST(NumberText, ParseInTheLanguagesConventions)
{
    // A point may stand first or last as long as there are digits. A comma is refused in English,
    // where it groups thousands, and exponents are refused too.
    EXPECT_EQ(parseNumber(kMinus + "1.5", Lang::en), -1.5);
    EXPECT_EQ(parseNumber(".5", Lang::en), 0.5);
    EXPECT_EQ(parseNumber("5.", Lang::en), 5.0);
    EXPECT_EQ(parseNumber("1,5", Lang::en), std::nullopt);
    EXPECT_EQ(parseNumber("1e3", Lang::en), std::nullopt);
    EXPECT_EQ(parseNumber("1,5", Lang::de), 1.5);
    EXPECT_EQ(parseNumber("1,5", Lang::fr), 1.5);
    // This is 2^53 + 1, which no double holds exactly; the nearest is one lower. The parser
    // refuses it rather than return a different number from the one typed.
    EXPECT_EQ(parseNumber("9007199254740993", Lang::en), std::nullopt);
    EXPECT_EQ(parseNumber("1", static_cast<Lang>(12)), std::nullopt);
}

THREADED_TEST(NumberText, ParseRefusesOnAFlushToZeroThread)
{
    // Starts with a value so that the final comparison can pass only if the thread really stored
    // an empty result.
    std::optional<double> got = 1.0;
    std::thread t([&] {
        // Sets the flush-to-zero bit (0x8000) and the denormals-are-zero bit (0x0040) of MXCSR.
        // The register belongs to the thread, so running this on its own thread leaves the mode of
        // the other tests alone. 1.5 is an ordinary number, so the refusal comes from the mode and
        // not from the text.
        _mm_setcsr(_mm_getcsr() | 0x8040);
        got = parseNumber("1.5", Lang::en);
    });
    // The join must come before got is read, since the thread writes it through a reference.
    t.join();
    EXPECT_EQ(got, std::nullopt);
}

} // namespace

#include "core/text/EmbeddedDocuments.h"
#include "core/toml/embedded/View.h"

namespace {

TEST(FormatDocument, NodeCountAndEveryLanguagesMarks)
{
    using korvane::toml::embedded::View;
    // An exact total, so adding or removing a node in the document means changing this number as
    // well.
    EXPECT_EQ(korvane::session::text::embedded::format.nodeCount, 422u);
    const View numbers = View::of(korvane::session::text::embedded::format).find("numbers");
    for (auto code : korvane::session::text::detail::kLangCodes)
    {
        const View n = numbers.find(code);
        // Stops at the first missing language, because the checks below read children of this
        // node.
        ASSERT_TRUE(n.valid) << code;
        EXPECT_EQ(n.childCount(), 10u) << code;
        // One name for each pitch class, the remainder of a note number divided by 12.
        EXPECT_EQ(n.find("notes").childCount(), 12u) << code;
        EXPECT_EQ(n.find("decimal").text(), ".") << code;
    }
}

} // namespace
