/*
 * Checks the desk's legend bar by painting it into an image and reading back its laid-out items,
 * its version area and single pixels. The fixture supplies a desk with one measured master, so the
 * bar has gain-reduction and loudness entries to show. After a change of size or desk state the
 * tests paint first and read afterwards. Two tests also put the bar on screen to drive real
 * pointer input and its timer through the message loop, and clicks are then judged by the desk's
 * view and the about hook.
 */
#include "vantrel/app/desk/LegendBar.h"

#include "vantrel/app/blocks/Stripe.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/DeskWordsTest.h"
#include "vantrel/app/tests/fixtures/TestImages.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/picture/Theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace theme = meter::theme;
using test_clicks::clickUntil;

// Static initialisation registers the environment before the first test runs. GoogleTest takes
// ownership of the pointer, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** A desk whose one done master has a limiter trace drawn in the blocks, so the GR group shows. */
struct LegendTest : test_words::DeskWordsTest
{
    void SetUp() override
    {
        // The base fixture is set up first, then the master is filled in and made active. The
        // limiter's trace has three points 0.01 s apart that fall to -2 dB.
        test_words::DeskWordsTest::SetUp();
        Master& m = desk.add("club", "Club / DJ", 0);
        m.state = code(MasterState::done);
        m.measured = Measured{};
        m.facts = MasterResult{};
        GainTrace trace;
        trace.device = "limiter";
        trace.secondsPerPoint = 0.01;
        trace.reductionDb = {0.0f, -1.0f, -2.0f};
        m.facts->gainTraces.push_back(trace);
        desk.setPlace(Desk::Pane::gainReduction, Desk::Place::inBlocks);
        desk.setActive(m.number);
    }

    // Renders the bar with its children over the theme's ground colour. Pixel checks therefore
    // compare against colours blended over that ground, not over transparency.
    juce::Image paint(LegendBar& bar)
    {
        juce::Image image(juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g(image);
        g.fillAll(theme::kGround);
        bar.paintEntireComponent(g, true);
        return image;
    }

    // Keeps the order of the bar's items, so the comparisons check the sequence of entries as well
    // as which ones are present.
    static std::vector<Trace> tracesOf(LegendBar const& bar)
    {
        std::vector<Trace> traces;
        for (auto const& item : bar.items)
            traces.push_back(item.trace);
        return traces;
    }

    static float widthOf(Trace t) { return theme::textBounds(LegendBar::font(), LegendBar::wordOf(t)).getWidth(); }

    Desk desk;
};

TEST_F(LegendTest, ANarrowerBarDropsTheKeysThenShortTermThenMomentaryThenGainReduction)
{
    ASSERT_TRUE(desk.grShown());
    LegendBar bar(desk);
    bar.setVersion("Vantrel 1.0.0", {});
    // The widths are measured with the bar's own font instead of being written as numbers, so the
    // cases hold whatever font the machine supplies. An entry takes its word plus 40 px, the
    // gain-reduction group 46 px more, and the version its rounded-up text plus 18.
    float const version = std::ceil(theme::textBounds(LegendBar::font(), "Vantrel 1.0.0").getWidth()) + 18.0f;
    float gr = 46;
    for (Trace t : {Trace::cutPeaks, Trace::limiter, Trace::saturation, Trace::glue})
        gr += widthOf(t) + 40;
    float const momentary = widthOf(Trace::momentary) + 40;
    float const shortTerm = widthOf(Trace::shortTerm) + 40;

    using T = Trace;
    std::vector<T> const all{T::cutPeaks, T::limiter, T::saturation, T::glue, T::momentary, T::shortTerm};
    struct Case
    {
        // The cases sit on either side of each threshold. The keys need 60 px beyond all entries,
        // so 59 drops them. One pixel short of the whole drops short-term, and one pixel short of
        // the group plus momentary drops momentary. One pixel short of the group removes all four
        // of its entries together.
        float free; // the width left after the version
        std::vector<T> traces;
        bool keys;
    };
    for (Case const& c : std::vector<Case>{{gr + momentary + shortTerm + 60, all, true},
                                           {gr + momentary + shortTerm + 59, all, false},
                                           {gr + momentary + shortTerm - 1, {all.begin(), all.begin() + 5}, false},
                                           {gr + momentary - 1, {all.begin(), all.begin() + 4}, false},
                                           {gr - 1, {}, false},
                                           {0, {}, false}})
    {
        // The 32 is a 16 px margin at both ends. Rounding up adds less than one pixel, so a case
        // that is one pixel short stays short.
        bar.setSize(static_cast<int>(std::ceil(c.free + version + 32)), 24);
        paint(bar);
        EXPECT_EQ(tracesOf(bar), c.traces) << c.free;
        EXPECT_EQ(bar.keysShown, c.keys) << c.free;
        EXPECT_FALSE(bar.versionArea.isEmpty()) << c.free;
    }
    // Narrower than the version itself: the version is cut to the free width, never dropped.
    bar.setSize(60, 24);
    // 60 px less the two 16 px margins leaves the 28 px expected for the version.
    paint(bar);
    EXPECT_EQ(bar.versionArea, juce::Rectangle<float>(16, 0, 28, 24));
    EXPECT_TRUE(bar.items.empty());

    // Without the gain-reduction pane only the two loudness entries show.
    desk.setPlace(Desk::Pane::gainReduction, Desk::Place::off);
    bar.setSize(1200, 24);
    paint(bar);
    EXPECT_EQ(tracesOf(bar), (std::vector<T>{T::momentary, T::shortTerm}));
    EXPECT_TRUE(bar.keysShown);
}

TEST_F(LegendTest, RealClicksHideAndShowATraceAndReachTheAboutHook)
{
    LegendBar bar(desk);
    int about = 0;
    bar.onAbout = [&] { ++about; };
    bar.setVersion("Vantrel 1.0.0", {});
    bar.setSize(1200, 24);
    gui::OnScreen screen(bar);
    gui::pump();
    paint(bar);

    auto areaOf = [&](Trace t) {
        for (auto const& item : bar.items)
            if (item.trace == t)
                return item.area;
        return juce::Rectangle<float>();
    };
    // Repaints after the click so that the item areas and the version area read next belong to the
    // new state.
    auto click = [&](juce::Point<float> at, auto const& done) {
        EXPECT_TRUE(clickUntil(screen, at, done)) << "the click at " << at.toString() << " did nothing in time";
        paint(bar);
    };
    auto const limiter = areaOf(Trace::limiter);
    ASSERT_FALSE(limiter.isEmpty());
    // In the view's array, index 4 follows the limiter and index 0, used further down, follows
    // short-term.
    click(limiter.getCentre(), [&] { return !desk.view().shown[4]; });
    EXPECT_FALSE(desk.view().shown[4]);
    // Taking the array into a local first makes begin and end come from one object. Exactly one
    // false entry shows that the click left the other traces alone.
    auto const shown = desk.view().shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), false), 1);

    // The hidden word is struck through at mid height, its swatch faded to 0.35.
    auto image = paint(bar);
    test_images::saveArtefact(image, "desk-legend.png");
    int const midY = 12;
    // From the item's left edge, 8 px lands in the swatch and 24 px in the word. Both are read at
    // y 12, the middle of the 24 px bar.
    auto const struck = image.getPixelAt(static_cast<int>(limiter.getX()) + 24, midY);
    auto const line = theme::kGround.overlaidWith(theme::kMuted.withMultipliedAlpha(0.55f));
    EXPECT_NEAR(struck.getRed(), line.getRed(), 3);
    EXPECT_NEAR(struck.getBlue(), line.getBlue(), 3);
    auto const swatch = image.getPixelAt(static_cast<int>(limiter.getX()) + 8, midY);
    auto const faded = theme::kGround.overlaidWith(stripe::colourOf(Trace::limiter).withMultipliedAlpha(0.35f));
    EXPECT_NEAR(swatch.getGreen(), faded.getGreen(), 3);
    // Glue was not clicked, so its swatch must match the trace colour exactly, without blending or
    // tolerance.
    auto const glue = areaOf(Trace::glue);
    auto const full = image.getPixelAt(static_cast<int>(glue.getX()) + 8, midY);
    EXPECT_EQ(full.getARGB(), stripe::colourOf(Trace::glue).getARGB());

    click(limiter.getCentre(), [&] { return desk.view().shown[4]; });
    EXPECT_TRUE(desk.view().shown[4]);
    click(areaOf(Trace::shortTerm).getCentre(), [&] { return !desk.view().shown[0]; });
    EXPECT_FALSE(desk.view().shown[0]);

    EXPECT_EQ(about, 0);
    click(bar.versionArea.getCentre(), [&] { return about > 0; });
    EXPECT_EQ(about, 1);
    // The tooltip depends on where the pointer is: moving from the version to an entry must empty
    // it again.
    screen.move(bar.versionArea.getCentre());
    EXPECT_EQ(bar.getTooltip(), "Version and updates");
    screen.move(limiter.getCentre());
    EXPECT_EQ(bar.getTooltip(), "");
}

TEST_F(LegendTest, ANewerReleaseDrawsTheDotWithinHalfASecond)
{
    LegendBar bar(desk);
    std::atomic<bool> newer{false};
    bar.setVersion("Vantrel 1.0.0", [&] { return newer.load(); });
    bar.setSize(900, 24);
    gui::OnScreen screen(bar);
    paint(bar);
    EXPECT_FALSE(bar.newerKnown);
    // Taken before the release is announced, as the reference for the 13 px that the dot adds to
    // the version area.
    float const plain = bar.versionArea.getWidth();

    // The answer is asked again twice a second, so a change shows within half a second; the wait
    // itself is generous for a busy machine.
    EXPECT_EQ(bar.getTimerInterval(), 500);
    newer = true;
    // Pumping runs the message loop, which the bar's timer needs in order to fire and ask the
    // callback again.
    ASSERT_TRUE(gui::pumpUntil([&] { return bar.newerKnown; }, 20000));
    auto const image = paint(bar);
    EXPECT_EQ(bar.versionArea.getWidth(), plain + 13);
    auto const dot = image.getPixelAt(static_cast<int>(bar.versionArea.getX()) + 4, 12);
    EXPECT_EQ(dot.getARGB(), 0xffff8a3du);
    screen.move(bar.versionArea.getCentre());
    EXPECT_EQ(bar.getTooltip(), "A newer version is out: click for it");
}

TEST_F(LegendTest, TheKeysHintNamesTheActiveBlock)
{
    LegendBar bar(desk);
    bar.setSize(1400, 24);
    paint(bar);
    EXPECT_TRUE(bar.keysShown);
    EXPECT_TRUE(bar.versionArea.isEmpty()) << "no version before it is set";
    // Number 0 selects the original. Both pictures are taken at the same size with no version set,
    // so the active block is what changes between them.
    desk.setActive(0);
    auto const original = paint(bar);
    desk.setActive(desk.masters.front().number);
    auto const master = paint(bar);
    // The hint's text differs ("Original" against "#1") at its start, on the left.
    bool differs = false;
    // Starts at the bar's 16 px left margin and stops at the first pixel that differs.
    for (int x = 16; x < 200 && !differs; ++x)
        for (int y = 0; y < 24 && !differs; ++y)
            differs = original.getPixelAt(x, y) != master.getPixelAt(x, y);
    EXPECT_TRUE(differs);
}

} // namespace
} // namespace orvello::vantrel
