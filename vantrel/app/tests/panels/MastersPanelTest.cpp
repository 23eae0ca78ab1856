/*
 * Drives a MastersPanel against a real Desk and checks its row layout, its clicks and its picture.
 * The desk holds the state: the panel builds its items from it, follows its changes and writes
 * clicks back, so results are read from the desk or from the panel's own fields. Rows are 30 px
 * high in the order original, masters, gain reduction, delta, clear, with one divider before gain
 * reduction and one before clear. The expected heights and click points follow from that.
 */
#include "vantrel/app/panels/MastersPanel.h"
#include "vantrel/app/panels/PlaceChoice.h"
#include "vantrel/app/panels/TargetLook.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/PanelPixels.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{
namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

using test_pixels::near;

struct MastersPanelTest : test_words::DeskWordsTest
{
    /** A made master with its readings. */
    Master& made(std::string key, std::string name, double lufs, double dbtp)
    {
        // Writes to the master after add without telling the desk, so the tests call this before
        // they build the panel.
        auto& m = desk.add(std::move(key), std::move(name), 0);
        MasterResult facts;
        facts.integratedLufs = lufs;
        facts.truePeakDbtp = dbtp;
        m.facts = facts;
        m.state = code(MasterState::done);
        return m;
    }

    /** Clicks at a point and waits until the click has done what it should. */
    static void click(gui::OnScreen& screen, juce::Point<int> at, std::function<bool()> const& done)
    {
        // A failed ASSERT leaves only this function, not the test that called it; the test carries
        // on with its next check.
        ASSERT_TRUE(test_clicks::clickUntil(screen, at, done)) << "the click at " << at.toString() << " did nothing in time";
    }

    Desk desk;
};

TEST_F(MastersPanelTest, RowsDividersAndHeightFollowTheMasters)
{
    MastersPanel empty(desk);
    EXPECT_EQ(empty.preferredHeight(), 158);

    desk.add("club", "Club / DJ", 0);
    desk.add("lp", "Vinyl (LP)", 0);
    MastersPanel panel(desk);

    std::vector<std::pair<int, int>> kindsAndY;
    for (auto const& item : panel.items)
    {
        kindsAndY.emplace_back(item.kind, item.y);
        EXPECT_EQ(item.x, 0);
        EXPECT_EQ(item.width, 380);
        EXPECT_EQ(item.height, 30);
    }
    EXPECT_EQ(kindsAndY, (std::vector<std::pair<int, int>>{{0, 8}, {1, 38}, {1, 68}, {2, 109}, {3, 139}, {4, 180}}));
    EXPECT_EQ(panel.items[1].number, 1);
    EXPECT_EQ(panel.items[2].number, 2);
    EXPECT_EQ(panel.dividers, (std::vector<int>{103, 174}));
    EXPECT_EQ(panel.preferredHeight(), 218);
    EXPECT_EQ(panel.rowOf(Desk::Pane::gainReduction), juce::Rectangle<int>(14, 109, 352, 30));
    EXPECT_EQ(panel.rowOf(Desk::Pane::delta), juce::Rectangle<int>(14, 139, 352, 30));
    // A row takes in its top edge and leaves out its bottom one: y 8 hits the first row, y 7 hits
    // nothing, and 209 is the last pixel of the row from 180 to 210.
    EXPECT_EQ(panel.itemAt({5, 8}), 0);
    EXPECT_EQ(panel.itemAt({5, 7}), -1);
    EXPECT_EQ(panel.itemAt({379, 209}), 5);
    EXPECT_EQ(panel.itemAt({380, 100}), -1);
}

TEST_F(MastersPanelTest, ResizesOnlyWhenTheCountOfMastersChanges)
{
    MastersPanel panel(desk);
    int resizes = 0;
    panel.onResize = [&] { ++resizes; };

    desk.add("club", "Club / DJ", 0);
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(panel.preferredHeight(), 188);
    desk.reshaped();
    EXPECT_EQ(resizes, 1);
    desk.add("lp", "Vinyl (LP)", 0);
    // The second addition and this removal count once each, which makes three. One master is left,
    // so the height is 158 + 30.
    desk.remove(1);
    EXPECT_EQ(resizes, 3);
    EXPECT_EQ(panel.preferredHeight(), 188);
}

TEST_F(MastersPanelTest, ClicksHideBlocksPlacePanesAndAskToClear)
{
    made("club", "Club / DJ", -9.0, -1.0);
    MastersPanel panel(desk);
    panel.setSize(380, panel.preferredHeight());
    int clears = 0;
    panel.onClearProject = [&] { ++clears; };
    gui::OnScreen screen(panel);

    // y 23 is the middle of the original's row (8 + 15), and y 53 that of the first master's (38 +
    // 15).
    click(screen, {200, 23}, [&] { return desk.originalHidden; });
    EXPECT_TRUE(desk.originalHidden);
    click(screen, {200, 53}, [&] { return desk.find(1)->hidden; });
    EXPECT_TRUE(desk.find(1)->hidden);
    click(screen, {200, 53}, [&] { return !desk.find(1)->hidden; });
    EXPECT_FALSE(desk.find(1)->hidden) << "a second click shows the block again";

    // A segment sets its place; elsewhere on the row the pane steps to its next place.
    auto const gr = panel.rowOf(Desk::Pane::gainReduction);
    click(screen, placechoice::segment(gr, Desk::Place::lane).getCentre(),
          [&] { return desk.viewState.places[0] == Desk::Place::lane; });
    EXPECT_EQ(desk.viewState.places[0], Desk::Place::lane);
    // Waits only until the place has changed, so a step to the wrong place fails in the check
    // below and shows its value instead of running out of time.
    click(screen, placechoice::segment(gr, Desk::Place::off).getCentre(),
          [&] { return desk.viewState.places[0] != Desk::Place::lane; });
    EXPECT_EQ(desk.viewState.places[0], Desk::Place::off);

    auto const delta = panel.rowOf(Desk::Pane::delta);
    for (auto expected : {Desk::Place::inBlocks, Desk::Place::lane, Desk::Place::off})
    {
        // Copied before the click, so that the wait can tell when the place has moved on.
        auto const before = desk.viewState.places[1];
        click(screen, {delta.getX() + 20, delta.getCentreY()}, [&] { return desk.viewState.places[1] != before; });
        EXPECT_EQ(desk.viewState.places[1], expected);
    }
    // Index 0 is gain reduction and index 1 is delta; stepping one must leave the other alone.
    EXPECT_EQ(desk.viewState.places[0], Desk::Place::off);

    click(screen, {200, panel.items.back().y + 15}, [&] { return clears > 0; });
    EXPECT_EQ(clears, 1);

    // A drag is no click.
    screen.press({200.0f, 23.0f});
    screen.drag({200.0f, 60.0f});
    screen.release({200.0f, 60.0f});
    // Waiting messages are handled first, so that a late toggle would still be seen. The flag has
    // been true since the first click, and a drag taken for a click would turn it off.
    gui::pump();
    EXPECT_TRUE(desk.originalHidden);
}

TEST_F(MastersPanelTest, PictureDimsHiddenMastersAndDrawsTheClearRowHot)
{
    made("club", "Club / DJ", -9.0, -1.0);
    made("lp", "Vinyl (LP)", -14.0, -1.5).hidden = true;
    desk.add("cd", "CD", 0);
    desk.setPlace(Desk::Pane::delta, Desk::Place::lane);
    MastersPanel panel(desk);
    panel.setSize(380, panel.preferredHeight());
    // Set by hand, as no mouse is over the panel. The value is an item index, so 1 is the row of
    // the first master.
    panel.hovered = 1;

    auto const image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    test_images::saveArtefact(image, "desk-masters-panel.png");

    // The dot of each master: 8 px, centred at x 52 of its row.
    EXPECT_TRUE(near(image.getPixelAt(52, 38 + 15), targetInk("club")));
    EXPECT_TRUE(near(image.getPixelAt(52, 68 + 15), theme::kPanel.overlaidWith(targetInk("lp").withAlpha(0.45f))));
    // This master was only added and has no results, yet its dot has the full colour; only hiding
    // dims it here.
    EXPECT_TRUE(near(image.getPixelAt(52, 98 + 15), targetInk("cd")));
    // Hovered row: raised and brightened behind its dot.
    EXPECT_TRUE(near(image.getPixelAt(10, 38 + 15), theme::kRaised.brighter(0.25f)));
    EXPECT_TRUE(near(image.getPixelAt(10, 68 + 15), theme::kPanel));
    // Dividers.
    EXPECT_TRUE(near(image.getPixelAt(190, 128 + 5), theme::kPanel.overlaidWith(theme::kMuted.withAlpha(0.25f))));

    // The clear row's words are drawn in the hot colour, hovered or not.
    auto const hotIn = [&](int y0) {
        // Letter edges are blended with the background, so pixels near the hot colour are counted
        // instead of testing fixed points.
        int hot = 0;
        for (int y = y0; y < y0 + 30; ++y)
            for (int x = 44; x < 200; ++x)
                if (near(image.getPixelAt(x, y), theme::kHot, 10))
                    ++hot;
        return hot;
    };
    int const clearY = panel.items.back().y;
    EXPECT_GT(hotIn(clearY), 20);
    panel.hovered = static_cast<int>(panel.items.size()) - 1;
    auto const hovered = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // The lambda above reads the first picture, so the count is written out again for the second
    // one.
    int hot = 0;
    for (int y = clearY; y < clearY + 30; ++y)
        for (int x = 44; x < 200; ++x)
            if (near(hovered.getPixelAt(x, y), theme::kHot, 10))
                ++hot;
    EXPECT_GT(hot, 20);
}

} // namespace
} // namespace orvello::vantrel
