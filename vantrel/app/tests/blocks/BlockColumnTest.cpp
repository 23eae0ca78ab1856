/*
 * Checks the column of facts beside a block: which tier of detail fits a height, what text and
 * colours each tier shows, and where its rows, bar and chip lie. The first tests compare plain
 * numbers from the static functions. The later ones paint into an image and look at single pixels
 * or at the edge of the ink, using the rectangle that paint returns to find the damage mark. Sizes
 * are written out as numbers, so a change of the layout has to be carried over into these tables.
 */
#include "vantrel/app/blocks/BlockColumn.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/blocks/BodySplit.h"
#include "vantrel/app/VantrelWords.h"

#include "vantrel/app/tests/fixtures/TestImages.h"

#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace orvello::vantrel;
using Tier = orvello::vantrel::BlockColumn::Tier;
using orvello::vantrel::test_words::utf8;
namespace theme = orvello::meter::theme;

namespace
{
// Adds nothing of its own; it names the suite and puts each test here on the DeskWordsTest base.
struct Column : test_words::DeskWordsTest
{
};

// The defaults give a red chip, since grade 2 is red, and a bar filled to the half, which the
// picture test relies on.
BlockColumn::Facts masterFacts(int grade = 2, double odg = -0.5)
{
    BlockColumn::Facts f;
    f.hasValues = true;
    f.name = "Spotify";
    f.lufs = -14.0;
    f.truePeak = -1.0;
    f.lra = 6.2;
    f.grade = grade;
    f.score = DamageScore{odg, 0.3};
    return f;
}

// The first flag is the gain reduction lane, the second the delta lane.
Desk::Cuts const kNone{false, false};
Desk::Cuts const kGr{true, false};
Desk::Cuts const kDelta{false, true};
Desk::Cuts const kBoth{true, true};

// Alpha is not compared, and a difference equal to the tolerance still counts as near.
bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** The rightmost column of the area with clearly light ink, -1 when none. */
int rightmostInk(juce::Image const& image, juce::Rectangle<int> area)
{
    // Goes from right to left, so the first bright pixel found is the answer. Faint edge pixels
    // and dark colours stay under the threshold and do not count.
    for (int x = area.getRight() - 1; x >= area.getX(); --x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt(x, y).getBrightness() > 0.45f)
                return x;
    return -1;
}

int pixelsNear(juce::Image const& image, juce::Rectangle<int> area, juce::Colour ink)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near(image.getPixelAt(x, y), ink, 6))
                ++n;
    return n;
}
} // namespace

TEST_F(Column, LeastHeightsInSinglePrecision)
{
    struct Case
    {
        bool master;
        Desk::Cuts cuts;
        Tier tier;
        int need;
    };
    // Cast from a number outside the enum, to pin what an unknown tier gives: a need of 8, with no
    // words in it.
    Tier const outside = static_cast<Tier>(9); // no tier of that number
    // Without lanes, a master's need is 8 px above the height at which the next test's tiers
    // change: 102 here against 94 there. Lanes take their share of the body, so the block must
    // grow for the words to fit: every row needs 120 with no lane, 169 with one and 224 with both.
    Case const cases[] = {
        {true, kNone, Tier::everyRow, 120},
        {true, kNone, Tier::sharedLineBar, 102},
        {true, kNone, Tier::nameAlone, 38},
        {false, kNone, Tier::everyRow, 96},
        {true, kGr, Tier::everyRow, 169},
        {true, kDelta, Tier::everyRow, 169},
        {true, kGr, Tier::sharedLineChip, 153},
        {true, kBoth, Tier::everyRow, 224},
        {false, kBoth, Tier::everyRow, 204},
        {true, kNone, outside, 8},
    };
    for (auto const& c : cases)
        EXPECT_EQ(BlockColumn::need(c.master, c.cuts, c.tier), c.need)
            << c.master << " " << c.cuts.gainReduction << c.cuts.delta << " tier " << static_cast<int>(c.tier);
}

TEST_F(Column, TiersByHeight)
{
    struct Case
    {
        float height;
        bool master;
        Tier tier;
    };
    // Most heights stand in pairs on both sides of a limit. 111.99 still passes for 112 while
    // 111.98 does not, so the limit has a slack of about 0.01 for rounding. At 90 the two kinds
    // part: a block that is no master still shows every row, a master only the shared line with
    // the chip.
    Case const cases[] = {{111.99f, true, Tier::everyRow},    {111.98f, true, Tier::sharedLineBar},
                          {94.0f, true, Tier::sharedLineBar}, {93.9f, true, Tier::sharedLineChip},
                          {90.0f, false, Tier::everyRow},     {90.0f, true, Tier::sharedLineChip},
                          {87.9f, false, Tier::sharedLineChip}, {70.0f, true, Tier::sharedLineChip},
                          {52.0f, false, Tier::loudnessRow},  {51.9f, true, Tier::nameAlone},
                          {0.0f, true, Tier::nameAlone}};
    for (auto const& c : cases)
        EXPECT_EQ(BlockColumn::tierFor(c.height, c.master), c.tier) << c.height << " " << c.master;
    EXPECT_EQ(BlockColumn::wordsEnd(false, Tier::sharedLineBar), 70.0f);
    EXPECT_EQ(BlockColumn::wordsEnd(true, static_cast<Tier>(5)), 0.0f) << "no tier of that number";
    // The tiers in their order: the stack caps every block at the least detailed of them.
    EXPECT_LT(Tier::everyRow, Tier::sharedLineBar);
    EXPECT_LT(Tier::sharedLineBar, Tier::sharedLineChip);
    EXPECT_LT(Tier::sharedLineChip, Tier::loudnessRow);
    EXPECT_LT(Tier::loudnessRow, Tier::nameAlone);
}

TEST_F(Column, BodySplitSharesAndRows)
{
    EXPECT_EQ(BodySplit::waveShare(kNone), 1.0f);
    // Written as one minus a third because the comparison is exact: in float, 2.0f / 3.0f differs
    // from it in the last bit.
    EXPECT_EQ(BodySplit::waveShare(kGr), 1.0f - 1.0f / 3.0f);
    EXPECT_EQ(BodySplit::waveShare(kDelta), 1.0f - 1.0f / 3.0f);
    EXPECT_EQ(BodySplit::waveShare(kBoth), 0.5f);

    juce::Rectangle<float> const body{127.0f, 10.0f, 400.0f, 90.0f};
    // Of 90 px the wave takes 45 and each lane 22.5, so they start at 10, 55 and 77.5 and end
    // together at 100, without a gap.
    auto const both = BodySplit::of(body, kBoth);
    EXPECT_EQ(both.wave, juce::Rectangle<float>(127.0f, 10.0f, 400.0f, 45.0f));
    EXPECT_EQ(both.gainReduction, juce::Rectangle<float>(127.0f, 55.0f, 400.0f, 22.5f));
    EXPECT_EQ(both.delta, juce::Rectangle<float>(127.0f, 77.5f, 400.0f, 22.5f));

    // A single lane gets a third, 30 px, and the wave keeps 60. The lane that is off comes back as
    // an empty rectangle.
    auto const gr = BodySplit::of(body, kGr);
    EXPECT_EQ(gr.wave, juce::Rectangle<float>(127.0f, 10.0f, 400.0f, 60.0f));
    EXPECT_EQ(gr.gainReduction, juce::Rectangle<float>(127.0f, 70.0f, 400.0f, 30.0f));
    EXPECT_TRUE(gr.delta.isEmpty());

    auto const none = BodySplit::of(body, kNone);
    EXPECT_EQ(none.wave, body);
    EXPECT_TRUE(none.gainReduction.isEmpty() && none.delta.isEmpty());
}

TEST_F(Column, ValueTextsHiddenValuesAndNames)
{
    struct Case
    {
        std::optional<double> v;
        char const* text;
    };
    // The value is rounded before its sign is chosen: -0.04 becomes 0.0 without a minus, -0.06
    // keeps it. A missing value and a NaN both show a dash. The literals are split after the minus
    // sign because a hex escape would otherwise swallow the digits that follow it.
    Case const cases[] = {{-0.04, "0.0"},
                          {-0.06, "\xe2\x88\x92" "0.1"},
                          {-14.0, "\xe2\x88\x92" "14.0"},
                          {6.2, "6.2"},
                          {std::nullopt, "\xe2\x80\x94"},
                          {std::numeric_limits<double>::quiet_NaN(), "\xe2\x80\x94"}};
    for (auto const& c : cases)
        EXPECT_EQ(valueText(c.v), utf8(c.text));

    auto const f = masterFacts();
    // Lists just what the tier leaves out: the loudness row still shows LUFS, so TP and LRA
    // remain, while the name alone hides all three.
    EXPECT_EQ(BlockColumn::hiddenValues(f, Tier::loudnessRow), utf8("TP \xe2\x88\x92" "1.0 \xc2\xb7 LRA 6.2"));
    EXPECT_EQ(BlockColumn::hiddenValues(f, Tier::nameAlone), utf8("LUFS \xe2\x88\x92" "14.0 \xc2\xb7 TP \xe2\x88\x92" "1.0 \xc2\xb7 LRA 6.2"));
    EXPECT_TRUE(BlockColumn::hiddenValues(f, Tier::sharedLineChip).isEmpty());
    auto blank = f;
    // The numbers are still in the copy, so this shows that the flag alone decides.
    blank.hasValues = false;
    EXPECT_TRUE(BlockColumn::hiddenValues(blank, Tier::nameAlone).isEmpty());

    // The word for the key replaces the stored name, and an addition such as Warm is kept: Club
    // Warm becomes Club / DJ Warm.
    EXPECT_EQ(BlockColumn::nameOf("cd", "CD Warm"), juce::String("CD Warm"));
    EXPECT_EQ(BlockColumn::nameOf("cd", "Compact disc"), juce::String("CD"));
    EXPECT_EQ(BlockColumn::nameOf("club", "Club Warm"), juce::String("Club / DJ Warm"));
    EXPECT_EQ(BlockColumn::tipKey(BlockColumn::Row::lra), "columnLraTip");
}

TEST_F(Column, InksAndAreas)
{
    // Grade 0 means not graded and has no ink at all, so the result must be tested before it is
    // read.
    EXPECT_FALSE(BlockColumn::chipInk(0));
    EXPECT_EQ(*BlockColumn::chipInk(1), juce::Colour(desk::kRed));
    EXPECT_EQ(*BlockColumn::chipInk(3), juce::Colour(desk::kRed));
    EXPECT_EQ(BlockColumn::chipInk(4)->getARGB(), 0xfff2b84bu);
    EXPECT_EQ(*BlockColumn::chipInk(5), juce::Colour(desk::kGreen));
    EXPECT_EQ(BlockColumn::stripeInk(std::nullopt, true), theme::kMuted.withAlpha(0.6f));
    // Alpha is stored in eight bits, so 0.7 comes back as 178 or 179 parts of 255; the tolerance
    // covers that step.
    EXPECT_NEAR(BlockColumn::stripeInk(juce::Colour(0xff102030), false).getFloatAlpha(), 0.7f, 0.005f);
    EXPECT_EQ(BlockColumn::rowInk(BlockColumn::Row::truePeak), juce::Colour(desk::kTruePeakRow));

    juce::Rectangle<float> const col{0.0f, 0.0f, 116.0f, 120.0f};
    using Row = BlockColumn::Row;
    // On the shared line, TP and LRA split the 116 px into halves of 58 at the same height. With
    // every row shown, LRA gets the full width one row lower, at 48 + 18 = 66.
    EXPECT_EQ(BlockColumn::rowArea(col, Row::truePeak, Tier::sharedLineChip), juce::Rectangle<float>(0.0f, 48.0f, 58.0f, 18.0f));
    EXPECT_EQ(BlockColumn::rowArea(col, Row::lra, Tier::sharedLineBar), juce::Rectangle<float>(58.0f, 48.0f, 58.0f, 18.0f));
    EXPECT_EQ(BlockColumn::rowArea(col, Row::lra, Tier::everyRow), juce::Rectangle<float>(0.0f, 66.0f, 116.0f, 18.0f));
    // A row that the tier does not show has an empty area, so nothing can be hit there.
    EXPECT_TRUE(BlockColumn::rowArea(col, Row::lufs, Tier::nameAlone).isEmpty());
    EXPECT_TRUE(BlockColumn::rowArea(col, Row::truePeak, Tier::loudnessRow).isEmpty());
    EXPECT_EQ(BlockColumn::barArea(col, Tier::sharedLineBar), juce::Rectangle<float>(4.0f, 72.0f, 108.0f, 18.0f));
    EXPECT_TRUE(BlockColumn::barArea(col, Tier::sharedLineChip).isEmpty());

    auto const figures = theme::font(19.0f, 1);
    // The two texts differ by one digit, so their widths must differ by exactly one digit slot.
    EXPECT_FLOAT_EQ(BlockColumn::figuresWidth(figures, utf8("\xe2\x88\x92" "14.0")) -
                        BlockColumn::figuresWidth(figures, utf8("\xe2\x88\x92" "9.0")),
                    digitWidth(figures))
        << "digits take equal slots";
    EXPECT_GT(BlockColumn::rowsWidth(), labelsWidth());
    EXPECT_GT(BlockColumn::pairNeed(), 0.0f);
}

TEST_F(Column, PictureOfTheTiers)
{
    int const w = 116;
    int const h = 128;
    Tier const tiers[] = {Tier::everyRow, Tier::sharedLineBar, Tier::sharedLineChip, Tier::loudnessRow,
                          Tier::nameAlone};
    // The tier with the shared line and bar is left out, since tierFor gives a block without a bar
    // the chip tier at that height.
    Tier const originalTiers[] = {Tier::everyRow, Tier::sharedLineChip, Tier::loudnessRow, Tier::nameAlone};
    juce::Image image(juce::Image::ARGB, w * 5, h * 2, true);
    juce::Graphics g(image);
    g.fillAll(theme::kGround);

    auto const f = masterFacts();
    std::vector<juce::Rectangle<float>> marks;
    for (Tier t : tiers)
    {
        // The tier's own number picks the place in the picture, so the enum has to run from 0 to
        // 4; the checks below count on the third tier starting at 2 * w.
        juce::Rectangle<float> const col{static_cast<float>(static_cast<int>(t) * w), 0.0f, static_cast<float>(w),
                                         static_cast<float>(h)};
        marks.push_back(BlockColumn::paint(g, col, f, t, t == Tier::everyRow));
    }
    // Grade 0 takes the mark away, and -9.0 has one digit less than -14.0, for the check of the
    // right edges at the end.
    auto original = masterFacts(0);
    original.name = "Original";
    original.lufs = -9.0;
    for (size_t i = 0; i < std::size(originalTiers); ++i)
    {
        juce::Rectangle<float> const col{static_cast<float>(static_cast<int>(i) * w), static_cast<float>(h),
                                         static_cast<float>(w), static_cast<float>(h)};
        EXPECT_TRUE(BlockColumn::paint(g, col, original, originalTiers[i], false).isEmpty()) << "no grade, no mark";
    }
    test_images::saveArtefact(image, "facts-column-tiers.png");

    // The text ends at 10 + 98 = 108. The chip starts 14 px before that and is 18 wide, so it
    // reaches 4 px past the text's edge.
    float const right = 10.0f + (w - 18.0f);
    EXPECT_EQ(marks[0], BlockColumn::barArea({0.0f, 0.0f, 116.0f, 128.0f}, Tier::everyRow)) << "tier 0 returns its bar";
    EXPECT_EQ(marks[2], juce::Rectangle<float>(2 * w + right - 14.0f, 7.0f, 18.0f, 18.0f)) << "tier 2 its chip";

    // ODG -0.5 fills half the bar, ending in yellow; the rest is the ground.
    auto const bar = marks[0].toNearestInt();
    // The samples lie 2 px before and 3 px after the middle, clear of the blended edge of the
    // fill. The wider tolerance of 12 allows for the scale not having quite reached its yellow
    // there.
    int const half = bar.getX() + bar.getWidth() / 2;
    EXPECT_TRUE(near(image.getPixelAt(half - 2, bar.getY() + 3), juce::Colour(desk::kYellow), 12))
        << image.getPixelAt(half - 2, bar.getY() + 3).toDisplayString(true);
    EXPECT_TRUE(near(image.getPixelAt(half + 3, bar.getY() + 3), theme::kGround, 2));
    // Takes the centre of the pixel, hence the 0.5, as a share of the whole bar and not of its
    // filled part. The colours therefore belong to places on the bar, and a longer fill uncovers
    // more of them.
    float const at = (static_cast<float>(bar.getX() + 8) + 0.5f - marks[0].getX()) / marks[0].getWidth();
    EXPECT_TRUE(near(image.getPixelAt(bar.getX() + 8, bar.getY() + 3), DamageBar::inkAt(at), 6)) << "the scale from green";

    // The chip stands centred on the name line at the right.
    EXPECT_EQ(image.getPixelAt(2 * w + static_cast<int>(right) - 5, 16), juce::Colour(desk::kRed));

    // The TP row in its own colour.
    EXPECT_GT(pixelsNear(image, {10, 48, 100, 18}, juce::Colour(desk::kTruePeakRow)), 3);

    // "−14.0" and "−9.0" end at one edge.
    int const masterEnd = rightmostInk(image, {0, 28, w, 20});
    int const originalEnd = rightmostInk(image, {0, h + 28, w, 20});
    // Also rules out -1 for a strip without ink; two empty strips would otherwise agree in the
    // next check.
    EXPECT_GT(masterEnd, 80);
    EXPECT_NEAR(masterEnd, originalEnd, 1);
    EXPECT_LE(masterEnd, static_cast<int>(right));
}

TEST_F(Column, GradeFourChipAndLongNames)
{
    juce::Image image(juce::Image::ARGB, 116, 60, true);
    juce::Graphics g(image);
    g.fillAll(theme::kGround);
    auto f = masterFacts(4);
    f.name = "Spotify Loud Warm";
    auto const chip = BlockColumn::paint(g, {0.0f, 0.0f, 116.0f, 60.0f}, f, Tier::loudnessRow, false);
    // In a column that starts at 0 the chip runs from 94 to 112, which puts its middle at 103, the
    // pixel read next.
    EXPECT_EQ(chip, juce::Rectangle<float>(108.0f - 14.0f, 7.0f, 18.0f, 18.0f));
    EXPECT_EQ(image.getPixelAt(103, 16).getARGB(), 0xfff2b84bu);
    // The name shrinks into its box (the chip's 16 px kept free) instead of running under the chip.
    EXPECT_LE(rightmostInk(image, {0, 6, 95, 20}), 92);
    // The lower bound shows that the name was shrunk only as far as needed: the box ends at 108 -
    // 16 = 92, and the text must still come near it.
    EXPECT_GE(rightmostInk(image, {0, 6, 95, 20}), 80);

    juce::Image narrow(juce::Image::ARGB, 116, 60, true);
    juce::Graphics n(narrow);
    f.name = "A name far too long for any column, even at the smallest size";
    BlockColumn::paint(n, {0.0f, 0.0f, 116.0f, 60.0f}, f, Tier::nameAlone, false);
    EXPECT_LE(rightmostInk(narrow, {0, 6, 95, 20}), 92) << "cut with an ellipsis inside its box";
    // A looser bound than above, since cutting at a letter can leave part of the box unused.
    EXPECT_GE(rightmostInk(narrow, {0, 6, 95, 20}), 70);
}
