/*
 * Checks the desk's geometry as plain arithmetic: desklayout::of() turns an Input of sizes and
 * flags into rectangles, and no window is opened. The layout tests start from screen(), change the
 * fields under test and compare exact pixels, so a changed margin shows up here as a changed
 * number. The later tests hand over a Desk instead and check the window height it asks for, where
 * playback starts after a switch, and how zooming moves the visible span. Several run as tables
 * that keep the inputs beside the expected result.
 */
#include "vantrel/app/desk/DeskLayout.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvello::vantrel;
using R = juce::Rectangle<int>;

namespace
{
/** The screen the layout is told of: 1000 × 700, a 48 px toolbar, the drawer open, a track. */
desklayout::Input screen()
{
    desklayout::Input in;
    in.width = 1000;
    in.height = 700;
    in.built = true;
    in.toolbarHeight = 48;
    in.drawerOpen = true;
    in.trackLoaded = true;
    in.setupHeight = 300;
    in.notesHeight = 250;
    in.mastersHeight = 200;
    in.pickerSize = {688, 357};
    // Panels line up with the pills: the picker's right edge goes to 900 and the masters panel's
    // left edge to 260.
    in.masterPillRight = 900;
    in.blocksPillLeft = 260;
    return in;
}
} // namespace

TEST(DeskLayout, TheScreenSplitsIntoToolbarLegendDrawerRulerAndBlocks)
{
    struct Case
    {
        std::string name;
        desklayout::Input in;
        R toolbar, legend, drawer, body, ruler, stack;
        // The y at which pop-over panels begin, 2 px above the toolbar's foot: 48 gives 46 and 30
        // gives 28. With the toolbar taken it is 4.
        int popTop;
    };
    auto closed = screen();
    closed.drawerOpen = false;
    auto taken = screen();
    taken.toolbarTaken = true;
    auto low = screen();
    // Less than the toolbar's 48 px, so the toolbar is cut to 30 and all that lies below it gets
    // height 0.
    low.height = 30;
    auto narrow = screen();
    // Less than the open drawer's 320 px, so the drawer takes the full 300 and the body is left 0
    // wide.
    narrow.width = 300;

    // Down the first case: toolbar 0 to 48, a 6 px gap, ruler 54 to 94, stack 94 to 672, legend
    // 672 to 700. Across it: body 8 to 676, a 4 px gap, drawer 680 to 1000. Closed, the drawer
    // keeps a 22 px strip and the body widens to 966.
    Case const cases[] = {
        {"drawer open", screen(), {0, 0, 1000, 48}, {0, 672, 1000, 28}, {680, 54, 320, 618}, {8, 54, 668, 618},
         {8, 54, 668, 40}, {8, 94, 668, 578}, 46},
        {"drawer closed", closed, {0, 0, 1000, 48}, {0, 672, 1000, 28}, {978, 54, 22, 618}, {8, 54, 966, 618},
         {8, 54, 966, 40}, {8, 94, 966, 578}, 46},
        {"toolbar taken", taken, {}, {0, 672, 1000, 28}, {680, 6, 320, 666}, {8, 6, 668, 666}, {8, 6, 668, 40},
         {8, 46, 668, 626}, 4},
        {"30 px high", low, {0, 0, 1000, 30}, {0, 30, 1000, 0}, {680, 30, 320, 0}, {8, 30, 668, 0}, {8, 30, 668, 0},
         {8, 30, 668, 0}, 28},
        {"narrower than the open drawer", narrow, {0, 0, 300, 48}, {0, 672, 300, 28}, {0, 54, 300, 618},
         {8, 54, 0, 618}, {8, 54, 0, 40}, {8, 94, 0, 578}, 46},
    };
    for (auto const& c : cases)
    {
        auto const p = desklayout::of(c.in);
        EXPECT_EQ(p.toolbar, c.toolbar) << c.name;
        EXPECT_EQ(p.legend, c.legend) << c.name;
        EXPECT_EQ(p.drawer, c.drawer) << c.name;
        EXPECT_EQ(p.body, c.body) << c.name;
        EXPECT_EQ(p.ruler, c.ruler) << c.name;
        EXPECT_EQ(p.stack, c.stack) << c.name;
        EXPECT_EQ(p.popTop, c.popTop) << c.name;
        EXPECT_EQ(p.recent, (R{0, 0, c.in.width, c.in.height})) << c.name;
        EXPECT_TRUE(p.blocksShown) << c.name;
        EXPECT_FALSE(p.dropZoneShown) << c.name;
    }
}

TEST(DeskLayout, PopOverPanelsHangFromTheToolbarAndFitTheScreen)
{
    auto const p = desklayout::of(screen());
    // Setup and notes both end 12 px short of the right edge: 568 + 420 = 988.
    EXPECT_EQ(p.setup, (R{568, 46, 420, 300}));
    EXPECT_EQ(p.notes, (R{568, 46, 420, 250}));
    EXPECT_EQ(p.picker, (R{212, 46, 688, 357})) << "right-aligned under the master pill";
    EXPECT_EQ(p.masters, (R{260, 46, 380, 200})) << "under the blocks pill";

    auto in = screen();
    // A 688 px picker ending at 500 would start at -188, so its x is held at 8 and it runs past
    // the pill instead.
    in.masterPillRight = 500;
    in.setupHeight = 5000;
    EXPECT_EQ(desklayout::of(in).picker.getX(), 8) << "never left of 8";
    // However tall a panel asks to be, 10 px stay free below it: from 46 down, that leaves 644 of
    // the 700.
    EXPECT_EQ(desklayout::of(in).setup.getHeight(), 700 - 46 - 10);
    in.toolbarTaken = true;
    EXPECT_EQ(desklayout::of(in).setup, (R{568, 4, 420, 700 - 4 - 10}));

    in = screen();
    // Panels start at 28 here, and 30 - 28 - 10 is -8; heights stop at 0 instead of turning
    // negative.
    in.height = 30;
    auto const low = desklayout::of(in);
    for (auto const& r : {low.setup, low.notes, low.picker, low.masters})
        EXPECT_EQ(r.getHeight(), 0);
}

TEST(DeskLayout, WithoutATrackTheDropZoneCoversTheBlocksAndLanesHide)
{
    auto in = screen();
    in.trackLoaded = false;
    // Both lanes are switched on and given heights, so it is the missing track alone that hides
    // them below.
    in.gainInLane = in.deltaInLane = true;
    in.laneHeights = [](int, int) { return std::pair<int, int>{80, 60}; };
    auto const p = desklayout::of(in);
    // The zone lies within the stack's area, 8 px in from the left and 16 px from the other sides:
    // 668 - 24 = 644 wide, 578 - 32 = 546 high.
    EXPECT_EQ(p.dropZone, (R{16, 110, 644, 546}));
    EXPECT_TRUE(p.dropZoneShown);
    EXPECT_FALSE(p.blocksShown);
    EXPECT_EQ(p.stack, (R{8, 94, 668, 578})) << "the stack keeps its place";
    EXPECT_EQ(p.ruler, (R{8, 54, 668, 40}));
    EXPECT_FALSE(p.gainLaneShown);
    EXPECT_FALSE(p.deltaLaneShown);

    // Before the desk is built only the start views are placed.
    in.built = false;
    auto const unbuilt = desklayout::of(in);
    EXPECT_EQ(unbuilt.dropZone, (R{24, 24, 952, 652}));
    EXPECT_TRUE(unbuilt.dropZoneShown);
    EXPECT_TRUE(unbuilt.toolbar.isEmpty());
    EXPECT_TRUE(unbuilt.stack.isEmpty());
    // Smaller than the two 24 px margins together, so the size becomes 0 while the corner stays at
    // 24, 24.
    in.width = 30;
    in.height = 40;
    EXPECT_EQ(desklayout::of(in).dropZone, (R{24, 24, 0, 0}));
}

TEST(DeskLayout, LanesTakeTheBodysFootDeltaBelowGain)
{
    struct Case
    {
        bool gain, delta;
        // A lane's rectangle is compared only when the lane is shown; the empty ones merely fill
        // the table.
        R gainLane, deltaLane, stack;
    };
    // Lanes pile up from the body's foot at 672. With both, delta runs from 612 to 672, gain from
    // 532 to 612, and the stack keeps 578 - 140 = 438. Gain alone sits on the foot itself, from
    // 592.
    Case const cases[] = {
        {true, true, {8, 532, 668, 80}, {8, 612, 668, 60}, {8, 94, 668, 438}},
        {true, false, {8, 592, 668, 80}, {}, {8, 94, 668, 498}},
        {false, true, {}, {8, 612, 668, 60}, {8, 94, 668, 518}},
        {false, false, {}, {}, {8, 94, 668, 578}},
    };
    // No real height is -1, so the first case fails if laneHeights is not called.
    int askedFree = -1, askedNeed = -1;
    for (auto const& c : cases)
    {
        auto in = screen();
        in.gainInLane = c.gain;
        in.deltaInLane = c.delta;
        in.blocksNeed = 321;
        in.laneHeights = [&](int free, int need) {
            askedFree = free;
            askedNeed = need;
            return std::pair<int, int>{80, 60};
        };
        auto const p = desklayout::of(in);
        EXPECT_EQ(p.gainLaneShown, c.gain);
        EXPECT_EQ(p.deltaLaneShown, c.delta);
        if (c.gain)
            EXPECT_EQ(p.gainLane, c.gainLane);
        if (c.delta)
            EXPECT_EQ(p.deltaLane, c.deltaLane);
        EXPECT_EQ(p.stack, c.stack) << c.gain << c.delta;
        EXPECT_EQ(askedFree, 578) << "the height below the ruler";
        EXPECT_EQ(askedNeed, 321);
    }

    // Lanes taller than the room left get only what there is.
    auto in = screen();
    in.gainInLane = in.deltaInLane = true;
    in.laneHeights = [](int, int) { return std::pair<int, int>{500, 500}; };
    auto const p = desklayout::of(in);
    // Delta is served first: its 500 px reach from 672 up to 172. Gain gets the 78 px left below
    // the ruler's foot at 94, and the stack gets none.
    EXPECT_EQ(p.deltaLane, (R{8, 172, 668, 500}));
    EXPECT_EQ(p.gainLane, (R{8, 94, 668, 78}));
    EXPECT_EQ(p.stack.getHeight(), 0);
}

TEST(DeskLayout, WantedHeightCountsChromeLanesAndShownBlocks)
{
    Desk desk;
    desk.add("spotify", "Spotify", 0);
    desk.add("cd", "CD", 0).hidden = true;
    // The original counts as a block too, so it and Spotify make 2; the hidden CD is left out.
    EXPECT_EQ(desklayout::shownBlocks(desk), 2);
    int const block = desklayout::blockHeight(desk, BlockColumn::Tier::sharedLineBar);
    EXPECT_GT(block, 6);
    EXPECT_GE(desklayout::blockHeight(desk, BlockColumn::Tier::everyRow), block) << "the largest tier is the tallest";

    // The 74 equals the 6 px gap, 40 px ruler and 28 px legend of the split test. The toolbar's
    // 48, the lanes' 30 and two blocks come on top; the first argument, 100, wins only when it is
    // larger, as 5000 does below.
    EXPECT_EQ(desklayout::wantedHeight(100, true, false, 48, 30, desk), 74 + 48 + 30 + 2 * block);
    EXPECT_EQ(desklayout::wantedHeight(100, true, true, 48, 0, desk), 74 + 2 * block) << "toolbar taken";
    EXPECT_EQ(desklayout::wantedHeight(5000, true, false, 48, 0, desk), 5000);
    EXPECT_EQ(desklayout::wantedHeight(100, false, false, 48, 30, desk), 100) << "unbuilt";

    desk.originalHidden = true;
    EXPECT_EQ(desklayout::shownBlocks(desk), 1);
}

TEST(DeskLayout, TheStartAfterASwitchFollowsTheCueOrThePlayheadLessThePreRoll)
{
    struct Case
    {
        Desk::OnSwitch onSwitch;
        double cue;
        int preRoll;
        double playhead;
        // In seconds; -1 stands for no jump, so playback stays where it is.
        double start;
    };
    // The pre-roll is taken off the cue or the playhead and the result stops at 0: 12 - 3 = 9, but
    // 2 - 3 gives 0. Following with no pre-roll needs no jump, hence -1.
    Case const cases[] = {
        {Desk::OnSwitch::cue, 12.0, 3, 40.0, 9.0},   {Desk::OnSwitch::cue, 2.0, 3, 40.0, 0.0},
        {Desk::OnSwitch::cue, 12.0, 0, 40.0, 12.0},  {Desk::OnSwitch::follow, 12.0, 0, 40.0, -1.0},
        {Desk::OnSwitch::follow, 12.0, 5, 3.0, 0.0}, {Desk::OnSwitch::follow, 12.0, 5, 40.0, 35.0},
    };
    for (auto const& c : cases)
    {
        Desk desk;
        desk.setOnSwitch(c.onSwitch);
        desk.setCue(c.cue, false);
        desk.setPreRoll(c.preRoll);
        EXPECT_DOUBLE_EQ(desklayout::startOf(desk, c.playhead), c.start) << c.cue << " " << c.preRoll;
    }
}

TEST(DeskLayout, ZoomKeepsThePlayheadInPlaceOrTheMiddle)
{
    struct Case
    {
        double from, to, factor, playhead, length;
        double newFrom, newTo;
    };
    // First case: the playhead is at 80 / 100 = 0.8 and the span halves to 0.5, so it starts at
    // 0.8 - 0.8 × 0.5 = 0.4. In the last case the span doubles to 0.4 with the playhead at its
    // right end, giving 0.0 to 0.4; zooming about the middle would give 0.1 to 0.5.
    Case const cases[] = {
        {0.0, 1.0, 2.0, 80.0, 100.0, 0.4, 0.9},   // the playhead stays at 0.8 of the view
        {0.0, 1.0, 2.0, 0.0, 0.0, 0.25, 0.75},    // no track: about the middle
        {0.0, 0.5, 2.0, 80.0, 100.0, 0.125, 0.375}, // playhead out of view: the middle
        {0.2, 0.4, 0.0, 30.0, 100.0, 0.0, 1.0},   // 0 shows the whole track
        {0.2, 0.4, -1.0, 30.0, 100.0, 0.0, 1.0},
        {0.2, 0.4, 0.5, 40.0, 100.0, 0.0, 0.4},   // playhead on the span's end counts as in view
    };
    for (auto const& c : cases)
    {
        Desk desk;
        desk.setSpan(c.from, c.to);
        desklayout::zoom(desk, c.factor, c.playhead, c.length);
        EXPECT_NEAR(desk.spanFrom, c.newFrom, 1e-9) << c.from << ".." << c.to << " ×" << c.factor;
        EXPECT_NEAR(desk.spanTo, c.newTo, 1e-9) << c.from << ".." << c.to << " ×" << c.factor;
    }
}
