/*
 * Checks the figures panel of a gain-reduction or delta pane, shown in a lane or inside a block:
 * the height it needs, where title and cells lie, what the cells say and which tooltip a point
 * gets. Pane and place together choose the layout, and a panel too low for it draws no figures and
 * answers no tooltip. Layout tests compare exact rectangles, painting tests count inked pixels,
 * and the text tests fill in masters by hand, so no audio has to be measured.
 */
#include "vantrel/app/blocks/LaneInfo.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/VantrelWords.h"

#include "vantrel/app/tests/fixtures/DeskWordsTest.h"

#include <gtest/gtest.h>

using namespace orvello::vantrel;
using orvello::vantrel::test_words::utf8;
using Pane = Desk::Pane;
using Where = LaneInfo::Where;

namespace
{
struct Lane : test_words::DeskWordsTest
{
};

// Counts pixels with any alpha at all, so it works only on an image that started fully
// transparent; a painted background would count as ink.
int inkedPixels(juce::Image const& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0)
                ++n;
    return n;
}

// Paints the panel at the top of a cleared 116 by 80 image. Only the panel's height varies; the
// image stays 80 high, so ink that spilled below a lower panel would be counted as well.
juce::Image painted(float height, Pane pane, Where where, std::vector<LaneInfo::Cell> const& cells,
                    Master const* master = nullptr)
{
    juce::Image image(juce::Image::ARGB, 116, 80, true);
    juce::Graphics g(image);
    LaneInfo::paint(g, {0.0f, 0.0f, 116.0f, height}, pane, where, cells, master);
    return image;
}
} // namespace

TEST_F(Lane, NeedsAndFits)
{
    // The heights add up from 13 px rows with 2 px above and below. Four rows and a title in a
    // lane give 2 + 13 + 52 + 2 = 69. In a block the four cells stand two by two: 2 + 13 + 26 + 2
    // = 43, where the title row keeps its room although the pane is not named there.
    EXPECT_EQ(LaneInfo::need(Pane::gainReduction, Where::inLane), 69.0f);
    EXPECT_EQ(LaneInfo::need(Pane::gainReduction, Where::inBlock), 43.0f);
    EXPECT_EQ(LaneInfo::need(Pane::delta, Where::inLane), 43.0f);
    EXPECT_EQ(LaneInfo::need(Pane::delta, Where::inBlock), 43.0f);
    EXPECT_FALSE(LaneInfo::named(Pane::gainReduction, Where::inBlock));
    EXPECT_TRUE(LaneInfo::named(Pane::delta, Where::inBlock));
    EXPECT_EQ(LaneInfo::linesOf(Pane::gainReduction, Where::inLane), 4);

    struct Case
    {
        float height;
        Pane pane;
        Where where;
        bool fits;
    };
    // The check allows about a hundredth of a pixel for float layout: against a need of 43, 42.99
    // still fits and 42.98 does not.
    Case const cases[] = {{42.0f, Pane::gainReduction, Where::inBlock, false}, {43.0f, Pane::gainReduction, Where::inBlock, true},
                          {68.0f, Pane::gainReduction, Where::inLane, false},  {69.0f, Pane::gainReduction, Where::inLane, true},
                          {42.99f, Pane::delta, Where::inLane, true},          {42.98f, Pane::delta, Where::inBlock, false}};
    for (auto const& c : cases)
        EXPECT_EQ(LaneInfo::fits({0.0f, 0.0f, 116.0f, c.height}, c.pane, c.where), c.fits) << c.height;
    EXPECT_FALSE(LaneInfo::fits({0.0f, 0.0f, 0.0f, 80.0f}, Pane::delta, Where::inLane));

    auto const cells = LaneInfo::grCells({1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(inkedPixels(painted(42.0f, Pane::gainReduction, Where::inBlock, cells)), 0) << "too low: no figures at all";
    EXPECT_GT(inkedPixels(painted(43.0f, Pane::gainReduction, Where::inBlock, cells)), 50);
}

TEST_F(Lane, AreasOfTitleCellsAndPanes)
{
    juce::Rectangle<float> const area{0.0f, 100.0f, 116.0f, 69.0f};
    EXPECT_EQ(LaneInfo::titleArea(area), juce::Rectangle<float>(10.0f, 102.0f, 98.0f, 13.0f));
    // Cell 3 is the fourth row in a lane: 100 + 2 + 13 + 3 * 13 = 154. In a block it is the right
    // cell of the second row, so the 98 px halve to 49, x is 10 + 49 = 59 and y is 100 + 15 + 13 =
    // 128.
    EXPECT_EQ(LaneInfo::cellArea(area, Pane::gainReduction, Where::inLane, 3), juce::Rectangle<float>(10.0f, 154.0f, 98.0f, 13.0f));
    EXPECT_EQ(LaneInfo::cellArea(area, Pane::gainReduction, Where::inBlock, 3), juce::Rectangle<float>(59.0f, 128.0f, 49.0f, 13.0f));
    EXPECT_EQ(LaneInfo::cellArea(area, Pane::delta, Where::inBlock, 1), juce::Rectangle<float>(10.0f, 128.0f, 98.0f, 13.0f));

    juce::Rectangle<float> const column{0.0f, 0.0f, 116.0f, 200.0f};
    // Left edge and width come from the column, the top from the pane, and the last argument cuts
    // the bottom: 160 - 120 leaves 40. A limit of 100 lies above the pane, which gives height 0
    // and not -20.
    EXPECT_EQ(LaneInfo::areaOf(column, {127.0f, 120.0f, 500.0f, 50.0f}, 160.0f), juce::Rectangle<float>(0.0f, 120.0f, 116.0f, 40.0f));
    EXPECT_EQ(LaneInfo::areaOf(column, {127.0f, 120.0f, 500.0f, 50.0f}, 100.0f).getHeight(), 0.0f);
    EXPECT_TRUE(LaneInfo::areaOf(column, {}, 160.0f).isEmpty());
}

TEST_F(Lane, CellsOfTakesAndDeltas)
{
    Master bare;
    auto const none = LaneInfo::grCellsOf(bare);
    ASSERT_EQ(none.size(), 4u);
    for (auto const& cell : none)
        EXPECT_EQ(cell.text, utf8("\xe2\x80\x94")) << "no result, four dashes";
    EXPECT_EQ(none[2].ink, juce::Colour(desk::kLimiter));

    Master made;
    made.facts = MasterResult{};
    // Takes find their cell by device name, not by position: the second entry lands in cell 3. The
    // figure is shown without its sign, so -1.24 reads 1.2, and a device without a take keeps its
    // dash.
    made.facts->deviceTakes = {{"glue", -1.24}, {"cutPeaks", 0.5}};
    auto const taken = LaneInfo::grCellsOf(made);
    EXPECT_EQ(taken[0].text, juce::String("1.2"));
    EXPECT_EQ(taken[1].text, utf8("\xe2\x80\x94"));
    EXPECT_EQ(taken[3].text, juce::String("0.5"));

    struct Case
    {
        std::optional<double> lift;
        char const* text;
    };
    // Halves round away from zero and a result of zero carries no sign, so -0.04 reads 0.0 while
    // -0.05 reads minus 0.1. The literal is split after the minus sign because a hex escape would
    // otherwise swallow the digit 0 that follows.
    Case const lifts[] = {{0.04, "0.0"}, {0.05, "+0.1"}, {-0.05, "\xe2\x88\x92" "0.1"}, {-0.04, "0.0"},
                          {6.02, "+6.0"}, {std::nullopt, "\xe2\x80\x94"}};
    for (auto const& c : lifts)
    {
        auto const cells = LaneInfo::deltaCells({c.lift, 2.26});
        EXPECT_EQ(cells[0].text, utf8(c.text)) << (c.lift ? *c.lift : -99.0);
        EXPECT_EQ(cells[0].ink.getARGB(), kLiftInk);
        EXPECT_EQ(cells[1].text, juce::String("2.3"));
        EXPECT_EQ(cells[1].ink.getARGB(), kSpreadInk);
    }
    EXPECT_EQ(LaneInfo::deltaCells({}).at(1).text, utf8("\xe2\x80\x94"));
}

TEST_F(Lane, TooltipsOfCellsAndTitle)
{
    Master m;
    m.number = 3;
    m.targetKey = "cd";
    m.facts = MasterResult{};
    auto const regrown = orvello::i18n::textWith("grRegrownTip", "0.3");
    // The regrown-peaks sentence belongs to cell 2 alone and appears only above 0.05 dB, so 0.3
    // brings it and exactly 0.05 does not.
    m.facts->regrownPeaksDb = 0.3;
    EXPECT_TRUE(LaneInfo::tipOf(Pane::gainReduction, 2, &m).contains(regrown));
    EXPECT_TRUE(LaneInfo::tipOf(Pane::gainReduction, 2, &m).startsWith("limiter\n"));
    EXPECT_TRUE(LaneInfo::tipOf(Pane::gainReduction, 2, &m).endsWith(orvello::i18n::Phrasebook::shared().text("grRowsTip")));
    EXPECT_FALSE(LaneInfo::tipOf(Pane::gainReduction, 1, &m).contains("clipper"));
    m.facts->regrownPeaksDb = 0.05;
    EXPECT_FALSE(LaneInfo::tipOf(Pane::gainReduction, 2, &m).contains("clipper")) << "not above 0.05";
    EXPECT_TRUE(LaneInfo::tipOf(Pane::gainReduction, 7, &m).isEmpty());
    EXPECT_EQ(LaneInfo::tipOf(Pane::delta, 1, nullptr), orvello::i18n::Phrasebook::shared().text("deltaSpreadTip"));

    juce::Rectangle<float> const lane{0.0f, 0.0f, 116.0f, 69.0f};
    EXPECT_EQ(LaneInfo::tipAt(lane, Pane::gainReduction, Where::inLane, {20.0f, 8.0f}, &m),
              juce::String("GR of #3: who took what, in dB"));
    EXPECT_EQ(LaneInfo::tipAt(lane, Pane::delta, Where::inLane, {20.0f, 8.0f}, &m),
              juce::String("Delta of #3 vs the original, in dB"));
    EXPECT_TRUE(LaneInfo::tipAt(lane, Pane::gainReduction, Where::inBlock, {20.0f, 8.0f}, &m).isEmpty())
        << "the title gives a tooltip only in a lane";
    // The point is turned back into a cell: y 60 is (60 - 15) / 13, row 3 of the lane. In the
    // block below, x 70 lies right of 59 and y 20 in the first row, which makes cell 1.
    EXPECT_TRUE(LaneInfo::tipAt(lane, Pane::gainReduction, Where::inLane, {20.0f, 60.0f}, &m).startsWith("cut peaks"));
    EXPECT_TRUE(LaneInfo::tipAt(lane, Pane::gainReduction, Where::inBlock, {70.0f, 20.0f}, &m).startsWith("saturation"));
    EXPECT_TRUE(LaneInfo::tipAt(lane, Pane::delta, Where::inLane, {5.0f, 20.0f}, &m).isEmpty()) << "left of the cells";
    EXPECT_TRUE(LaneInfo::tipAt({0.0f, 0.0f, 116.0f, 40.0f}, Pane::delta, Where::inLane, {20.0f, 20.0f}, &m).isEmpty());
}
