#include "vantrel/app/blocks/BlockStack.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace orvello;
using namespace orvello::vantrel;
namespace gui = korvane::appkit::testing;
namespace theme = orvello::meter::theme;

namespace
{
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

using stack_test::near;

/** Counts the desk's view changes. */
struct ViewCount : Desk::Listener
{
    int views = 0;
    void viewChanged() override { ++views; }
};

struct Stack : stack_test::DeskParts
{
    std::unique_ptr<BlockStack> stack;

    void build(int width = 1000, int height = 600)
    {
        stack = std::make_unique<BlockStack>(desk, track, *runner, *downloads, nullptr);
        stack->setSize(width, height);
    }

    std::vector<juce::Rectangle<int>> blockBounds() const
    {
        std::vector<juce::Rectangle<int>> out;
        for (auto* b : stack->blocksOf())
            out.push_back(b->getBounds());
        return out;
    }

    std::vector<juce::Rectangle<int>> seamBounds() const
    {
        std::vector<juce::Rectangle<int>> out;
        for (auto* s : stack->seamsOf())
            out.push_back(s->getBounds());
        return out;
    }

    void TearDown() override { stack.reset(); }
};

using R = juce::Rectangle<int>;
} // namespace

// Layout

TEST_F(Stack, BlocksFillTheViewWithSeamsInTheGaps)
{
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::done);
    build();
    EXPECT_EQ(blockBounds(), (std::vector<R>{{0, 0, 1000, 200}, {0, 200, 1000, 200}, {0, 400, 1000, 200}}));
    EXPECT_EQ(seamBounds(), (std::vector<R>{{0, 192, 1000, 10}, {0, 392, 1000, 10}}));
    EXPECT_EQ(stack->fitHeightOf(), 200);
    EXPECT_EQ(stack->blockWidth(), 1000);
    EXPECT_EQ(stack->seamsOf()[0]->number, 0);
    EXPECT_EQ(stack->seamsOf()[1]->number, 1);

    // With the gain reduction inside the blocks, the original's block is the wave's share of a master's.
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    EXPECT_EQ(blockBounds(), (std::vector<R>{{0, 0, 1000, 151}, {0, 151, 1000, 224}, {0, 375, 1000, 224}}));
    EXPECT_EQ(seamBounds(), (std::vector<R>{{0, 143, 1000, 10}, {0, 367, 1000, 10}}));

    // Dragging the original's block to 151 asks for the master height that gives it 151: 224, fixed,
    // since the full facts fit in it.
    ASSERT_LE(BlockStack::fixedLeast(desk.blocksCut()), 224);
    stack->setHeightOf(0, 151);
    EXPECT_EQ(desk.viewState.leastHeight, 224);
    EXPECT_TRUE(desk.viewState.fixedHeight);
    EXPECT_TRUE(desk.heightMoving);
    EXPECT_EQ(stack->heightOf(1), 224);
    EXPECT_EQ(stack->heightOf(0), 151);
    EXPECT_EQ(stack->heightOf(7), 0) << "no such block";
}

TEST_F(Stack, ASeamDragFixesTheHeightOnlyWhereTheFullFactsFit)
{
    ASSERT_EQ(BlockStack::fixedLeast({}), 126);
    struct Case
    {
        int masters;
        int fit;
        int dragged;
        int least;
        bool fixed;
    };
    Case const cases[] = {
        {5, 100, 90, 90, false},  // the view is too small for full facts: keep filling it
        {5, 100, 20, 66, false},  // a wild drag up: never below the least fill height
        {5, 100, 130, 130, true}, // at or above the full facts: fixed
        {2, 200, 100, 126, true}, // blocks fill 200 px: the drag fixes at the full facts height
        {2, 200, 5000, 600, true},
    };
    for (auto const& c : cases)
    {
        stack.reset();
        desk.clear();
        for (int i = 0; i < c.masters; ++i)
            master("spotify", MasterState::done);
        build();
        EXPECT_EQ(stack->fitHeightOf(), c.fit) << c.masters;
        stack->setHeightOf(1, c.dragged);
        EXPECT_EQ(desk.viewState.leastHeight, c.least) << c.masters << " " << c.dragged;
        EXPECT_EQ(desk.viewState.fixedHeight, c.fixed) << c.masters << " " << c.dragged;
        if (!c.fixed)
            EXPECT_EQ(stack->heightOf(1), std::max(c.fit, c.least)) << "still filling the view";
    }
}

TEST_F(Stack, AFixedHeightScrollsAndTheNarrowerSecondPassTellsTheOwnerOnce)
{
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::done);
    build();
    int widths = 0;
    stack->onWidth = [&] { ++widths; };
    desk.setLeastHeight(300, true, false);
    EXPECT_EQ(stack->contentOf().getHeight(), 900);
    EXPECT_EQ(stack->blockWidth(), 992);
    EXPECT_EQ(blockBounds(), (std::vector<R>{{0, 0, 992, 300}, {0, 300, 992, 300}, {0, 600, 992, 300}}));
    EXPECT_EQ(seamBounds()[1], (R{0, 592, 992, 10}));
    EXPECT_EQ(widths, 1);
    desk.setLeastHeight(300, true, false);
    EXPECT_EQ(widths, 1) << "the same width again tells nobody";
    desk.setLeastHeight(66, false, false);
    EXPECT_EQ(stack->blockWidth(), 1000);
    EXPECT_EQ(widths, 2);
}

TEST_F(Stack, NoBlocksOrNoHeightPlaceNothing)
{
    desk.originalHidden = true;
    build();
    EXPECT_TRUE(stack->blocksOf().empty());
    EXPECT_TRUE(stack->seamsOf().empty());
    EXPECT_EQ(stack->fitHeightOf(), 66);
    EXPECT_EQ(stack->wavePixels(), -1);
    EXPECT_FALSE(stack->wavesFilling());
    EXPECT_FALSE(stack->playheadX().has_value());

    desk.originalHidden = false;
    desk.reshaped();
    stack->setSize(0, 0);
    EXPECT_EQ(stack->fitHeightOf(), 66);
    EXPECT_EQ(stack->blocksOf().size(), 1u);
    EXPECT_TRUE(stack->seamsOf().empty()) << "one block has no seam";
}

TEST_F(Stack, MasterBlocksShareOneFactsTier)
{
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
    desk.setPlace(Desk::Pane::delta, Desk::Place::inBlocks);
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::running); // running: no panes of its own, so a finer tier on its own
    build(1000, 300);
    int differing = 0;
    for (int height : {200, 240, 300, 360, 420, 500, 600, 800, 1000, 1400})
    {
        stack->setSize(1000, height);
        auto const blocks = stack->blocksOf();
        ASSERT_EQ(blocks.size(), 3u);
        auto const own1 = BlockView::tierOf(blocks[1]->getLocalBounds().toFloat(), desk.blocksCut(), true);
        auto const own2 = BlockView::tierOf(blocks[2]->getLocalBounds().toFloat(), desk.cutsOf(2), true);
        differing += own2 != own1 ? 1 : 0;
        EXPECT_EQ(blocks[1]->tier(), own1) << height;
        EXPECT_EQ(blocks[2]->tier(), own1) << height << ": the running master's column follows the done one's";
        EXPECT_GE(blocks[0]->tier(), own1) << height << ": the original is capped too";
    }
    EXPECT_GT(differing, 0) << "somewhere the running master alone would show finer facts";
}

// Seams, through real mouse events

TEST_F(Stack, SeamsDragTheHeightAndStayLitWhilePressed)
{
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::done);
    build();
    ViewCount count;
    desk.listeners.add(&count);
    gui::OnScreen screen(*stack);
    auto* seam = stack->seamsOf()[0];
    juce::Point<float> const on{500, 197};

    screen.move(on);
    EXPECT_TRUE(seam->isLit());
    screen.press(on);
    screen.release(on);
    EXPECT_EQ(count.views, 0) << "a press without a drag calls no hook";
    EXPECT_TRUE(seam->isLit()) << "still over the seam";

    screen.press(on);
    screen.drag({500, 187});
    EXPECT_EQ(desk.viewState.leastHeight, 190);
    EXPECT_TRUE(desk.heightMoving);
    // The seam follows the drag, so the pointer leaves it sideways.
    screen.drag({1100, 300});
    EXPECT_TRUE(seam->isLit()) << "leaving mid-drag keeps the line lit";
    EXPECT_EQ(desk.viewState.leastHeight, 303);
    EXPECT_TRUE(desk.viewState.fixedHeight);
    int const before = count.views;
    screen.release({1100, 300});
    EXPECT_FALSE(desk.heightMoving) << "the drag's end lets the height be stored";
    EXPECT_EQ(desk.viewState.leastHeight, 303);
    EXPECT_EQ(count.views, before + 1);
    EXPECT_FALSE(stack->seamsOf()[0]->isLit()) << "released away from the seam";
    desk.listeners.remove(&count);
}

TEST_F(Stack, ASeamPaintsItsLineOnlyWhenLit)
{
    BlockSeam seam;
    seam.setSize(100, 10);
    auto const dark = stack_test::DeskParts::paintOf(seam);
    EXPECT_EQ(dark.getPixelAt(50, 4).getAlpha(), 0);
    seam.light(true);
    auto const lit = stack_test::DeskParts::paintOf(seam);
    for (int y : {4, 5})
        EXPECT_TRUE(near(lit.getPixelAt(50, y), theme::kEdge.brighter(0.3f), 2)) << y;
    for (int y : {3, 6})
        EXPECT_EQ(lit.getPixelAt(50, y).getAlpha(), 0) << y;
}

// Keeping in step with the desk

TEST_F(Stack, HidingAMasterDestroysOnlyItsBlock)
{
    int const one = master("spotify", MasterState::done);
    int const two = master("appleMusic", MasterState::done);
    build();
    auto* original = stack->blockOf(0);
    auto* second = stack->blockOf(two);
    ASSERT_NE(second, nullptr);
    at(one).hidden = true;
    desk.reshaped();
    EXPECT_EQ(stack->blockOf(one), nullptr);
    EXPECT_EQ(stack->blockOf(two), second) << "the other master's block lives on";
    EXPECT_EQ(stack->blockOf(0), original);
    EXPECT_EQ(blockBounds(), (std::vector<R>{{0, 0, 1000, 300}, {0, 300, 1000, 300}}));
    EXPECT_EQ(stack->seamsOf().size(), 1u);
    EXPECT_EQ(stack->seamsOf()[0]->number, 0);

    desk.remove(two);
    EXPECT_EQ(stack->blocksOf().size(), 1u);
    EXPECT_TRUE(stack->seamsOf().empty());
}

TEST_F(Stack, ANewRunningMasterScrollsIntoViewAnAdoptedDoneOneDoesNot)
{
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::done);
    desk.setLeastHeight(300, true, false);
    build();
    ASSERT_EQ(stack->getViewPositionY(), 0);

    Master done;
    done.number = 9;
    done.targetKey = "tidal";
    done.state = code(MasterState::done);
    done.measured = Measured{};
    done.measured->report = stack_test::reportOf(10.0, 0.9f);
    desk.adopt(done);
    EXPECT_EQ(stack->getViewPositionY(), 0) << "restored masters do not pull the view";

    int const fresh = desk.add("deezer", "Deezer", 0).number;
    auto const* block = stack->blockOf(fresh);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(stack->getViewPositionY(), block->getBottom() - 600) << "its foot at the view's foot";

    // Choosing a block above the view scrolls up to its top.
    desk.setActive(1);
    EXPECT_EQ(stack->getViewPositionY(), stack->blockOf(1)->getY());
}

// The hidden-blocks note

TEST_F(Stack, TheNoteBringsBackOnlyTheOriginal)
{
    int const one = master("spotify", MasterState::done);
    build();
    desk.originalHidden = true;
    at(one).hidden = true;
    desk.reshaped();
    EXPECT_FALSE(stack->noteOf().isVisible()) << "no track, no note";

    loadTrack();
    auto& note = stack->noteOf();
    EXPECT_TRUE(note.isVisible());
    EXPECT_EQ(note.getBounds(), (R{280, 252, 440, 96}));
    EXPECT_EQ(note.pill().getBounds(), (R{145, 59, 150, 34}));
    EXPECT_EQ(note.pill().text, "Show");

    gui::OnScreen screen(*stack);
    juce::Point<float> const pill{280 + 145 + 75, 252 + 59 + 17};
    screen.move(pill);
    screen.press(pill);
    screen.release(pill);
    EXPECT_FALSE(desk.originalHidden);
    EXPECT_TRUE(at(one).hidden) << "hidden masters stay hidden";
    ASSERT_EQ(stack->blocksOf().size(), 1u);
    EXPECT_EQ(stack->blocksOf()[0]->numberOf(), 0);
    EXPECT_FALSE(note.isVisible());

    desk.originalHidden = true;
    desk.reshaped();
    EXPECT_TRUE(note.isVisible());
    track.clear();
    EXPECT_FALSE(note.isVisible()) << "clearing the track hides the note";
}

TEST_F(Stack, TheNoteFollowsTheLanguage)
{
    HiddenNote note;
    note.setSize(440, 96);
    EXPECT_EQ(note.pill().text, "Show");
    auto const english = stack_test::DeskParts::paintOf(note);
    i18n::Phrasebook::shared().setLanguage(i18n::Languages::all()[1]);
    EXPECT_NE(note.pill().text, "Show");
    EXPECT_EQ(note.pill().text, i18n::Phrasebook::shared().text("showOriginal"));
    auto const other = stack_test::DeskParts::paintOf(note);
    int differs = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 12; x < 428; ++x)
            differs += english.getPixelAt(x, y) != other.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(differs, 50) << "the line is drawn in the new language";
    i18n::Phrasebook::shared().setLanguage(i18n::Languages::all()[0]);
}

// The playhead

TEST_F(Stack, OnePlayheadLineThroughEveryBlockAndOnlyItsStripRepainted)
{
    master("spotify", MasterState::done);
    master("appleMusic", MasterState::done);
    loadTrack(10.0);
    build();
    track.setPlayhead(3.0);
    auto const body = BlockView::bodyOf(stack->contentOf().getLocalBounds().toFloat());
    float const x = BlockView::xAt(3.0, body, desk, 10.0);
    ASSERT_EQ(stack->playheadX(), x);

    auto const picture = stack_test::DeskParts::paintOf(stack->contentOf());
    test_images::saveArtefact(picture, "desk-stack.png");
    int const column = static_cast<int>(std::floor(x));
    for (int y : {60, 150, 260, 350, 460, 560})
    {
        EXPECT_TRUE(near(picture.getPixelAt(column, y), theme::kAccent)) << y;
        EXPECT_FALSE(near(picture.getPixelAt(column - 3, y), theme::kAccent)) << y;
        EXPECT_FALSE(near(picture.getPixelAt(column + 3, y), theme::kAccent)) << y;
    }

    int const old = static_cast<int>(std::lround(x));
    int const strips = stack->strips();
    // Less than half a pixel on: nothing to paint again.
    double const step = 10.0 / 871.0;
    track.setPlayhead(3.0 + 0.2 * step * ((std::lround(x) > x) ? 1 : -1));
    EXPECT_EQ(stack->strips(), strips);

    track.setPlayhead(3.0 + 40 * step);
    int const now = static_cast<int>(std::lround(BlockView::xAt(3.0 + 40 * step, body, desk, 10.0)));
    ASSERT_EQ(now, old + 40);
    EXPECT_EQ(stack->strips(), strips + 1);
    EXPECT_EQ(stack->lastStrip(), (R{old - 3, 0, now + 1 - old + 5, 600}));

    // Not painted since: the next move paints from the new x only.
    track.setPlayhead(3.0 + 41 * step);
    EXPECT_EQ(stack->lastStrip(), (R{now + 1 - 3, 0, 1 + 5, 600}));

    // A playhead outside the span draws nothing.
    desk.setSpan(0.5, 1.0);
    auto const zoomed = stack_test::DeskParts::paintOf(stack->contentOf());
    int accent = 0;
    for (int px = 0; px < 1000; ++px)
        accent += near(zoomed.getPixelAt(px, 60), theme::kAccent) ? 1 : 0;
    EXPECT_EQ(accent, 0);
}

TEST_F(Stack, WithoutATrackThereIsNoLine)
{
    master("spotify", MasterState::done);
    build();
    EXPECT_FALSE(stack->playheadX().has_value());
    int const strips = stack->strips();
    track.setPlayhead(2.0);
    EXPECT_EQ(stack->strips(), strips);
}
