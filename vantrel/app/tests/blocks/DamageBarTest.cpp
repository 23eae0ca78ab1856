/*
 * Checks how a damage grade and an optional ODG score become a bar: its number, filled share,
 * tooltip, colours, layout and pixels. The early tests compare plain return values of the static
 * functions. The layout test takes the fonts from face and hands them to places, and the painting
 * tests draw into cleared images and read pixels back. The score test joins both: it uses places
 * to find the columns where paint should have put the digits.
 */
#include "vantrel/app/blocks/DamageBar.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/VantrelWords.h"

#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace orvello::vantrel;
using orvello::vantrel::test_words::utf8;
namespace theme = orvello::meter::theme;

namespace
{
// TEST_F takes the suite's name from this struct, so the base fixture runs under the name Damage.
struct Damage : test_words::DeskWordsTest
{
};

// Returns an optional, so the result fits both the table below and the calls that also accept
// std::nullopt. Leaving out the second argument gives a score without an audible share, and the
// tip then drops that part.
std::optional<DamageScore> score(double odg, std::optional<double> audible = std::nullopt)
{
    return DamageScore{odg, audible};
}

double const kNaN = std::numeric_limits<double>::quiet_NaN();
auto const annoying = DamageGrade::annoying;
} // namespace

TEST_F(Damage, NumbersAndFills)
{
    struct Case
    {
        DamageGrade grade;
        std::optional<DamageScore> score;
        char const* number;
        // Share of the bar's width from 0 to 1, not pixels.
        float filled;
    };
    // The number is the ODG with its sign turned and held to 0..4, while the fill is already full
    // at 1. So -1.3 reads 1.30 on a full bar, -4.7 reads 4.00, and 0.2 reads 0.00 with no fill. A
    // missing grade, a missing score or a NaN each give an empty number and no fill.
    Case const cases[] = {
        {annoying, score(-1.3), "1.30", 1.0f},       {annoying, score(0.2), "0.00", 0.0f},
        {annoying, score(-4.7), "4.00", 1.0f},       {annoying, score(-0.5), "0.50", 0.5f},
        {DamageGrade::none, score(-0.5), "", 0.0f},  {annoying, std::nullopt, "", 0.0f},
        {annoying, score(kNaN), "", 0.0f},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(DamageBar::number(c.grade, c.score), juce::String(c.number));
        EXPECT_EQ(DamageBar::filled(c.grade, c.score), c.filled);
    }
}

TEST_F(Damage, HeadsAndTips)
{
    // The literal is split after \x92 because a hex escape takes every hex digit that follows:
    // joined, the 1 of "1.3" would become part of the escape. The share 1.2 is held to 100 %.
    EXPECT_EQ(DamageBar::tip(annoying, score(-1.3, 1.2)),
              utf8("Damage: 1.30 \xe2\x80\x94 annoying\nODG \xe2\x88\x92" "1.3 \xc2\xb7 audible in 100 % of the track"));
    // The second line shows the ODG as given, so 0.2 stays visible where the damage above it is
    // held to 0.00.
    EXPECT_EQ(DamageBar::tip(annoying, score(0.2)), utf8("Damage: 0.00 \xe2\x80\x94 annoying\nODG 0.2"));
    EXPECT_EQ(DamageBar::tip(DamageGrade::perceptible, score(-4.7, -0.1)),
              utf8("Damage: 4.00 \xe2\x80\x94 perceptible, not annoying\nODG \xe2\x88\x92" "4.7 \xc2\xb7 audible in 0 % of the track"));
    // A NaN share is treated like a missing one: the ODG line stays and the audible part goes.
    EXPECT_EQ(DamageBar::tip(annoying, score(-0.5, kNaN)), utf8("Damage: 0.50 \xe2\x80\x94 annoying\nODG \xe2\x88\x92" "0.5"));
    EXPECT_EQ(DamageBar::head(annoying, std::nullopt), juce::String("annoying"));
    // With no score the tip is the head alone, without a line break or an ODG line.
    EXPECT_EQ(DamageBar::tip(annoying, std::nullopt), juce::String("annoying"));
    EXPECT_TRUE(DamageBar::head(DamageGrade::none, score(-1.0)).isEmpty());
    EXPECT_TRUE(DamageBar::tip(DamageGrade::none, score(-1.0, 0.5)).isEmpty());
    EXPECT_EQ(gradeWords(DamageGrade::imperceptible), juce::String("imperceptible"));
    EXPECT_TRUE(gradeWords(DamageGrade::none).isEmpty());
}

TEST_F(Damage, ScaleInks)
{
    // inkAt takes damage, which grows upwards, not the negative ODG. NaN and values below zero
    // fall to the green end, and 3.0 to the red one.
    EXPECT_EQ(DamageBar::inkAt(kNaN), juce::Colour(desk::kGreen));
    EXPECT_EQ(DamageBar::inkAt(-0.2), juce::Colour(desk::kGreen));
    EXPECT_EQ(DamageBar::inkAt(0.5), juce::Colour(desk::kYellow));
    EXPECT_EQ(DamageBar::inkAt(0.75), juce::Colour(desk::kOrange));
    EXPECT_EQ(DamageBar::inkAt(3.0), juce::Colour(desk::kRed));
    // 0.625 lies halfway between the yellow stop at 0.5 and the orange one at 0.75, hence the mix
    // of 0.5.
    EXPECT_EQ(DamageBar::inkAt(0.625), juce::Colour(desk::kYellow).interpolatedWith(juce::Colour(desk::kOrange), 0.5f));
    auto const gradient = DamageBar::scale({10.0f, 0.0f, 100.0f, 20.0f});
    EXPECT_FALSE(gradient.isRadial);
    EXPECT_EQ(gradient.getNumColours(), 4);
    // The gradient runs level along the bar's middle: y is 0 + 20 / 2 = 10, and x goes from 10 to
    // 10 + 100 = 110.
    EXPECT_EQ(gradient.point1, juce::Point<float>(10.0f, 10.0f));
    EXPECT_EQ(gradient.point2, juce::Point<float>(110.0f, 10.0f));
}

TEST_F(Damage, WordsStayCentredThenSlideLeftAndAreCut)
{
    juce::Rectangle<float> const bar{0.0f, 0.0f, 200.0f, 18.0f};
    auto const face = DamageBar::face(bar);
    auto const nw = theme::textBounds(face.figures, "1.30").getWidth();
    auto const widthOf = [&](char const* s) { return theme::textBounds(face.words, s).getWidth(); };

    auto const [shortWords, number] = DamageBar::places(bar, face, "ok", "1.30");
    // 191 is 200 less 9, half the bar's height of 18.
    EXPECT_FLOAT_EQ(number.getRight(), 191.0f) << "clear of the bar's rounded end";
    EXPECT_FLOAT_EQ(number.getWidth(), nw);
    EXPECT_FLOAT_EQ(shortWords.getCentreX(), 100.0f) << "centred on the whole bar";

    // Words that would reach into the number slide left to clear it.
    float const room = 191.0f - nw - 8.0f;
    // Centred words end at 100 plus half their width, so they pass room once they are wider than 2
    // * (room - 100). The extra 4 px makes them overlap by at least 2 px, whatever font is in use.
    juce::String wide = "m";
    while (widthOf(wide.toRawUTF8()) < 2.0f * (room - 100.0f) + 4.0f)
        wide += "m";
    // Guards the case under test: the words must still fit between the left inset of 8 and room,
    // or they would be cut instead of slid.
    ASSERT_LT(widthOf(wide.toRawUTF8()), room - 8.0f);
    auto const slid = DamageBar::places(bar, face, wide, "1.30").first;
    EXPECT_FLOAT_EQ(slid.getRight(), room);
    EXPECT_FLOAT_EQ(slid.getWidth(), widthOf(wide.toRawUTF8()));

    juce::String const longer = wide + wide + wide;
    auto const cut = DamageBar::places(bar, face, longer, "1.30").first;
    EXPECT_FLOAT_EQ(cut.getX(), 8.0f);
    EXPECT_FLOAT_EQ(cut.getRight(), room) << "cut at the inset";

    // An empty number gives an empty second rectangle and frees its space: the right limit becomes
    // 200 - 8 = 192.
    auto const alone = DamageBar::places(bar, face, longer, {});
    EXPECT_TRUE(alone.second.isEmpty());
    EXPECT_FLOAT_EQ(alone.first.getRight(), 192.0f) << "without a number the words take the whole inner width";
}

TEST_F(Damage, PaintingFillsTheGradeAndDrawsWordsOnBothParts)
{
    juce::Image image(juce::Image::ARGB, 200, 18, true);
    juce::Graphics g(image);
    juce::Rectangle<float> const bar{0.0f, 0.0f, 200.0f, 18.0f};
    auto const filledPart = DamageBar::paint(g, bar, annoying, score(-0.5), "annoying");
    // paint returns the filled rectangle: half of 200 px for a score of -0.5. The pixel read next,
    // at x 150, lies beyond it.
    EXPECT_EQ(filledPart, juce::Rectangle<float>(0.0f, 0.0f, 100.0f, 18.0f));
    EXPECT_EQ(image.getPixelAt(150, 3), theme::kGround);

    juce::Image none(juce::Image::ARGB, 200, 18, true);
    juce::Graphics n(none);
    // Without a grade the score is ignored, but the ground and the words are still painted.
    EXPECT_TRUE(DamageBar::paint(n, bar, DamageGrade::none, score(-0.5), "annoying").isEmpty());
    EXPECT_EQ(none.getPixelAt(50, 3), theme::kGround) << "no fill without a grade";
    int light = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 18; ++y)
            if (none.getPixelAt(x, y).getBrightness() > 0.6f)
                ++light;
    EXPECT_GT(light, 10) << "the words alone, in the text colour";
}

TEST_F(Damage, AScoreWhereTheFillEndsIsDrawnWholeInOneInk)
{
    // ODG -0.93 ends the fill of a 200-px bar at 186 px, inside the score "0.93".
    juce::Rectangle<float> const bar{0.0f, 0.0f, 200.0f, 18.0f};
    auto const face = DamageBar::face(bar);
    auto const [wordsArea, numberArea] = DamageBar::places(bar, face, "annoying", "0.93");
    float const fillEnd = 186.0f;
    // These two checks make sure the fill really ends within the digits, with over 4 px of the
    // number's area on the filled side. If a font moved the number, the pixel counts below would
    // test nothing.
    ASSERT_GT(fillEnd, numberArea.getX() + 4.0f);
    ASSERT_LT(fillEnd, numberArea.getRight());
    for (auto const& [odg, what] : {std::pair{-0.93, "the fill ends inside the score"}, std::pair{-0.5, "it ends before"}})
    {
        juce::Image image(juce::Image::ARGB, 200, 18, true);
        {
            juce::Graphics g(image);
            DamageBar::paint(g, bar, annoying, score(odg), "annoying");
        }
        // Over the filled part of the score no digit is drawn in the ground's dark ink; each is
        // drawn in the text's light ink.
        int dark = 0, light = 0;
        // Rounding inwards keeps to columns wholly inside the score, and stopping at the fill's
        // end keeps the bare ground out of the dark count for -0.93.
        int const from = static_cast<int>(std::ceil(numberArea.getX()));
        int const to = static_cast<int>(std::floor(std::min(fillEnd, numberArea.getRight())));
        for (int x = from; x < to; ++x)
            for (int y = 3; y < 15; ++y)
            {
                auto const c = image.getPixelAt(x, y);
                dark += c.getBrightness() < 0.35f ? 1 : 0;
                // Low saturation tells the light text ink from the fill's bright but strong
                // colours.
                light += c.getSaturation() < 0.25f && c.getBrightness() > 0.75f ? 1 : 0;
            }
        // Dark pixels are checked only for -0.93. At -0.5 the fill ends at 100 px, so the dark
        // ground itself lies behind the score and would be counted.
        if (odg < -0.9)
        {
            EXPECT_EQ(dark, 0) << what;
            EXPECT_GT(light, 5) << what;
        }
        else
            EXPECT_GT(light, 5) << what << ": the score on the ground, in the text's ink";
    }
}

TEST_F(Damage, AnEmptyBarDrawsNothing)
{
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    // One bar has no width and the other no height; either is enough for paint to return an empty
    // rectangle.
    for (auto bar : {juce::Rectangle<float>(10.0f, 10.0f, 0.0f, 18.0f), juce::Rectangle<float>(10.0f, 10.0f, 20.0f, 0.0f)})
        EXPECT_TRUE(DamageBar::paint(g, bar, annoying, score(-0.5), "annoying").isEmpty());
    // The image starts fully transparent, so any alpha above 0 means that something was drawn,
    // even the ground.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
}
