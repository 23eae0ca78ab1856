/*
 * Drives a whole DeskScreen inside window content and checks its layout, keys, mouse presses,
 * confirmation cards, project handling and painted pixels. The Screen fixture builds the content,
 * loads a track into the shared model and collects in heard what the screen tells the player;
 * ScreenCards adds real project folders on disk and a substitute Trash. Tests act through the
 * screen's hooks, through keyTaken or through real presses on a shown window, then look at the
 * child components. File work and window messages finish later than the call that starts them, so
 * many checks first pump the message loop until a condition holds. Several tables run their cases
 * on one screen, where a case starts from the state the one before it left.
 */
#include "vantrel/app/desk/DeskScreen.h"

#include "measure/files/MasterFiles.h"
#include "measure/picture/Theme.h"
#include "meter/app/Player.h"
#include "meter/app/tests/FakeDevices.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/desk/DeskCards.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/ScreenFixtures.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using screen_test::ScreenParts;
using R = juce::Rectangle<int>;

// Initialising this variable is what registers the environment, before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// Base fixture for the desk tests. The content owns the screen, and screen is a plain pointer into
// it that is null until make has run, so tests call make or withTrack before they touch it.
struct Screen : ScreenParts
{
    testing::TempFolder folder;

    juce::File song() const { return juce::File((folder / "Song.wav").string()); }

    /** The content made, the screen 1000 x 700 with a track of 10 s at -14 LUFS. */
    void withTrack()
    {
        make();
        place(1000, 700);
        loadTrack(song(), 10.0, -14.0);
        // Forgets what loading the track has sent to the player, so a test that counts entries in
        // heard sees its own actions alone.
        heard.clear();
    }
};

TEST_F(Screen, BuildsOnceInsideTheWindowContentAndNotBefore)
{
    // A screen under a plain component, not under the window content: it must stay unbuilt, with
    // no toolbar to hand out, and still lay out its start views.
    meter::TrackModel alone(model.catalogue());
    DeskScreen loose(alone);
    juce::Component plain;
    plain.addAndMakeVisible(loose);
    loose.setBounds(0, 0, 1000, 700);
    EXPECT_EQ(loose.toolbar, nullptr);
    EXPECT_EQ(loose.takeToolbar(), nullptr);
    // 24 px are kept free on each side: 1000 - 48 = 952 wide and 700 - 48 = 652 high.
    EXPECT_EQ(loose.dropZone.getBounds(), R(24, 24, 952, 652));
    EXPECT_TRUE(loose.dropZone.isVisible());
    EXPECT_TRUE(loose.recent.isVisible()) << "no track: the desk opens on the recent projects";
    EXPECT_EQ(loose.recent.getBounds(), R(0, 0, 1000, 700));
    // An unbuilt screen has no blocks to measure, so the height offered comes back unchanged.
    EXPECT_EQ(loose.wantedHeight(300), 300);

    make();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->toolbar, nullptr);
    EXPECT_TRUE(screen->fitOffered);
    auto* const toolbar = screen->toolbar.get();
    // JUCE calls this at each change of parent, so a second call must find the parts already made.
    // Building again would replace the toolbar and leave pointers to the old one dangling.
    screen->parentHierarchyChanged();
    EXPECT_EQ(screen->toolbar.get(), toolbar) << "built once";

    std::vector<juce::Component*> const shown{screen->toolbar.get(), screen->ruler.get(), screen->stack.get(),
                                              screen->drawer.get(), screen->legend.get(), screen->gainLane.get(),
                                              screen->deltaLane.get()};
    for (auto* c : shown)
        EXPECT_EQ(c->getParentComponent(), screen);
    // The panels are made together with the rest but start hidden; the pills or the screen's own
    // calls open them later.
    for (juce::Component* c : std::initializer_list<juce::Component*>{screen->setup.get(), screen->picker.get(),
                                                                      screen->mastersPanel.get(),
                                                                      screen->notesPanel.get()})
    {
        EXPECT_EQ(c->getParentComponent(), screen);
        EXPECT_FALSE(c->isVisible());
    }
    // The start views lie over everything else.
    EXPECT_EQ(screen->getIndexOfChildComponent(&screen->recent), screen->getNumChildComponents() - 1);
    // Later children are painted in front in JUCE, so the last index is the recent list and the
    // one before it the drop zone.
    EXPECT_EQ(screen->getIndexOfChildComponent(&screen->dropZone), screen->getNumChildComponents() - 2);
    EXPECT_EQ(screen->drawer->menuLook, &screen->menuLook) << "the drawer's menus take the desk's look";
    EXPECT_NE(&screen->drawer->getLookAndFeel(), &screen->menuLook) << "the drawer itself keeps the window's look";
    // The ruler asks for the block width through this function. It is tested for being set first,
    // because calling an empty std::function throws.
    ASSERT_TRUE(screen->ruler->blockWidth);
    EXPECT_EQ(screen->ruler->blockWidth(), screen->stack->blockWidth());
}

TEST_F(Screen, OnTheFirstStartTheEmptyRecentCardStandsApartFromTheDropZoneInvitation)
{
    make();
    model.clear();
    struct Size
    {
        int width, height;
    };
    // The last two sizes differ in both directions from the 1000 x 700 used elsewhere: the card
    // has to find room beside the invitation in a large window and in a small one.
    for (auto const size : {Size{1000, 700}, Size{800, 500}, Size{1400, 900}, Size{640, 420}})
    {
        SCOPED_TRACE(juce::String(size.width) + " x " + juce::String(size.height));
        place(size.width, size.height);
        // Leaving the project and then showing all of them brings the screen to its start view
        // again for each size, whatever the previous pass left.
        screen->leaveProject();
        screen->showAllProjects();
        ASSERT_TRUE(screen->recent.isVisible());
        // A first start: no project yet (tests before this one in the program may have left some).
        screen->recent.rows.clear();
        // Clearing the rows does not move anything by itself. The layout is run again so that the
        // card takes the size and place it has without rows.
        screen->recent.resized();
        ASSERT_TRUE(screen->dropZone.isVisible());
        auto const invitation = meter::DropZone::invitation(screen->dropZone.getBounds());
        ASSERT_FALSE(invitation.isEmpty());
        auto const card = screen->recent.card();
        EXPECT_FALSE(card.intersects(invitation)) << card.toString() << " over " << invitation.toString();
        EXPECT_TRUE(screen->recent.getLocalBounds().contains(card));
        // The open pill moved with the card.
        EXPECT_TRUE(card.contains(screen->recent.openPill.getBounds()));
    }

    // A zone too low for the card beside its invitation: the card centres as before.
    RecentPanel panel;
    panel.setSize(1000, 200);
    panel.show({});
    panel.rows.clear();
    // The zone to keep clear is 180 px high and the card 76, which leaves too little room beside
    // the invitation. The card is therefore centred in the panel: x = (1000 - 760) / 2 = 120 and y
    // = (200 - 76) / 2 = 62.
    panel.keepClear({0, 10, 1000, 180});
    EXPECT_EQ(panel.card(), R(120, 62, 760, 76));
}

/** One layout case on a 1000 px wide screen with the toolbar in it. */
struct LayoutCase
{
    char const* name;
    int height;
    bool drawerOpen;
    bool track;
    R toolbar, legend, drawer, ruler, stack, dropZone;
    // The panels' top edge, 2 px above the toolbar's lower edge: 46 under a toolbar of 48 px, 28
    // under one squeezed to 30 px.
    int panelTop;
    int setupHeight; ///< -1: the panel's own preferred height
    bool blocksShown;
};

THREADED_TEST_F(Screen, LaysTheDeskOutFromTheToolbarDownToTheLegend)
{
    make();
    ASSERT_EQ(screen->toolbar->heightFor(1000), 48) << "the cases below assume a one-row toolbar at 1000 px";
    // At 700 px the legend takes the last 28, so it starts at 672, and the body runs from 48 + 6 =
    // 54 for 618 px. The drawer is 320 px wide when open and 22 when closed. The ruler starts at 8
    // and ends 4 px before the drawer: 680 - 4 - 8 = 668. Below its 40 px the stack starts at 94.
    // With a height of 30 the toolbar uses everything, so the other parts shrink to 0 instead of
    // going negative.
    LayoutCase const cases[] = {
        {"drawer open", 700, true, true, {0, 0, 1000, 48}, {0, 672, 1000, 28}, {680, 54, 320, 618}, {8, 54, 668, 40},
         {8, 94, 668, 578}, {16, 110, 644, 546}, 46, -1, true},
        {"drawer closed", 700, false, true, {0, 0, 1000, 48}, {0, 672, 1000, 28}, {978, 54, 22, 618},
         {8, 54, 966, 40}, {8, 94, 966, 578}, {16, 110, 942, 546}, 46, -1, true},
        {"no track", 700, true, false, {0, 0, 1000, 48}, {0, 672, 1000, 28}, {680, 54, 320, 618}, {8, 54, 668, 40},
         {8, 94, 668, 578}, {16, 110, 644, 546}, 46, -1, false},
        {"30 px high", 30, true, true, {0, 0, 1000, 30}, {0, 30, 1000, 0}, {680, 30, 320, 0}, {8, 30, 668, 0},
         {8, 30, 668, 0}, {16, 46, 644, 0}, 28, 0, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Track and drawer are set before the screen is placed, so the layout that is checked
        // belongs to this case. The last case needs the track loaded again, because the one before
        // it cleared the model.
        if (c.track)
            loadTrack(song(), 10.0, -14.0);
        else
            model.clear();
        screen->desk.setDrawer(c.drawerOpen);
        place(1000, c.height);
        EXPECT_EQ(screen->toolbar->getBounds(), c.toolbar);
        EXPECT_EQ(screen->legend->getBounds(), c.legend);
        EXPECT_EQ(screen->drawer->getBounds(), c.drawer);
        EXPECT_EQ(screen->ruler->getBounds(), c.ruler);
        EXPECT_EQ(screen->stack->getBounds(), c.stack);
        EXPECT_EQ(screen->dropZone.getBounds(), c.dropZone);
        EXPECT_EQ(screen->setup->getBounds().getPosition(), juce::Point<int>(568, c.panelTop));
        // The panel takes its preferred height but leaves 10 px free at the screen's foot: at most
        // 700 - 46 - 10 = 644.
        int const setupHeight = c.setupHeight < 0 ? std::min(screen->setup->preferredHeight(), 700 - 46 - 10)
                                                  : c.setupHeight;
        EXPECT_EQ(screen->setup->getHeight(), setupHeight);
        // Without a track the stack and the ruler are hidden, yet their bounds are still laid out,
        // so the same numbers hold in the case named "no track".
        EXPECT_EQ(screen->stack->isVisible(), c.blocksShown);
        EXPECT_EQ(screen->ruler->isVisible(), c.blocksShown);
        EXPECT_EQ(screen->dropZone.isVisible(), !c.track);
        EXPECT_FALSE(screen->gainLane->isVisible());
        EXPECT_FALSE(screen->deltaLane->isVisible());
    }

    // The picker right-aligned under the master pill; the masters panel at the blocks pill.
    place(1000, 700);
    auto const& pill = screen->toolbar->masterPill;
    auto const size = screen->picker->preferredSize();
    // The picker's right edge meets the pill's, unless that would push its left edge past the 8 px
    // margin; then it starts at 8.
    EXPECT_EQ(screen->picker->getBounds(),
              R(std::max(pill.getRight() - size.x, 8), 46, size.x, std::min(size.y, 700 - 46 - 10)));
    EXPECT_EQ(screen->mastersPanel->getBounds().getPosition(), juce::Point<int>(screen->toolbar->blocksPill.getX(), 46));

    // The gain pane in a lane: it shows at the body's foot, the blocks above it.
    screen->desk.setPlace(Desk::Pane::gainReduction, Desk::Place::lane);
    EXPECT_TRUE(screen->gainLane->isVisible());
    EXPECT_FALSE(screen->deltaLane->isVisible());
    // The lane ends where the legend begins, at 700 - 28 = 672, and the stack gives up the height
    // the lane takes.
    EXPECT_EQ(screen->gainLane->getBottom(), 672);
    EXPECT_EQ(screen->stack->getBottom(), screen->gainLane->getY());
    // 48 is the toolbar, and 74 is the 6 px gap, the 40 px ruler and the 28 px legend. With one
    // block these make the height wanted without a lane, so the open lane has to push the result
    // above their sum.
    EXPECT_GT(screen->wantedHeight(0), 74 + 48 + screen->blockHeight(BlockColumn::Tier::sharedLineBar));
}

THREADED_TEST_F(Screen, ThePanelsFollowTheirPillsWhenTheWidthJumps)
{
    withTrack();
    screen->showPicker(false);
    screen->showMasters();
    auto const& bar = *screen->toolbar;
    // One resize each, as a window maximised, put back or shrunk below the one-row toolbar.
    for (int const width : {1400, 1000, 700, 1200})
    {
        SCOPED_TRACE(width);
        place(width, 700);
        ASSERT_EQ(bar.getWidth(), width);
        // Pill bounds are relative to the toolbar. They are brought into the screen's coordinates,
        // in which the panels are placed.
        int const pillRight = screen->getLocalArea(&bar.masterPill, bar.masterPill.getLocalBounds()).getRight();
        int const blocksLeft = screen->getLocalArea(&bar.blocksPill, bar.blocksPill.getLocalBounds()).getX();
        EXPECT_EQ(screen->picker->getX(), std::max(pillRight - screen->picker->preferredSize().x, 8));
        EXPECT_EQ(screen->mastersPanel->getX(), blocksLeft);
        // Measured from the toolbar's actual height and not from 48, as a narrow screen may need
        // more than one row.
        EXPECT_EQ(screen->picker->getY(), bar.getBottom() - 2);
    }
}

THREADED_TEST_F(Screen, TheToolbarTakenIntoTheHeaderLeavesThePanelsAtFour)
{
    // With true the window content takes the toolbar out of the screen. The screen goes on owning
    // it, as screen->toolbar still reaches it, but its parent is now the content.
    make(true);
    ASSERT_TRUE(screen->toolbarTaken);
    EXPECT_EQ(screen->toolbar->getParentComponent(), content.get());
    EXPECT_EQ(screen->toolbar->layout, DeskToolbar::Layout::oneRow);
    place(1000, 700);
    // No toolbar height is left above the body: the panels start at 4, and the ruler at the 6 px
    // gap alone.
    EXPECT_EQ(screen->setup->getY(), 4);
    EXPECT_EQ(screen->ruler->getY(), 6);
    EXPECT_EQ(screen->legend->getBounds(), R(0, 672, 1000, 28));
    loadTrack(song(), 10.0, -14.0);
    // The 48 px of the toolbar drop out of the sum, which leaves gap, ruler and legend, 6 + 40 +
    // 28 = 74, and one block height for each block shown.
    EXPECT_EQ(screen->wantedHeight(0), 74 + screen->blockHeight(BlockColumn::Tier::sharedLineBar) * screen->shownBlocks());
}

/** A switch of the master heard, after the view was set up. */
struct SwitchCase
{
    char const* name;
    std::function<void(Desk&, meter::TrackModel&)> set;
    // Where playback should start, in seconds; -1 means that the player keeps its position.
    double start;
};

THREADED_TEST_F(Screen, TellsThePlayerWhatToPlayAndFromWhere)
{
    withTrack();
    EXPECT_TRUE(heard.empty()) << "the original as opened is already heard: nothing to tell";
    auto& desk = screen->desk;
    int const first = doneMaster("spotify", -8.0);
    int const second = doneMaster("appleMusic", -8.0);
    int const third = doneMaster("tidal", -8.0);
    // The start is the cue or the playhead less the pre-roll, held at 0: 12 - 3 = 9, while 2 - 3
    // and 3 - 5 both give 0. Following without a pre-roll leaves the position alone and gives -1.
    SwitchCase const cases[] = {
        {"cue 12 s, pre-roll 3", [](Desk& d, meter::TrackModel&) { d.setOnSwitch(Desk::OnSwitch::cue); d.setCue(12, false); d.setPreRoll(3); }, 9.0},
        {"cue 2 s, pre-roll 3", [](Desk& d, meter::TrackModel&) { d.setOnSwitch(Desk::OnSwitch::cue); d.setCue(2, false); d.setPreRoll(3); }, 0.0},
        {"follow, no pre-roll", [](Desk& d, meter::TrackModel&) { d.setOnSwitch(Desk::OnSwitch::follow); d.setPreRoll(0); }, -1.0},
        {"follow, pre-roll 5 at 3 s", [](Desk& d, meter::TrackModel& t) { d.setOnSwitch(Desk::OnSwitch::follow); d.setPreRoll(5); t.setPlayhead(3); }, 0.0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Goes back to the second master before each case and only then empties heard. Otherwise
        // the third would still be active from the case before, and choosing it again would send
        // nothing.
        desk.setActive(second);
        c.set(desk, model);
        heard.clear();
        desk.setActive(third);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].file, desk.find(third)->file);
        // Matching turns the louder master down to the original: -14 - (-8) = -6 dB.
        EXPECT_DOUBLE_EQ(heard[0].gain, -6.0) << "matched: -14 heard against -8";
        EXPECT_DOUBLE_EQ(heard[0].start, c.start);
    }

    heard.clear();
    desk.moved(third);
    EXPECT_TRUE(heard.empty()) << "the same file at the same gain: nothing sent";
    desk.setListening(Listening::asIs);
    ASSERT_EQ(heard.size(), 1u);
    // Heard as it is, the master needs no correction. The last case left a pre-roll of 5 s in
    // force, which would give a start of 0 here; the -1 shows that it applies to a switch of
    // master and not to a change of gain.
    EXPECT_DOUBLE_EQ(heard[0].gain, 0.0);
    EXPECT_DOUBLE_EQ(heard[0].start, -1.0) << "a new listening keeps the position";

    heard.clear();
    desk.find(first)->state = 1;
    // The master is changed behind the desk's back, with its measurement removed, so there is
    // nothing to work out a matched gain from.
    desk.find(first)->measured.reset();
    desk.setActive(first);
    EXPECT_TRUE(heard.empty()) << "a master not done gives no gain";
    desk.setActive(0);
    // The player was last told of the third master, as choosing the unfinished one sent nothing.
    // Going back to the original is therefore a change and is sent once.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].file, song());
}

/** One key and what it should do. */
struct KeyCase
{
    char const* name;
    std::function<void(Screen&)> before;
    juce::KeyPress key;
    bool taken;
    std::function<void(Screen&)> check;
};

THREADED_TEST_F(Screen, TakesTheDesksKeysBeforeTheShell)
{
    withTrack();
    std::vector<double> seeks;
    int stops = 0;
    // Both hooks refer to locals of this test, which is why they are taken off again once the
    // table is done.
    screen->onSeek = [&](double s) { seeks.push_back(s); };
    screen->onStop = [&] { ++stops; };
    int const hidden = doneMaster("spotify", -8.0);
    doneMaster("tidal", -8.0);
    int const three = doneMaster("deezer", -8.0);
    // The flag is set directly on the master, so reshaped has to tell the desk's listeners. Master
    // 3 keeps its number while hidden, and its key must do nothing without falling through to the
    // shell.
    screen->desk.find(three)->hidden = true;
    screen->desk.reshaped();
    juce::ignoreUnused(hidden);

    auto const shift = juce::ModifierKeys::shiftModifier;
    auto spanIs = [](double from, double to) {
        return [from, to](Screen& s) {
            EXPECT_NEAR(s.screen->desk.spanFrom, from, 1e-9);
            EXPECT_NEAR(s.screen->desk.spanTo, to, 1e-9);
        };
    };
    // Opens the span to the whole track, so at 8 s of 10 the playhead stands at 0.8 of it.
    auto atPlayhead = [](double seconds) {
        return [seconds](Screen& s) {
            s.screen->desk.setSpan(0, 1);
            s.model.setPlayhead(seconds);
        };
    };
    // Zooming in halves the span and keeps the playhead where it is on the screen: 0.8 of the way
    // along a width of 0.5 gives 0.8 - 0.4 = 0.4 to 0.9. In the zoom-out cases the playhead at 0.8
    // lies outside 0.4 to 0.6, so the middle holds still and the width doubles to 0.3 to 0.7. The
    // arrows move 1 s, or 5 s with Shift, and 3.5 - 5 stops at 0.
    KeyCase const cases[] = {
        {"+ about the playhead", atPlayhead(8), juce::KeyPress('+', {}, '+'), true, spanIs(0.4, 0.9)},
        {"= like +", atPlayhead(8), juce::KeyPress('=', {}, '='), true, spanIs(0.4, 0.9)},
        {"_ out about the middle",
         [](Screen& s) { s.screen->desk.setSpan(0.4, 0.6); s.model.setPlayhead(8); }, juce::KeyPress('_', {}, '_'), true,
         spanIs(0.3, 0.7)},
        {"- like _", [](Screen& s) { s.screen->desk.setSpan(0.4, 0.6); s.model.setPlayhead(8); },
         juce::KeyPress('-', {}, '-'), true, spanIs(0.3, 0.7)},
        {"2 picks master 2", nullptr, juce::KeyPress('2', {}, '2'), true,
         [](Screen& s) { EXPECT_EQ(s.screen->desk.active, 2); }},
        {"3 hidden: taken, inert", nullptr, juce::KeyPress('3', {}, '3'), true,
         [](Screen& s) { EXPECT_EQ(s.screen->desk.active, 2); }},
        {"0 the original", nullptr, juce::KeyPress('0', {}, '0'), true,
         [](Screen& s) { EXPECT_EQ(s.screen->desk.active, 0); }},
        {"Shift+left at 3.5 s", [](Screen& s) { s.model.setPlayhead(3.5); },
         juce::KeyPress(juce::KeyPress::leftKey, shift, 0), true, [&](Screen&) { EXPECT_EQ(seeks.back(), 0.0); }},
        {"right at 3.5 s", [](Screen& s) { s.model.setPlayhead(3.5); }, juce::KeyPress(juce::KeyPress::rightKey), true,
         [&](Screen&) { EXPECT_EQ(seeks.back(), 4.5); }},
        {"Shift+right at 3.5 s", [](Screen& s) { s.model.setPlayhead(3.5); },
         juce::KeyPress(juce::KeyPress::rightKey, shift, 0), true, [&](Screen&) { EXPECT_EQ(seeks.back(), 8.5); }},
        {"Esc closes the setup panel", [](Screen& s) { s.screen->toolbar->onSetup(); },
         juce::KeyPress(juce::KeyPress::escapeKey), true,
         [&](Screen& s) {
             EXPECT_FALSE(s.screen->setup->isVisible());
             EXPECT_EQ(stops, 0);
         }},
        {"a second Esc stops", nullptr, juce::KeyPress(juce::KeyPress::escapeKey), true,
         [&](Screen&) { EXPECT_EQ(stops, 1); }},
        {"Esc with a card hides only the card",
         [](Screen& s) {
             s.screen->toolbar->onSetup();
             s.screen->tell("a", "b");
         },
         juce::KeyPress(juce::KeyPress::escapeKey), true,
         [&](Screen& s) {
             // Escape works from the front to the back: first the card, then an open panel, and a
             // stop when neither is there. One press goes one step, so the panel and the count of
             // stops stay as they were.
             EXPECT_FALSE(s.screen->dialog.isVisible());
             EXPECT_TRUE(s.screen->setup->isVisible());
             EXPECT_EQ(stops, 1);
         }},
        {"space is the shell's", nullptr, juce::KeyPress(juce::KeyPress::spaceKey, {}, ' '), false, nullptr},
        {"Home is the shell's", nullptr, juce::KeyPress(juce::KeyPress::homeKey), false, nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.before)
            c.before(*this);
        // A false result hands the key on, so it matters as much as the effect: a key wrongly
        // taken here would never reach the shell.
        EXPECT_EQ(screen->keyTaken(c.key), c.taken);
        if (c.check)
            c.check(*this);
    }

    // Without hooks a seek moves the playhead and a stop rewinds it.
    screen->onSeek = nullptr;
    screen->onStop = nullptr;
    model.setPlayhead(3.5);
    screen->keyTaken(juce::KeyPress(juce::KeyPress::rightKey));
    EXPECT_DOUBLE_EQ(model.playhead(), 4.5);
    // The case with the card left the setup panel open. It has to go first, or Escape would close
    // it instead of stopping.
    screen->setup->setVisible(false);
    screen->keyTaken(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_DOUBLE_EQ(model.playhead(), 0.0);
}

juce::Point<float> centreIn(juce::Component& of, juce::Component& in)
{
    // Takes the centre of one component in the coordinates of another. Presses are given in those
    // of the content, so that is what callers pass as the second argument.
    return in.getLocalArea(&of, of.getLocalBounds()).getCentre().toFloat();
}

THREADED_TEST_F(Screen, RealPressesCloseTheOpenPanel)
{
    withTrack();
    // Puts the content on the desktop, so presses run through JUCE's own mouse handling and reach
    // the component under the point, as well as listeners on its parents.
    gui::OnScreen shown(*content);
    gui::pump();
    auto& bar = *screen->toolbar;

    screen->toolbar->onSetup();
    ASSERT_TRUE(screen->setup->isVisible());
    // The master pill's left part opens the picker; its GO part would master.
    auto const pill = content->getLocalArea(&bar.masterPill, bar.masterPill.getLocalBounds());
    auto const go = content->getLocalArea(&bar.masterPill, bar.masterPill.goArea());
    // Halfway between the pill's left edge and the start of its GO part, so the press cannot land
    // on GO and start a master.
    juce::Point<float> const modes{static_cast<float>(pill.getX() + (go.getX() - pill.getX()) / 2),
                                   static_cast<float>(pill.getCentreY())};
    shown.press(modes);
    shown.release(modes);
    // One press has two effects, hiding one panel and opening another. The wait covers both, as
    // they need not arrive in the same message.
    EXPECT_TRUE(gui::pumpUntil([&] { return !screen->setup->isVisible() && screen->picker->isVisible(); }));
    EXPECT_FALSE(screen->setup->isVisible()) << "the press on the master pill hides the setup panel";
    EXPECT_TRUE(screen->picker->isVisible()) << "and the pill's click shows the picker";

    auto const elsewhere = centreIn(*screen->stack, *content);
    shown.press(elsewhere);
    shown.release(elsewhere);
    EXPECT_TRUE(gui::pumpUntil([&] { return !screen->picker->isVisible(); }));

    screen->showNotes(std::nullopt, true);
    ASSERT_TRUE(screen->notesPanel->writing);
    shown.press(elsewhere);
    shown.release(elsewhere);
    // Nothing is meant to change, so there is no condition to wait for; one round of messages
    // gives a wrongly closed panel the chance to show.
    gui::pump();
    EXPECT_TRUE(screen->notesPanel->isVisible()) << "a note being written stays";
    // A press outside leaves a note being written open, so the test closes the panel itself before
    // the next step.
    screen->notesPanel->close();

    screen->toolbar->onSetup();
    auto const inside = centreIn(*screen->setup, *content);
    shown.press(inside);
    shown.release(inside);
    gui::pump();
    EXPECT_TRUE(screen->setup->isVisible()) << "a press inside the panel keeps it";
    auto const ruler = centreIn(*screen->ruler, *content);
    shown.press(ruler);
    shown.release(ruler);
    EXPECT_TRUE(gui::pumpUntil([&] { return !screen->setup->isVisible(); }));
}

THREADED_TEST_F(Screen, PlayWithoutASoundOutputSaysSoAndStaysPaused)
{
    withTrack();
    gui::OnScreen shown(*content);
    gui::pump();
    juce::File const tone((folder / "Tone.wav").string());
    // One second of sound: 48000 samples on each of two channels at 48 kHz. An empty string from
    // write means success.
    ASSERT_EQ(files::write(tone, files::Channels(2, std::vector<float>(48000, 0.25f)), 48000.0, {files::Format::wav, 24}), "");
    juce::KeyPress const space(juce::KeyPress::spaceKey);

    struct Case
    {
        char const* name;
        bool output;
    };
    for (auto const c : {Case{"no output", false}, Case{"an output", true}})
    {
        SCOPED_TRACE(c.name);
        // Shared with the device type that the player creates below, so the fake system lives as
        // long as either of them needs it.
        auto const system = std::make_shared<orvello::testing::FakeSystem>();
        if (c.output)
        {
            system->outputs = {{"Out A"}};
            system->systemDefault = "Out A";
        }
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // Named after the case, so a device remembered by one player is not read by the next. It
        // is declared before the player it is handed to and therefore outlives it.
        juce::PropertiesFile settings(juce::File((folder / (std::string(c.name) + ".settings")).string()), options);
        meter::Player player(settings, [system](juce::OwnedArray<juce::AudioIODeviceType>& list) {
            list.add(new orvello::testing::FakeDeviceType(system));
        });
        ASSERT_EQ(player.hasOutput(), c.output);
        ASSERT_EQ(player.open(tone), "");
        int asked = 0;
        screen->onPlayPause = [&] {
            ++asked;
            player.playPause();
            // Shows what the transport really does, not what was asked for: without a running
            // transport the pill keeps its play glyph.
            screen->showPlaying(player.active().transport().isPlaying());
        };
        screen->hasOutput = [&] { return player.hasOutput(); };

        auto const play = centreIn(screen->toolbar->playPill, *content);
        shown.press(play);
        shown.release(play);
        // Waits for either outcome. A wrong one then ends the wait as well and fails at the checks
        // below, with the case named.
        EXPECT_TRUE(gui::pumpUntil([&] { return asked > 0 || screen->dialog.isVisible(); }));
        EXPECT_EQ(player.active().transport().isPlaying(), c.output);
        EXPECT_EQ(screen->toolbar->playPill.glyph, c.output ? meter::Pill::pause : meter::Pill::play);
        EXPECT_EQ(asked, c.output ? 1 : 0) << "without an output the player is not asked to play";
        ASSERT_EQ(screen->dialog.isVisible(), !c.output);
        if (!c.output)
        {
            EXPECT_EQ(screen->dialog.shown().kind, meter::ConfirmDialog::Kind::notice);
            EXPECT_EQ(screen->dialog.shown().title, "No audio output");
            EXPECT_EQ(screen->dialog.shown().text, deskcards::noOutput().text);
            // The card is put away first, so its return shows that Space raised it anew.
            screen->dialog.putAway();
            EXPECT_TRUE(screen->keyTaken(space)) << "Space tells the same";
            EXPECT_TRUE(screen->dialog.isVisible());
            screen->dialog.putAway();
        }
        else
        {
            EXPECT_FALSE(screen->keyTaken(space)) << "with an output Space stays the shell's";
            // The screen leaves Space alone here, so the hook is called in the shell's place; the
            // second call pauses the player started by the press.
            screen->onPlayPause();
            EXPECT_FALSE(player.active().transport().isPlaying());
        }
        // Both hooks refer to the player and the counter of this pass, which end with it. They are
        // emptied before those references go stale.
        screen->onPlayPause = {};
        screen->hasOutput = {};
    }
}

TEST_F(Screen, ReadsItsSettingsWithoutWritingThemBack)
{
    make();
    testing::TempFolder files;
    juce::PropertiesFile::Options options;
    juce::PropertiesFile file(juce::File((files / "desk.settings").string()), options);
    file.setValue("ownLufs", -13.25);
    file.setValue("ownDbtp", -2.5);
    file.setValue("scroll", "pages");
    file.setValue("recentSort", "masters reversed");
    file.saveIfNeeded();
    // The desk takes the snapped values, -13.5 and -3.0, while the file still holds -13.25 and
    // -2.5. Setting the desk notifies its listeners, and that must not be taken for a change to
    // save.
    screen->useSettings(file);
    EXPECT_DOUBLE_EQ(screen->desk.own.lufs, -13.5);
    EXPECT_DOUBLE_EQ(screen->desk.own.dbtp, -3.0);
    EXPECT_EQ(screen->desk.scroll, Desk::Scroll::pages);
    EXPECT_EQ(screen->recent.sort, (RecentSort{RecentSort::Column::masters, true}));
    EXPECT_DOUBLE_EQ(file.getDoubleValue("ownLufs"), -13.25) << "reading writes nothing back";

    // The first change made after reading saves the whole set: the scroll word and also the own
    // numbers, now in their snapped form.
    screen->desk.setScroll(Desk::Scroll::smooth);
    EXPECT_EQ(file.getValue("scroll"), "smooth");
    EXPECT_DOUBLE_EQ(file.getDoubleValue("ownLufs"), -13.5);
    EXPECT_DOUBLE_EQ(file.getDoubleValue("ownDbtp"), -3.0);
}

TEST_F(Screen, TheTakenToolbarStillClosesPanelsAndMeasuringHidesTheRecentList)
{
    make(true);
    place(1000, 700);
    gui::OnScreen shown(*content);
    gui::pump();
    auto& bar = *screen->toolbar;
    ASSERT_EQ(bar.getParentComponent(), content.get());

    screen->toolbar->onSetup();
    ASSERT_TRUE(screen->setup->isVisible());
    ASSERT_FALSE(bar.dividers.empty());
    // Aims at a divider and not at a pill, so no pill's own click can account for the panel
    // closing. The toolbar is the content's child here, so its presses do not pass through the
    // screen.
    auto const divider = content->getLocalArea(&bar, bar.dividers.front()).getCentre().toFloat();
    shown.press(divider);
    shown.release(divider);
    EXPECT_TRUE(gui::pumpUntil([&] { return !screen->setup->isVisible(); }))
        << "a press in the header's toolbar closes the panel";

    ASSERT_TRUE(screen->recent.isVisible());
    model.setMeasuring("Song.wav");
    EXPECT_FALSE(screen->recent.isVisible()) << "a file being measured puts the recent list away";
    // showProjects toggles the list and showAllProjects opens it. Starting hidden, the calls must
    // give shown, still shown, hidden, which tells the two apart.
    screen->showProjects({});
    EXPECT_TRUE(screen->recent.isVisible());
    screen->showAllProjects();
    EXPECT_TRUE(screen->recent.isVisible()) << "showing all leaves an open list open";
    screen->showProjects({});
    EXPECT_FALSE(screen->recent.isVisible()) << "the name menu toggles the list";
}

/** The screen over a real project of a generated source. */
struct ScreenCards : Screen
{
    // Folders the screen asked to trash, in order, the refused ones included.
    std::vector<juce::File> trashed;
    bool trashWorks = true;
    int closes = 0;
    testing::TempFolder bin;

    /** The content made and a measured source opened, its project folder written. */
    void openSource(juce::File const& source)
    {
        // Builds the content at the first call and reuses it later, so one test can open several
        // sources on one screen.
        if (!screen)
        {
            make();
            place(1000, 700);
        }
        screen->trashFolder = [this](juce::File const& f) {
            // Noted before the move is tried, so a refusal leaves a trace too. The hook answers 0
            // when the folder has gone and an errno value when it has not; with trashWorks false
            // the move is not even tried.
            trashed.push_back(f);
            return trashWorks && f.moveFileTo(juce::File((bin / f.getFileName().toStdString()).string())) ? 0 : EACCES;
        };
        screen->onClose = [this] {
            ++closes;
            // Clearing the model is how the screen learns that its track has gone, and with it the
            // project.
            model.clear();
        };
        loadTrack(source, 2.0, -20.0);
        ASSERT_TRUE(screen->hasProject());
        // The folder is written by file work that runs on after the track is loaded. Tests that
        // read or damage it need it to exist first.
        ASSERT_TRUE(testing::pumpUntil([&] { return ProjectFolder::isProject(screen->runner.folder()->folder); }));
    }

    /** Waits until a second press on an armed card acts. */
    static void waitOutTheDoubleClick()
    {
        auto const from = meter::ConfirmDialog::now();
        // The card ignores a second press that may belong to a double click. The extra 20 ms put
        // the wait clearly past that limit: with a limit of 500 ms it ends after more than 520.
        auto const wait = static_cast<juce::uint32>(juce::MouseEvent::getDoubleClickTimeout()) + 20;
        ASSERT_TRUE(testing::pumpUntil([&] { return meter::ConfirmDialog::now() - from > wait; }));
    }
};

THREADED_TEST_F(ScreenCards, DeleteAsksTwiceThenStopsClosesWaitsAndTrashes)
{
    struct Case
    {
        char const* name;
        bool trashWorks;
        bool noticeAfter;
    };
    for (auto const& c : {Case{"the Trash takes it", true, false}, Case{"the Trash refuses", false, true}})
    {
        SCOPED_TRACE(c.name);
        // The fixture's record outlasts a pass, so it is emptied before the next case counts in
        // it.
        trashed.clear();
        closes = 0;
        trashWorks = c.trashWorks;
        openSource(testing::makeSource(folder / (std::string(c.name) + ".wav"), 2));
        // Copied now, because the runner has no folder to ask once the project is closed.
        juce::File const project = screen->runner.folder()->folder;
        screen->toolbar->onSetup();

        screen->askDeleteProject();
        EXPECT_FALSE(screen->setup->isVisible());
        ASSERT_TRUE(screen->dialog.isVisible());
        auto const& asked = screen->dialog.shown();
        EXPECT_EQ(asked.kind, meter::ConfirmDialog::Kind::danger);
        EXPECT_EQ(asked.actText, "Delete project");
        EXPECT_EQ(asked.otherText, "Really delete? This can't be undone");
        EXPECT_TRUE(asked.text.contains(juce::String(c.name) + ".wav"));

        screen->dialog.act();
        EXPECT_TRUE(screen->dialog.isArmed());
        EXPECT_TRUE(trashed.empty()) << "the first press only arms";
        EXPECT_TRUE(screen->hasProject());
        waitOutTheDoubleClick();
        // Only this second press, made after the wait, carries the deletion out.
        screen->dialog.act();

        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(model.track().has_value());
        EXPECT_FALSE(screen->hasProject());
        // One attempt in both cases. A refusal is neither tried again nor does it reopen the
        // project; it leaves a notice with the reason.
        ASSERT_EQ(trashed.size(), 1u);
        EXPECT_EQ(trashed[0], project);
        EXPECT_EQ(screen->dialog.isVisible(), c.noticeAfter);
        if (c.noticeAfter)
            EXPECT_EQ(screen->dialog.shown().text, deskcards::notDeletedTrash(project.getFullPathName(), EACCES).text);
        // The recent list was read again after the folder went.
        bool listed = false;
        for (auto const& row : screen->recent.rows)
            listed = listed || row.folder == project;
        // A folder that the Trash refused is still on disk and has to be listed, while one it took
        // must be gone from the list.
        EXPECT_EQ(listed, !c.trashWorks);
        EXPECT_TRUE(screen->recent.isVisible());
        screen->dialog.putAway();
    }
}

THREADED_TEST_F(ScreenCards, AFolderHoldingItsSourceIsNeverDeleted)
{
    auto const home = ProjectFolder::root().getChildFile("mix 1a2b3c");
    ASSERT_TRUE(home.createDirectory());
    // With an empty project.db the folder passes for a project, so the source inside it is opened
    // with this very folder as its project. Trashing the folder would take the user's own file
    // along.
    ASSERT_TRUE(home.getChildFile("project.db").create());
    auto const inside = testing::makeSource(home.getChildFile("other.wav").getFullPathName().toStdString(), 2);
    openSource(inside);
    ASSERT_EQ(screen->runner.folder()->folder, home);

    screen->askDeleteProject();
    ASSERT_TRUE(screen->dialog.isVisible());
    EXPECT_EQ(screen->dialog.shown().kind, meter::ConfirmDialog::Kind::notice);
    EXPECT_EQ(screen->dialog.shown().text, deskcards::notDeletedInside("other.wav").text);
    screen->dialog.act();
    // Asked for directly, past the card: the deletion itself has to refuse as well, not just the
    // question before it.
    screen->deleteProject(home);
    EXPECT_TRUE(trashed.empty());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(screen->hasProject());
    EXPECT_TRUE(inside.existsAsFile());
}

THREADED_TEST_F(ScreenCards, ACardAnsweredAfterTheProjectChangedDoesNothing)
{
    struct Case
    {
        char const* name;
        bool changeProject;
        int heightAfter;
    };
    // The least block height serves as the marker. Clearing brings it back to 66, so 200
    // afterwards means that the answer had no effect.
    for (auto const& c : {Case{"same project", false, 66}, Case{"another project", true, 200}})
    {
        SCOPED_TRACE(c.name);
        openSource(testing::makeSource(folder / (std::string(c.name) + ".wav"), 2));
        screen->askClearProject();
        ASSERT_TRUE(screen->dialog.isVisible());
        EXPECT_EQ(screen->dialog.shown().title, deskcards::clearProject("x").title);
        // Another project is opened while the card is still up, so its answer would now hit a
        // project that the question was not about.
        if (c.changeProject)
            screen->runner.open(testing::makeSource(folder / "elsewhere.wav", 2));
        // Set after the card was raised and after any change of project, so neither of them can be
        // what resets it.
        screen->desk.setLeastHeight(200, true, false);
        screen->dialog.act();
        EXPECT_EQ(screen->desk.viewState.leastHeight, c.heightAfter);
    }
    model.clear();
    screen->askClearProject();
    EXPECT_FALSE(screen->dialog.isVisible()) << "no project: nothing to clear";
    screen->askDeleteProject();
    EXPECT_FALSE(screen->dialog.isVisible());
}

THREADED_TEST_F(ScreenCards, AProjectOpenedFromItsOwnMasterKeepsThatFileThroughDeleteAndClear)
{
    openSource(testing::makeSource(folder / "own master.wav", 2));
    Master& made = screen->desk.add("spotify", MasterRunner::nameOf("spotify"), 0);
    // The master is made to look as if its job were under way, so that the scripted result handed
    // to mastered is accepted and stored like that of a real run.
    made.state = code(MasterState::running);
    made.job = 5;
    int const n = made.number;
    screen->runner.mastered(n, testing::scriptedResult("spotify"));
    ASSERT_TRUE(testing::pumpUntil([&] { return screen->desk.find(n)->state == MasterState::done; }));
    juce::File const opened = screen->desk.find(n)->file;
    // The content is kept as well as the path, so a file deleted and written again would not pass
    // for one left alone.
    std::string const bytes = testing::readFile(opened.getFullPathName().toStdString());

    loadTrack(opened, 1.0, -20.0);
    ASSERT_EQ(screen->runner.source(), opened);
    // Opening the master's file leads back to the project it was made in, whose masters are
    // restored later. The null check comes first, because the master may not be on the desk yet.
    ASSERT_TRUE(testing::pumpUntil([&] { return screen->desk.find(n) != nullptr && screen->desk.find(n)->state == MasterState::done; }));
    gui::OnScreen shown(*content);
    gui::pump();

    // Delete on its block: a notice, nothing deleted.
    screen->runner.remove(n);
    ASSERT_TRUE(screen->dialog.isVisible());
    EXPECT_EQ(screen->dialog.shown().kind, meter::ConfirmDialog::Kind::notice);
    EXPECT_EQ(screen->dialog.shown().text, deskcards::masterKeptOpened(opened.getFileName()).text);
    EXPECT_NE(screen->desk.find(n), nullptr);
    auto const ok = centreIn(screen->dialog.actButton(), *content);
    shown.press(ok);
    shown.release(ok);
    EXPECT_FALSE(screen->dialog.isVisible());

    // Clear project: the card says the file stays, and a real press on Clear keeps it.
    screen->askClearProject();
    ASSERT_TRUE(screen->dialog.isVisible());
    EXPECT_TRUE(screen->dialog.shown().text.endsWith(
        i18n::Phrasebook::shared().textWith("clearKeepsOpened", opened.getFileName())));
    auto const clear = centreIn(screen->dialog.actButton(), *content);
    shown.press(clear);
    shown.release(clear);
    EXPECT_FALSE(screen->dialog.isVisible());
    // Deletions run as file work. Waiting for it to finish gives a wrong deletion time to happen
    // before the file is looked for.
    ASSERT_TRUE(screen->runner.settle(10000));
    ASSERT_TRUE(opened.existsAsFile());
    EXPECT_EQ(testing::readFile(opened.getFullPathName().toStdString()), bytes);
    EXPECT_TRUE(screen->hasProject());
}

THREADED_TEST_F(ScreenCards, ADatabaseThatCannotBeUsedIsShownOnACardAndLeftAsItIs)
{
    // A sound project database of some pages, for the cases that damage or lock one.
    auto const soundProject = [](juce::File const& folder) {
        juce::String error;
        auto store = ProjectStore::open(folder, folder.getChildFile("x.wav"), error);
        ASSERT_NE(store, nullptr) << error;
        // A large measurement makes the database several pages long, so half of it is a real loss.
        // The store closes at the end of the lambda, before a case damages the file or locks it.
        store->putMeasured(0, folder.getChildFile("x.wav"), testing::measurement("x.wav", 4000, 200));
    };
    struct Case
    {
        char const* name;
        std::function<void(juce::File const& folder)> make;
        // Key of the phrase that the card's text must end with.
        char const* advice;
        bool locked = false;
    };
    // Each case leaves a project.db that cannot be used, with the advice that fits. A version of
    // 99 calls for a newer program; a foreign schema, whose user_version stays at 0, calls for
    // moving the file away, as a damaged one does.
    std::vector<Case> const cases{
        {"cut in half",
         [&](juce::File const& folder) {
             soundProject(folder);
             auto const db = folder.getChildFile("project.db");
             // The start of the file with its SQLite header survives, so it still looks like a
             // database, but pages it counts on are gone.
             std::filesystem::resize_file(db.getFullPathName().toStdString(), static_cast<std::uintmax_t>(db.getSize() / 2));
         },
         "storeAdviceMoveAway"},
        {"random bytes",
         [](juce::File const& folder) {
             // A fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 random(99);
             std::string bytes(16384, '\0');
             for (auto& b : bytes)
                 b = static_cast<char>(random());
             testing::writeFile(folder.getChildFile("project.db").getFullPathName().toStdString(), bytes);
         },
         "storeAdviceMoveAway"},
        {"newer schema",
         [](juce::File const& folder) {
             sqlite::Db(folder.getChildFile("project.db").getFullPathName().toStdString())
                 .exec("CREATE TABLE project (id INTEGER PRIMARY KEY); PRAGMA user_version = 99");
         },
         "storeAdviceNewer"},
        {"another program's schema",
         [](juce::File const& folder) {
             sqlite::Db(folder.getChildFile("project.db").getFullPathName().toStdString())
                 .exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL); INSERT INTO invoices VALUES (1, 9.5)");
         },
         "storeAdviceMoveAway"},
        {"locked longer than the wait", soundProject, "storeAdviceLocked", true},
    };
    std::vector<Case> all = cases;
    // The superuser writes into any folder: a read-only one can only be tried without it.
    if (::geteuid() != 0)
        all.push_back({"read-only folder",
                       [&](juce::File const& folder) {
                           // The project is stored first, while the folder can still be written.
                           // File and folder then both lose the right to write, since SQLite also
                           // needs the folder for its journal.
                           soundProject(folder);
                           ::chmod(folder.getChildFile("project.db").getFullPathName().toRawUTF8(), 0444);
                           ::chmod(folder.getFullPathName().toRawUTF8(), 0555);
                       },
                       "storeAdviceWritable"});
    for (auto const& c : all)
    {
        SCOPED_TRACE(c.name);
        auto const source = testing::makeSource(folder / (std::string(c.name) + ".wav"), 2);
        auto const project = ProjectFolder::folderFor(source);
        ASSERT_TRUE(project.createDirectory());
        c.make(project);
        auto const database = project.getChildFile("project.db");
        // Read after the damage is done: the comparison below is with the broken file, which
        // opening must not repair, replace or touch.
        std::string const before = testing::readFile(database.getFullPathName().toStdString());
        std::unique_ptr<sqlite::Db> holder;
        if (c.locked)
        {
            holder = std::make_unique<sqlite::Db>(database.getFullPathName().toStdString());
            // A second connection holds the exclusive lock while the project is opened. Destroying
            // the holder afterwards ends its transaction with nothing written, so the bytes stay
            // the same.
            holder->exec("BEGIN EXCLUSIVE");
        }
        openSource(source);
        holder.reset();
        // Without a store the session goes on in memory, and the card has to say so.
        EXPECT_EQ(screen->runner.store(), nullptr);
        ASSERT_TRUE(screen->dialog.isVisible());
        auto const& card = screen->dialog.shown();
        EXPECT_EQ(card.kind, meter::ConfirmDialog::Kind::notice);
        EXPECT_EQ(card.title, i18n::Phrasebook::shared().text("storeRefusedTitle"));
        EXPECT_EQ(card.text, deskcards::storeRefused(database, screen->runner.storeRefusal()).text);
        EXPECT_TRUE(card.text.contains(database.getFullPathName())) << card.text;
        EXPECT_TRUE(card.text.contains("nothing of this session is being stored")) << card.text;
        EXPECT_TRUE(card.text.endsWith(i18n::Phrasebook::shared().text(c.advice))) << card.text;
        EXPECT_EQ(testing::readFile(database.getFullPathName().toStdString()), before) << "the file stays as it is";
        screen->dialog.putAway();
        // Closes the track first. The folder then gets its write permission back, without which
        // its files could not be removed.
        model.clear();
        ::chmod(project.getFullPathName().toRawUTF8(), 0755);
    }
}

THREADED_TEST_F(ScreenCards, TheRecentListNeverTrashesAFolderHoldingItsSource)
{
    struct Case
    {
        char const* name;
        bool holdsSource;
    };
    for (auto const& c : {Case{"a folder holding its source", true}, Case{"an ordinary project", false}})
    {
        SCOPED_TRACE(c.name);
        trashed.clear();
        juce::File source;
        if (c.holdsSource)
        {
            auto const home = ProjectFolder::root().getChildFile("held 4d5e6f");
            ASSERT_TRUE(home.createDirectory());
            ASSERT_TRUE(home.getChildFile("project.db").create());
            source = testing::makeSource(home.getChildFile("mine.wav").getFullPathName().toStdString(), 2);
        }
        else
        {
            source = testing::makeSource(folder / "ordinary.wav", 2);
        }
        openSource(source);
        juce::File const project = screen->runner.folder()->folder;
        // The file work has to be finished before the folder is moved, or a late write could bring
        // the folder back. Short waits of 10 ms keep the message loop running in between.
        ASSERT_TRUE(testing::pumpUntil([&] { return screen->runner.settle(10); }));
        model.clear();
        ASSERT_TRUE(screen->recent.isVisible());
        auto listed = [&] {
            return std::any_of(screen->recent.rows.begin(), screen->recent.rows.end(),
                               [&](auto const& row) { return row.folder == project; });
        };
        ASSERT_TRUE(listed());

        // What the panel's trash pill hands the screen for that row.
        ASSERT_TRUE(screen->recent.onTrash);
        screen->recent.onTrash(project);
        // The four checks from here on turn on the same question. An ordinary project goes to the
        // Trash without a card, and its source survives because it lies outside the folder; a
        // folder holding its source stays in place and listed, and a notice says why.
        EXPECT_EQ(trashed.empty(), c.holdsSource);
        EXPECT_TRUE(source.existsAsFile());
        EXPECT_EQ(project.isDirectory(), c.holdsSource);
        EXPECT_EQ(listed(), c.holdsSource);
        EXPECT_EQ(screen->dialog.isVisible(), c.holdsSource);
        if (c.holdsSource)
            EXPECT_EQ(screen->dialog.shown().text, deskcards::notDeletedInside("mine.wav").text);
        screen->dialog.putAway();
    }
}

TEST_F(ScreenCards, NoticesShortcutsAndTheUsageQuestion)
{
    make();
    place(1000, 700);
    screen->toolbar->onSetup();
    screen->showKeys({{"Ctrl O", "Open a file"}});
    EXPECT_FALSE(screen->setup->isVisible());
    ASSERT_TRUE(screen->dialog.isVisible());
    auto const& rows = screen->dialog.shown().keys;
    auto const desk = DeskScreen::deskKeys();
    ASSERT_EQ(desk.size(), 7u);
    // The one key handed in by the shell comes first and the desk's seven follow in their own
    // order, hence the comparison from the second row on.
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0].first, "Ctrl O");
    EXPECT_TRUE(std::equal(desk.begin(), desk.end(), rows.begin() + 1));

    for (auto const& [outcome, card] : {std::pair{FitOutcome::kept, deskcards::fitOutcome(code(FitOutcome::kept))},
                                        std::pair{FitOutcome::none, deskcards::fitOutcome(code(FitOutcome::none))}})
    {
        // Called as the runner would at the end of a fit. The second outcome arrives while the
        // first card is still up and has to replace it.
        screen->runner.onFitEnded(outcome);
        EXPECT_EQ(screen->dialog.shown().title, card.title);
        EXPECT_EQ(screen->dialog.shown().text, card.text);
    }
    screen->dialog.putAway();

    testing::TempFolder files;
    juce::PropertiesFile file(juce::File((files / "desk.settings").string()), {});
    meter::UsageConsent consent(file);
    screen->useConsent(consent);
    screen->windowShown();
    ASSERT_TRUE(screen->dialog.isVisible());
    EXPECT_EQ(screen->dialog.shown().kind, meter::ConfirmDialog::Kind::choice);
    // The second button stands for no. That is an answer too, so the next windowShown must not ask
    // again.
    screen->dialog.other();
    EXPECT_EQ(consent.answer(), meter::UsageConsent::Answer::no);
    screen->windowShown();
    EXPECT_FALSE(screen->dialog.isVisible()) << "an answered consent is not asked again";
    // The screen goes before the consent it was handed, as in the program.
    content.reset();
    // The content owned the screen, so the fixture's pointer is cleared along with it and nothing
    // reaches for a destroyed object.
    screen = nullptr;
}

THREADED_TEST_F(ScreenCards, RecentFilesAndTheKeptMeasurement)
{
    auto const source = testing::makeSource(folder / "Kept.wav", 2);
    EXPECT_FALSE(model.track().has_value());
    openSource(source);
    juce::File const project = screen->runner.folder()->folder;
    // The project's copy of the source and its measurement are written by the file work.
    ASSERT_TRUE(testing::pumpUntil([&] {
        return ProjectStore::keptSource(project, source).has_value() && !screen->recentFiles(10).empty();
    }));
    auto const rows = screen->recentFiles(10);
    auto const row = std::find_if(rows.begin(), rows.end(), [&](auto const& r) { return r.file == project; });
    ASSERT_NE(row, rows.end());
    // Open marks the project on the desk at the moment; the same row must lose the mark once the
    // model is cleared.
    EXPECT_TRUE(row->open);
    EXPECT_EQ(row->name, project.getFileName());

    model.clear();
    for (auto const& r : screen->recentFiles(10))
        EXPECT_FALSE(r.open) << "no track: nothing is current";

    EXPECT_FALSE(screen->keptMeasuring(juce::File((folder / "none.wav").string())).has_value());
    // Asked for with no track loaded, so the answer has to come from the project on disk: the -20
    // LUFS that openSource gave the track.
    auto const kept = screen->keptMeasuring(source);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(screen->keptFile, source);
    EXPECT_EQ(kept->report.integrated, -20.0);
}

/** A done master as a project restores it. */
Master adopted(int n, std::string const& key, std::string const& name, double integrated, float level)
{
    Master m;
    m.number = n;
    m.targetKey = key;
    m.targetName = name;
    m.state = code(MasterState::done);
    m.facts = MasterResult{};
    m.facts->targetLufs = -14.0;
    m.facts->ceilingDbtp = -1.0;
    m.facts->integratedLufs = integrated;
    m.facts->truePeakDbtp = -1.0;
    // An optional has to hold a value before its fields can be set. The report is assigned as a
    // whole first, and its loudness is then replaced, so that facts and measurement name the same
    // figure.
    m.measured = Measured{};
    m.measured->report = stack_test::reportOf(10.0, level, 0.5f);
    m.measured->report.integrated = integrated;
    return m;
}

THREADED_TEST_F(Screen, PicturesOfTheEmptyDeskAndOfTwoMasters)
{
    make();
    place(1000, 700);
    auto const empty = stack_test::DeskParts::paintOf(*screen);
    // Saved to be looked at; the picture is not compared with anything. What is checked are the
    // visible parts here and single pixels further down.
    test_images::saveArtefact(empty, "desk-empty.png");
    EXPECT_TRUE(screen->recent.isVisible());
    EXPECT_TRUE(screen->dropZone.isVisible());
    EXPECT_FALSE(screen->stack->isVisible());

    loadTrack(song(), 10.0, -14.0);
    screen->desk.adopt(adopted(1, "spotify", "Spotify", -14.1, 0.9f));
    screen->desk.adopt(adopted(2, "appleMusic", "Apple Music", -16.0, 0.7f));
    screen->desk.setActive(2);
    auto const image = stack_test::DeskParts::paintOf(*screen);
    test_images::saveArtefact(image, "desk-two-masters.png");
    // The original and the two adopted masters.
    ASSERT_EQ(screen->stack->blocksOf().size(), 3u);
    // The ruler's baseline starts where the block bodies start.
    auto const ground = meter::theme::kGround;
    // The colour expected on the screen: the accent at 70 % over the ground, mixed here as
    // painting would mix it.
    auto const baseline = ground.overlaidWith(meter::theme::kAccent.withAlpha(0.7f));
    // The playhead stands at 0 s, so at x 135 itself: the baseline shows from there to the right.
    screen->model.setPlayhead(5.0);
    auto const moved = stack_test::DeskParts::paintOf(*screen);
    // Points along the line, compared with a tolerance of 12. At 5 s of 10 the playhead stands
    // halfway along and leaves the left end free, where the pixel before 135 and the one below
    // must be plain ground.
    for (int x : {135, 136, 300, 500, 650})
        EXPECT_TRUE(stack_test::near(moved.getPixelAt(x, 76), baseline, 12)) << x;
    EXPECT_EQ(moved.getPixelAt(134, 76), ground);
    EXPECT_EQ(moved.getPixelAt(136, 77), ground) << "one pixel high";
    auto const* block = screen->stack->blockOf(1);
    ASSERT_NE(block, nullptr);
    // Ties the painted line to the layout: the first master's block body also starts at x 135 in
    // the screen's coordinates, so a time on the ruler stands above the same time in the blocks.
    EXPECT_EQ(screen->getLocalArea(block, BlockView::bodyOf(block->getLocalBounds().toFloat())).getX(), 135.0f);
}

} // namespace
} // namespace orvello::vantrel
