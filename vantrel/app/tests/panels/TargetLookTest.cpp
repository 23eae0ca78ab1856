/*
 * Pins the colours and wording given to loudness targets, using tables of inputs and expected
 * results. The tables cover inks by key, shown names by key and English name, number texts, and
 * the ink bands for loudness and ceiling. The functions are called directly without a panel, but
 * their words come from the shared phrasebook, so the language in force matters. Checks inside the
 * loops use EXPECT and print the input, so one bad row does not hide the others.
 */
#include "vantrel/app/panels/TargetLook.h"

#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/VantrelWords.h"

#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace orvello::vantrel;
using orvello::vantrel::test_words::utf8;

namespace
{
// TEST_F takes the suite name from a fixture class, so this empty type lends the shared desk words
// setup the name used in this suite.
struct TargetLook : test_words::DeskWordsTest
{
};

double const kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST_F(TargetLook, InksOfModesFixedEntriesAndHashedKeys)
{
    struct Case
    {
        char const* key;
        std::uint32_t argb;
    };
    // Keys can share an ink, such as own with tidal, or youtube with cd, so the colour alone does
    // not identify a target. The empty key is valid input and gets the same ink as allStreaming.
    Case const cases[] = {
        {"own", 0xffc9b18a},         {"tidal", 0xffc9b18a},       {"", 0xff9ec1ef},
        {"spotify", 0xffb48cff},     {"soundcloud", 0xffb48cff},  {"youtube", 0xffff9f80},
        {"amazon", 0xffc8e86b},      {"lp", 0xfff2c48d},          {"club", 0xffe6a3ff},
        {"cd", 0xffff9f80},          {"allStreaming", 0xff9ec1ef}, {"youtubeMusic", 0xffc8e86b},
        {"maxClean", desk::kGreen},  {"maxNuke", desk::kRed},     {"curve4Clean", 0xff569e6c},
        {"curve4Dense", 0xffb39742}, {"curve4Extreme", 0xffac6c34}, {"curve4Nuke", 0xffa83f4e},
        {"curveClean", 0xffafedc2},  {"curveDense", 0xffffe69e},  {"curveExtreme", 0xfff8c292},
        {"curveNuke", 0xfff59ba8},
    };
    for (auto const& c : cases)
        EXPECT_EQ(targetInk(c.key).getARGB(), c.argb) << c.key;
}

TEST_F(TargetLook, ShownNamesTakeTheDesksWordsForFourKeysOnly)
{
    struct Case
    {
        char const* key;
        char const* english;
        char const* shown;
    };
    // The text after the target's own word is kept: "Club Warm" becomes "Club / DJ Warm". A name
    // that does not begin as expected gives the plain word, so "Mine" under own becomes "Own".
    // Keys without desk words pass the English name through. The literals are split after \x92
    // because a hex escape would otherwise take in the digits that follow.
    Case const cases[] = {
        {"own", "Own", "Own"},
        {"own", "Own \xe2\x88\x92" "14 / \xe2\x88\x92" "1", "Own \xe2\x88\x92" "14 / \xe2\x88\x92" "1"},
        {"own", "Mine", "Own"},
        {"club", "Club Warm", "Club / DJ Warm"},
        {"club", "Club", "Club / DJ"},
        {"lp", " Warm", "Vinyl (LP)"},
        {"allStreaming", "All streaming Warm", "All streaming Warm"},
        {"spotify", "Spotify", "Spotify"},
        {"cd", "CD Warm", "CD Warm"},
        {"", "", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(shownTargetName(c.key, c.english), utf8(c.shown)) << c.key << " / " << c.english;

    EXPECT_EQ(preciseName("CD", true), juce::String("CD (precise)"));
    EXPECT_EQ(preciseName("CD", false), juce::String("CD"));
}

TEST_F(TargetLook, ShownNamesFollowTheLanguage)
{
    // This is the process-wide phrasebook, so the German setting would reach later tests if it
    // were not put back at the end. The checks between are EXPECTs, so a failure still gets to
    // that line.
    auto& book = orvello::i18n::Phrasebook::shared();
    book.setLanguage(orvello::i18n::Languages::fromCode("de").value());
    EXPECT_EQ(shownTargetName("club", "Club Warm"), juce::String("Club / DJ Warm"));
    EXPECT_EQ(preciseName("CD", true), utf8("CD (pr\xc3\xa4zise)"));
    book.setLanguage(orvello::i18n::Languages::all()[0]);
}

TEST_F(TargetLook, ReadingAndOwnNumberTexts)
{
    struct Case
    {
        double v;
        char const* reading;
        char const* own;
    };
    // A reading keeps one decimal, while an own number drops a final ".0": -14.04 gives "−14.0"
    // and "−14". A value that rounds to zero loses its minus, as -0.04 does, but -0.3 must keep it
    // although its whole part is 0. NaN and infinity give a dash.
    Case const cases[] = {
        {-14.04, "\xe2\x88\x92" "14.0", "\xe2\x88\x92" "14"},
        {-0.04, "0.0", "0"},
        {-14.0, "\xe2\x88\x92" "14.0", "\xe2\x88\x92" "14"},
        {-14.5, "\xe2\x88\x92" "14.5", "\xe2\x88\x92" "14.5"},
        {-0.3, "\xe2\x88\x92" "0.3", "\xe2\x88\x92" "0.3"},
        {-0.5, "\xe2\x88\x92" "0.5", "\xe2\x88\x92" "0.5"},
        {2.26, "2.3", "2.3"},
        {kNaN, "\xe2\x80\x94", "\xe2\x80\x94"},
        {-std::numeric_limits<double>::infinity(), "\xe2\x80\x94", "\xe2\x80\x94"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(readingText(c.v), utf8(c.reading)) << c.v;
        EXPECT_EQ(ownNumberText(c.v), utf8(c.own)) << c.v;
    }
}

TEST_F(TargetLook, LoudnessAndCeilingBands)
{
    auto const blue = juce::Colour(kBandBlue);
    struct Case
    {
        double v;
        juce::Colour ink;
    };
    // A limit belongs to the lower band: -19.5 is still blue and -11.5 still green, and 0.1 more
    // moves to the next ink. NaN must come out red. Comparisons with NaN are false, so the order
    // and direction of the band tests decide that.
    Case const loudness[] = {{-19.5, blue},
                             {-19.4, juce::Colour(desk::kGreen)},
                             {-11.5, juce::Colour(desk::kGreen)},
                             {-11.4, juce::Colour(desk::kYellow)},
                             {-10.4, juce::Colour(desk::kOrange)},
                             {-9.4, juce::Colour(desk::kRed)},
                             {kNaN, juce::Colour(desk::kRed)}};
    for (auto const& c : loudness)
        EXPECT_EQ(loudnessInk(c.v), c.ink) << c.v;

    // Green still holds at -0.95 and has turned red by -0.9, a much narrower step than in the
    // loudness bands, with no yellow or orange between them here.
    Case const ceiling[] = {{-1.95, blue},
                            {-1.0, juce::Colour(desk::kGreen)},
                            {-0.95, juce::Colour(desk::kGreen)},
                            {-0.9, juce::Colour(desk::kRed)},
                            {kNaN, juce::Colour(desk::kRed)}};
    for (auto const& c : ceiling)
        EXPECT_EQ(ceilingInk(c.v), c.ink) << c.v;
}
