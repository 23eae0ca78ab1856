/*
 * Checks the lanes under the block stack: how tall they get, that their plot lines up with the
 * block bodies, what they paint for the heard master, and how the wheel and a swapped-in result
 * act on them. The tests share a desk, a track and a runner from the fixture; most call scene()
 * first, then build a lane on those parts, size it and paint it. Painted results are judged by
 * counting pixels near a theme colour, with tolerances for smoothed text and lines.
 */
#include "vantrel/app/blocks/Lanes.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/panels/TargetLook.h"
#include "vantrel/app/tests/fixtures/StackFixtures.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace orvello;
using namespace orvello::vantrel;
namespace gui = korvane::appkit::testing;
namespace theme = orvello::meter::theme;

namespace
{
// Registered while the program's globals are set up, so it is in place before GoogleTest starts
// running tests. GoogleTest takes ownership of the object and deletes it; nothing here may do so.
auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

using stack_test::near;

/** Pixels of the area not within a tolerance of a colour. */
int otherThan(juce::Image const& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 4)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near(image.getPixelAt(x, y), colour, tolerance) ? 0 : 1;
    return n;
}

/** Pixels of the area within a tolerance of a colour. */
int like(juce::Image const& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 30)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
    return n;
}

/** A steady stereo sine at a level. */
class Tone : public meter::SampleSource
{
public:
    explicit Tone(float level) : gain(level) {}
    double sampleRate() const override { return 8000.0; }
    std::int64_t frames() const override { return 80000; }
    int channels() const override { return 2; }
    std::pair<float, float> range(std::int64_t, std::int64_t) const override { return {-gain, gain}; }
    // Keeps the reading contract at both ends: a start outside the source gives 0, and a block
    // that runs past the end is cut, so 100 frames asked at 79990 return 10. Samples beyond the
    // returned count are left untouched. The 80000 frames at 8000 Hz last 10 s, as long as the
    // track in scene().
    int read(std::int64_t first, int count, float* l, float* r) const override
    {
        if (first < 0 || first >= frames())
            return 0;
        int const n = static_cast<int>(std::min<std::int64_t>(count, frames() - first));
        for (int i = 0; i < n; ++i)
            l[i] = r[i] = gain * std::sin(static_cast<float>(first + i) * 0.3f);
        return n;
    }

private:
    float gain;
};

struct UnderLanes : stack_test::DeskParts
{
    /** Master #1 running, #2 done and heard, both panes as lanes, a 10 s track with the playhead at 3 s. */
    void scene()
    {
        // Masters are numbered in the order they are made, so the running one is #1 and the
        // finished one #2. The assertion checks that the desk accepted #2 as the heard master. If
        // it fails, only this helper is left early: the calling test goes on, without a playhead
        // set.
        loadTrack(10.0);
        master("spotify", MasterState::running);
        master("appleMusic", MasterState::done);
        desk.setPlace(Desk::Pane::gainReduction, Desk::Place::lane);
        desk.setPlace(Desk::Pane::delta, Desk::Place::lane);
        desk.setActive(2);
        ASSERT_EQ(desk.active, 2);
        track.setPlayhead(3.0);
    }
};

using F = juce::Rectangle<float>;
} // namespace

TEST_F(UnderLanes, HeightsShareTheRoomLeftByTheBlocks)
{
    // Each least height is what the figures need in a lane plus the 6 px the lane keeps free at
    // its bottom: 69 + 6 and 43 + 6.
    EXPECT_EQ(UnderLane::leastHeight(Desk::Pane::gainReduction), 75);
    EXPECT_EQ(UnderLane::leastHeight(Desk::Pane::delta), 49);
    struct Case
    {
        int height, blocks;
        bool gain, delta;
        int gainHeight, deltaHeight;
    };
    // One lane alone takes a quarter of the height up to 300, two take a fifth each up to 240: 600
    // gives 150, 900 gives 180 each. The blocks come first: 500 less 300 leaves 200, shared as 104
    // and 96. The least height wins over all of this, so a lane keeps 75 or 49 even when the room
    // left is 20, zero or negative, and a lane that is off gets 0.
    Case const cases[] = {
        {900, 0, true, true, 180, 180},  {500, 300, true, true, 104, 96}, {500, 480, true, false, 75, 0},
        {2000, 0, false, true, 0, 300},  {2000, 0, true, true, 240, 240}, {600, 0, true, false, 150, 0},
        {0, 0, true, true, 75, 49},      {-5000, 0, true, true, 75, 49},  {900, 0, false, false, 0, 0},
        {500, 2000, false, true, 0, 49},
    };
    for (auto const& c : cases)
        EXPECT_EQ(UnderLane::heightsOf(c.height, c.blocks, c.gain, c.delta), std::make_pair(c.gainHeight, c.deltaHeight))
            << c.height << " " << c.blocks << " " << c.gain << c.delta;
}

TEST_F(UnderLanes, ThePlotLinesUpWithTheBlockBodies)
{
    GainLane lane(desk, track);
    lane.setSize(1000, 120);
    EXPECT_EQ(lane.plotArea(), (F{127, 0, 871, 114}));
    EXPECT_EQ(lane.plotArea().getX(), BlockView::bodyOf({0, 0, 1000, 126}).getX());
    EXPECT_EQ(lane.plotArea().getRight(), BlockView::bodyOf({0, 0, 1000, 126}).getRight());
    EXPECT_EQ(lane.infoArea(), (F{0, 0, 116, 114}));
    // A set blockWidth takes the place of the lane's own width, so the plot ends 2 px inside it:
    // 992 - 2 = 990, and 990 - 127 = 863. With 100 the right edge, 98, lies left of where the plot
    // would start, so the start moves back to 98 and the width becomes 0.
    lane.blockWidth = [] { return 992; };
    EXPECT_EQ(lane.plotArea(), (F{127, 0, 863, 114}));
    lane.blockWidth = [] { return 100; };
    EXPECT_EQ(lane.plotArea(), (F{98, 0, 0, 114})) << "too narrow: no plot, nothing negative";
}

TEST_F(UnderLanes, LanesShowTheHeardMasterWithThePlayhead)
{
    scene();
    GainLane gain(desk, track);
    DeltaView delta(desk, track, *runner);
    gain.setSize(1000, 120);
    delta.setSize(1000, 120);
    auto const gainPicture = paintOf(gain);
    auto const deltaPicture = paintOf(delta);

    juce::Image both(juce::Image::ARGB, 1000, 240, true);
    {
        juce::Graphics g(both);
        g.drawImageAt(gainPicture, 0, 0);
        g.drawImageAt(deltaPicture, 0, 120);
    }
    test_images::saveArtefact(both, "desk-lanes.png");

    auto const plot = gain.plotArea();
    // The playhead at 3 s of 10 s stands at 127 + 0.3 * 871 = 388.3, pixel column 388. Checking
    // two columns to either side as well proves a thin line and not a filled area.
    float const x = plot.getX() + 0.3f * plot.getWidth();
    int const column = static_cast<int>(std::floor(x));
    for (auto const* picture : {&gainPicture, &deltaPicture})
    {
        for (int y : {3, 57, 110})
            EXPECT_TRUE(near(picture->getPixelAt(column, y), theme::kAccent)) << y;
        EXPECT_FALSE(near(picture->getPixelAt(column - 2, 57), theme::kAccent));
        EXPECT_FALSE(near(picture->getPixelAt(column + 2, 57), theme::kAccent));
        // "#2" after the title in the master's target ink.
        EXPECT_GT(like(*picture, {20, 0, 60, 20}, targetInk("appleMusic")), 3);
    }
    EXPECT_EQ(gain.getTooltip().isEmpty(), true) << "the pointer is elsewhere";
    EXPECT_FALSE(gain.tipAt({10, 5}).isEmpty()) << "the title's tip";

    // Outside the span no line.
    desk.setSpan(0.5, 1.0);
    // The span now shows 5 s to 10 s, so the playhead at 3 s falls left of it. One row across the
    // whole lane is enough, since the line would cross every row of the plot.
    auto const zoomed = paintOf(gain);
    EXPECT_EQ(like(zoomed, {0, 57, 1000, 1}, theme::kAccent, 6), 0);
}

TEST_F(UnderLanes, FiguresNeedTheLeastHeight)
{
    scene();
    GainLane lane(desk, track);
    struct Case
    {
        int height;
        bool figures;
    };
    for (auto const c : {Case{75, true}, Case{74, false}, Case{120, true}})
    {
        lane.setSize(1000, c.height);
        auto const picture = paintOf(lane);
        // Counts 3 px inside the 116 px wide info area, so its edges do not count as figures. At
        // 75 the figures just fit; one pixel less and they vanish, title included, which leaves at
        // most 40 differing pixels.
        int const inside = otherThan(picture, {3, 3, 110, c.height - 12}, theme::kLane);
        EXPECT_EQ(inside > 40, c.figures) << c.height << ": " << inside;
    }
}

TEST_F(UnderLanes, WithoutAMasterTheLaneSaysWhy)
{
    scene();
    GainLane lane(desk, track);
    lane.setSize(1000, 120);
    // The middle strip of the plot, 17 rows to each side of row 57 in a plot 114 high, where the
    // words are centred.
    auto const centre = juce::Rectangle<int>{127, 40, 871, 34};

    auto const done = paintOf(lane);
    desk.setActive(1); // running: not made yet
    auto const notMade = paintOf(lane);
    // Number 0 selects the original. There is then no master for the lane at all, which needs
    // other words than a master that is still running.
    desk.setActive(0);
    auto const original = paintOf(lane);

    EXPECT_GT(like(notMade, centre, theme::kMuted.withAlpha(0.8f).overlaidWith(theme::kLane).withAlpha(1.0f), 40), 20);
    EXPECT_GT(otherThan(original, centre, theme::kLane), 40);
    int differs = 0;
    for (int y = centre.getY(); y < centre.getBottom(); ++y)
        for (int px = centre.getX(); px < centre.getRight(); ++px)
            differs += notMade.getPixelAt(px, y) != original.getPixelAt(px, y) ? 1 : 0;
    EXPECT_GT(differs, 100) << "two different texts";
    EXPECT_EQ(like(notMade, {0, 57, 1000, 1}, theme::kAccent, 6), 0) << "no playhead without a master";
    EXPECT_TRUE(lane.tipAt({10, 5}).isEmpty());

    // No track: the title and the words, nothing throws.
    track.clear();
    desk.setActive(2);
    auto const bare = paintOf(lane);
    EXPECT_GT(otherThan(bare, centre, theme::kLane), 40);
    EXPECT_TRUE(lane.tipAt({10, 5}).isEmpty());
}

TEST_F(UnderLanes, ARealControlWheelOverALaneZoomsAsOverABlock)
{
    scene();
    DeltaView lane(desk, track, *runner);
    lane.setSize(1000, 120);
    gui::OnScreen screen(lane);
    // A quarter of the way into the plot. The zoom depends on where the pointer stands, so the
    // block below must get the same point for the two spans to be comparable.
    juce::Point<float> const at{127 + 871 / 4.0f, 60};
    screen.move(at);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.5f;
    // The pressed modifier is a global of JUCE, which the peer's wheel handling reads. It has to
    // be cleared right after the event, or later events and tests would still see the key held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::commandModifier;
    lane.getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at,
                                     juce::Time::currentTimeMillis() + 1000, wheel);
    juce::ModifierKeys::currentModifiers = {};
    auto const lane0 = desk.spanFrom, lane1 = desk.spanTo;
    EXPECT_LT(lane1 - lane0, 1.0) << "zoomed in";

    // Back to the full track, so that both zooms start from the same span. The block has the
    // lane's width and its body the same left and right edges, so an equal wheel step must end in
    // an equal span.
    desk.setSpan(0, 1);
    BlockView block(2, desk, track, *runner, nullptr);
    block.setSize(1000, 126);
    juce::MouseEvent const e(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::commandModifier,
                             0, 0, 0, 0, 0, &block, &block, juce::Time::getCurrentTime(), at,
                             juce::Time::getCurrentTime(), 1, false);
    block.mouseWheelMove(e, wheel);
    EXPECT_DOUBLE_EQ(desk.spanFrom, lane0);
    EXPECT_DOUBLE_EQ(desk.spanTo, lane1);
}

TEST_F(UnderLanes, ASwapInPlaceRenewsTheDeltaFigures)
{
    scene();
    DeltaView lane(desk, track, *runner);
    lane.setSize(1000, 120);
    auto& m = at(2);
    m.samples = std::make_shared<Tone>(0.5f);
    auto const& source = track.track()->report;
    auto const before = lane.infoCells(m, source);
    ASSERT_EQ(before.size(), 2u);

    // The same report object and length, louder: a swap keeps the address, only the samples change.
    for (auto& c : m.measured->report.columns)
        c.peak *= 0.5f;
    // The figures are kept from the first call. Editing the peaks inside the same report goes
    // unnoticed as long as the samples are the same object.
    EXPECT_EQ(lane.infoCells(m, source)[0].text, before[0].text) << "same report, same samples: kept";
    // The new tone is built before the old one is released, so it cannot land at the same address.
    // Clearing the pointer first would lose that guarantee.
    m.samples = std::make_shared<Tone>(0.25f);
    auto const after = lane.infoCells(m, source);
    EXPECT_NE(after[0].text, before[0].text) << "new samples: the lift is worked out again";
}
