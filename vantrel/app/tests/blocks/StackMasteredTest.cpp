/*
 * Takes one song through the real path: it is opened and measured, mastered by the runner, and
 * then looked for in the project's folder, in its block and in the delta lane. The stack and the
 * lane are built before mastering starts, so they have to follow the desk as the master appears,
 * progresses and finishes. The test pumps until the master has settled, and only then reads its
 * results.
 */
#include "vantrel/app/blocks/BlockStack.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/Lanes.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <set>

using namespace orvello;
using namespace orvello::vantrel;
namespace gui = korvane::appkit::testing;

namespace
{
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

struct StackMastered : stack_test::DeskParts
{
};
} // namespace

THREADED_TEST_F(StackMastered, AMasterMadeByTheRunnerShowsInItsBlockAndLane)
{
    // Holds the song apart from the project, so that the later check on the master's parent folder
    // can tell the project's folder from the song's own.
    vantrel::testing::TempFolder outside;
    // The race run's short programme masters two seconds.
    juce::File const song = vantrel::testing::makeSource(outside / "song.wav", vantrel::testing::shortProgramme() ? 2 : 10, -20);
    runner->open(song);
    juce::String error;
    auto const source = masterfiles::measure(song, error);
    ASSERT_TRUE(source.has_value()) << error;
    track.setTrack(*source);
    runner->keepSourceMeasuring(*source);

    desk.setLeastHeight(300, true, false);
    desk.setPlace(Desk::Pane::delta, Desk::Place::lane);
    BlockStack stack(desk, track, *runner, *downloads, nullptr);
    stack.setSize(1000, 300);
    DeltaView lane(desk, track, *runner);
    lane.setSize(1000, 120);
    // Gives the lane the stack's block width on each layout, so its plot keeps to the blocks even
    // when they are narrower than the lane.
    lane.blockWidth = [&] { return stack.blockWidth(); };

    runner->master({"cd"});
    ASSERT_EQ(desk.masters.size(), 1u);
    int const n = desk.masters.front().number;
    auto const* block = stack.blockOf(n);
    ASSERT_NE(block, nullptr);
    // The view is 300 high, so a top of bottom - 300 puts the block's lower edge exactly at the
    // lower edge of the view.
    EXPECT_EQ(stack.getViewPositionY(), block->getBottom() - 300) << "the new master scrolls into view";

    std::set<juce::String> words;
    bool const made = vantrel::testing::pumpUntil(
        [&] {
            auto const& m = *desk.find(n);
            if (BlockView::working(m))
                if (auto const w = BlockView::progressWords(m, BlockView::progressOf(m)); w.isNotEmpty())
                    words.insert(w);
            // Done alone is not enough: the master must also be settled with no work left after
            // it, or the fields read below could still change. A failure ends the wait too, so the
            // state check below reports its message instead of a timeout.
            return m.state == MasterState::failed || (Desk::done(m) && m.settled && !m.afterProgress);
        },
        480000);
    ASSERT_TRUE(made);
    auto const& m = *desk.find(n);
    ASSERT_EQ(m.state, MasterState::done) << m.failure;
    EXPECT_FALSE(words.empty()) << "stage words while it was made";
    ASSERT_EQ(stack.blockOf(n), block) << "the same block all along";

    // The file lies in the project's folder, and its measurement is the result's loudness.
    ASSERT_TRUE(runner->folder().has_value());
    EXPECT_EQ(m.file.getParentDirectory(), runner->folder()->folder);
    EXPECT_TRUE(m.file.existsAsFile());
    ASSERT_TRUE(m.measured && m.measured->report.integrated && m.facts);
    // Compared as shown text, so the two loudness values need to agree only to the precision a
    // user sees.
    EXPECT_EQ(valueText(*m.measured->report.integrated), valueText(m.facts->integratedLufs));

    // Its block draws a wave: the body is no longer the plain lane colour.
    auto const picture = paintOf(stack.contentOf());
    test_images::saveArtefact(picture, "desk-stack-mastered.png");
    // The trims leave out what frames the wave: 130 px on the left lies just past the body's start
    // at 127. Every second pixel in both directions is enough for the count.
    auto const body = block->getBounds().withTrimmedLeft(130).withTrimmedTop(30).withTrimmedBottom(40);
    int marked = 0;
    for (int y = body.getY(); y < body.getBottom(); y += 2)
        for (int x = body.getX(); x < body.getRight(); x += 2)
            marked += stack_test::near(picture.getPixelAt(x, y), meter::theme::kLane, 8) ? 0 : 1;
    EXPECT_GT(marked, 500);

    // The delta lane of the heard master shows its lift and spread.
    desk.setActive(n);
    ASSERT_EQ(desk.laneOf(Desk::Pane::delta), &m);
    auto const cells = lane.infoCells(m, track.track()->report);
    ASSERT_EQ(cells.size(), 2u);
    for (auto const& c : cells)
    {
        // A missing figure is a dash, so any digit proves that lift and spread were worked out.
        EXPECT_TRUE(c.text.containsAnyOf("0123456789")) << c.text;
    }
    // Lets the runner finish while the song's folder, the stack and the lane still exist; they are
    // locals and go before the fixture's runner does.
    ASSERT_TRUE(runner->settle(20000));
}
