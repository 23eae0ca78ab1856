/*
 * Pins down the wording layer in text form: which target keys carry numbers, how amounts, clock
 * times and modes are spelled, how placeholders are filled, and how readings and targets are
 * named. Language and word lookup are process-wide state, so the tests share one fixture that
 * resets both. A test sets the language first and then reads the text, because the same call can
 * answer differently after a switch.
 */
#include "targets/Reading.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetKeys.h"
#include "targets/TargetNames.h"

#include "core/text/NumberStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace orvello::vantrel;
using korvane::session::LoudnessMode;
using korvane::session::MeasurementReason;
using korvane::session::text::Lang;
using korvane::session::text::Unit;

/** Restores English and removes any lookup after each test: both are process-wide. */
class MasteringTexts : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SpokenLanguage::set("en");
        // The lookup installed in ShellWordsFallBackToEnglish captures a local variable by
        // reference, so it must not outlive that test.
        ShellWords::use({});
    }
};

TEST_F(MasteringTexts, TargetNumbersPickOutNumberedKeysByteForByte)
{
    for (const char* key : {"own", "club", "op59", "soundcloud", "lp", "allStreaming"})
        EXPECT_TRUE(hasTargetNumbers(key)) << key;
    for (const char* key : {"Own", "curve4Dense", "maxClean", "cdDynamic", "youtubeMusic", ""})
        EXPECT_FALSE(hasTargetNumbers(key)) << key;
}

TEST_F(MasteringTexts, LanguageAcceptsExactlyTheTwelveCodes)
{
    EXPECT_TRUE(SpokenLanguage::set("uk"));
    EXPECT_EQ(spoken::language(), Lang::uk);
    EXPECT_EQ(SpokenLanguage::code(), "uk");
    for (const char* bad : {"EN", "eng", "", "u", "xx"})
        EXPECT_FALSE(SpokenLanguage::set(bad)) << bad;
    // A rejected code leaves the language as it was; five failed calls later it is still the "uk"
    // set at the top.
    EXPECT_EQ(SpokenLanguage::code(), "uk");
}

TEST_F(MasteringTexts, AmountsAreADashWhenMissingAndEnglishInTheLog)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SpokenLanguage::set("de");
    for (auto value : {std::optional<double>{}, std::optional<double>{nan}, std::optional<double>{inf}})
        EXPECT_EQ(spoken::amount(value, Unit::lufs, 1, false), "\u2014");
    // German is still set here, so the decimal point shows that log text ignores the chosen
    // language. The minus is U+2212 and the unit follows a no-break space.
    EXPECT_EQ(spoken::logAmount(-14.0, Unit::lufs, 1, false), "\u221214.0\u00a0LUFS");
    SpokenLanguage::set("en");
    // The last argument only asks for a plus on positive values; the log line above passes false
    // and still keeps its minus.
    EXPECT_EQ(spoken::amount(1.5, Unit::db, 1, true), "+1.5\u00a0dB");
    EXPECT_EQ(spoken::amount(1.5, Unit::db, 1, false), "1.5\u00a0dB");
}

TEST_F(MasteringTexts, WordedValues)
{
    // A value without wording yields its number, so an unfamiliar reason stays readable.
    EXPECT_EQ(spoken::reason(static_cast<MeasurementReason>(11)), "reason 11");
    EXPECT_FALSE(spoken::reason(MeasurementReason::pending).empty());
    EXPECT_EQ(spoken::damageGrade(0), "");
    EXPECT_EQ(spoken::damageGrade(6), "");
    EXPECT_EQ(spoken::damageGrade(3), "slightly annoying");
    EXPECT_EQ(spoken::damageGrade(5), "imperceptible");
    EXPECT_EQ(spoken::modeName(LoudnessMode::curve4Dense), "Dense");
    EXPECT_EQ(spoken::modeName(LoudnessMode::curveNuke), "Nuke 2");
    EXPECT_EQ(spoken::modeName(LoudnessMode::curve4Nuke), "Nuke");
    // A mode outside the known ones reads as Manual, the same as the real manual mode.
    EXPECT_EQ(spoken::modeName(static_cast<LoudnessMode>(9)), "Manual");
    EXPECT_EQ(spoken::modeName(LoudnessMode::manual), "Manual");
}

TEST_F(MasteringTexts, Clock)
{
    struct Case { double seconds; const char* text; };
    // Seconds are rounded before they are split into minutes: 59.5 becomes 60 and so "1:00", not
    // "0:60". Minutes never roll over into hours, so 3725 is 62 * 60 + 5, "62:05". Negative and
    // NaN input count as zero.
    for (const Case c : {Case{59.5, "1:00"}, Case{-3, "0:00"}, Case{std::nan(""), "0:00"}, Case{3725, "62:05"},
                         Case{0.49, "0:00"}, Case{61, "1:01"}})
        EXPECT_EQ(spoken::clock(c.seconds), c.text) << c.seconds;
    EXPECT_FALSE(spoken::clock(std::numeric_limits<double>::infinity()).empty());
}

TEST_F(MasteringTexts, FillReplacesTheFirstPlaceholderOfTheTextSoFar)
{
    EXPECT_EQ(spoken::fill("{0} of {1}", {"a"}), "a of {1}");
    EXPECT_EQ(spoken::fill("{0} {0}", {"x"}), "x {0}");
    // Each argument goes into the text as it stands by then: "{1}" replaces {0} and gives "{1}
    // {1}", then "x" takes the first of these. An argument that looks like a placeholder is
    // therefore replaced itself.
    EXPECT_EQ(spoken::fill("{0} {1}", {"{1}", "x"}), "x {1}");
    EXPECT_EQ(spoken::fill("plain", {}), "plain");
    // Only numbered placeholders count, and a surplus argument is dropped.
    EXPECT_EQ(spoken::fill("{a} {0}", {"b", "c"}), "{a} b");
}

TEST_F(MasteringTexts, ShellWordsFallBackToEnglish)
{
    const auto keys = ShellWords::keys();
    ASSERT_EQ(keys.size(), 43u);
    EXPECT_EQ(keys.front(), "helpCeiling");
    EXPECT_EQ(keys.back(), "helpPumpingSaturation");
    EXPECT_EQ(ShellWords::say("failNoTarget", {"lp2"}), "No target is named lp2");
    EXPECT_EQ(ShellWords::say("noSuchKey", {"x"}), "");
    EXPECT_EQ(ShellWords::english("helpPumpingSaturation"), "Saturation: \u03bb {0} LU per dB of push; character: {1}");

    std::string askedLanguage;
    ShellWords::use([&askedLanguage](std::string_view language, std::string_view key) {
        askedLanguage = std::string(language);
        // An empty answer means the lookup has no word for the key, which sends say() back to the
        // English text.
        return key == "modeManual" ? std::string("Manuell") : std::string();
    });
    SpokenLanguage::set("de");
    EXPECT_EQ(ShellWords::say("failNoTarget", {"lp2"}), "No target is named lp2");
    EXPECT_EQ(askedLanguage, "de");
    EXPECT_EQ(spoken::modeName(LoudnessMode::manual), "Manuell");
}

TEST_F(MasteringTexts, ReadingNames)
{
    EXPECT_EQ(readingIdOf("True peak"), ReadingId::truePeak);
    EXPECT_EQ(readingIdOf("Pumping"), ReadingId::pumping);
    EXPECT_EQ(readingIdOf("true peak"), ReadingId::none);
    EXPECT_EQ(readingIdOf("Pumping "), ReadingId::none);
    EXPECT_EQ(englishReadingName(ReadingId::none), "");
    EXPECT_EQ(englishReadingName(static_cast<ReadingId>(22)), "");
    // Names and ids must map one to one from 1 to 21; two ids sharing a name would fail on the way
    // back.
    for (int id = 1; id <= 21; ++id)
        EXPECT_EQ(readingIdOf(englishReadingName(static_cast<ReadingId>(id))), static_cast<ReadingId>(id));

    Reading pumping{"Pumping", "1.2 dB \u00b7 limiter cut to 2 dB", "", ReadingId::pumping};
    // The value is split at the middle dot only for pumping; the same text under the limiter id
    // stays whole and has no note.
    EXPECT_EQ(valueAndNote(pumping), (std::pair<std::string, std::string>{"1.2 dB", "limiter cut to 2 dB"}));
    Reading limiter = pumping;
    limiter.id = ReadingId::limiter;
    EXPECT_EQ(valueAndNote(limiter), (std::pair<std::string, std::string>{pumping.value, ""}));
}

TEST_F(MasteringTexts, TargetNames)
{
    EXPECT_EQ(englishTargetName("curve4Dense"), "Dense");
    EXPECT_EQ(englishTargetName("op59"), "op59");
    EXPECT_EQ(englishTargetName("amazon"), "Amazon Music");
    EXPECT_EQ(ownTargetName({-14, -1}), "Own \u221214 / \u22121");
    EXPECT_EQ(ownTargetName({-13.5, -0.3}), "Own \u221213.5 / \u22120.3");
    // Rounding to one decimal comes before the sign and the trailing zero are dealt with: -13.96
    // becomes 14 without ".0", and -0.04 becomes a plain 0 with no minus.
    EXPECT_EQ(ownTargetName({-13.96, -0.04}), "Own \u221214 / 0");
}

TEST_F(MasteringTexts, Rule4MarkIsTakenOutOnlyWhereItStandsAlone)
{
    struct Case { const char* in; const char* out; };
    // The 4 goes only after a whole mode word and when no number continues: "Clean 4." loses it,
    // "Clean 4.5" and "Clean 4,5" do not, and in "AClean 4" the word is a different one.
    for (const Case c : {Case{"Dense 4, Nuke 4", "Dense, Nuke"}, Case{"Clean 4.", "Clean."},
                         Case{"Clean 4,5", "Clean 4,5"}, Case{"Extreme 4 Warm", "Extreme Warm"},
                         Case{"(Clean 4)", "(Clean)"}, Case{"Clean 45", "Clean 45"}, Case{"Clean 4.5", "Clean 4.5"},
                         Case{"AClean 4", "AClean 4"}, Case{"Clean 4 Clean 4", "Clean Clean"}, Case{"", ""}})
        EXPECT_EQ(withoutRule4Mark(c.in), c.out) << c.in;
}

} // namespace
