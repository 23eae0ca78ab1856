/*
 * Walks the whole desk screen end to end: a generated source is measured, mastered for Spotify by
 * the real runner, played, drawn and, in the first test, opened again from its project folder.
 * Road puts the screen into a window and sends real clicks; the tests then pump the message loop
 * until the desk shows the result or a limit passes. The second test takes the same road in German
 * and reads the drawer's texts. The screen, its model and the record of what was heard come from
 * ScreenParts, and the runner has to settle before close() takes the screen down.
 */
#include "vantrel/app/desk/DeskScreen.h"

#include "measure/picture/Theme.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/VantrelWords.h"
#include "measure/SpokenLanguage.h"
#include "vantrel/app/tests/fixtures/Clicks.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/ScreenFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "vantrel/app/tests/fixtures/TestImages.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;

// Initialising a global registers the environment before the tests run, which GoogleTest requires;
// it also takes ownership of the object, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** Counts the masters of a desk that were ever seen being made. */
struct Making : Desk::Listener
{
    // The listener signs off in its destructor, so it has to be destroyed before the desk it
    // watches.
    explicit Making(Desk& d) : desk(d) { desk.listeners.add(this); }
    ~Making() override { desk.listeners.remove(this); }
    void masterMoved(int n) override
    {
        // Each matching notification adds one, so a single master can be counted several times.
        // The test relies only on the count staying 0.
        if (auto const* m = desk.find(n); m != nullptr && (m->state == MasterState::running || m->state == MasterState::mastered))
            ++seen;
    }
    Desk& desk;
    int seen = 0;
};

struct Road : screen_test::ScreenParts
{
    /** The source's length: 20 s, or 6 s under the race run's short programme (its threads run
        many times slower). */
    static double sourceSeconds() { return testing::shortProgramme() ? 6.0 : 20.0; }

    testing::TempFolder folder;
    std::unique_ptr<gui::OnScreen> shown;

    /** A window of the desk over the measured source, on the display. */
    void open(juce::File const& source, std::function<void()> const& beforeTrack = {})
    {
        // The order matters: beforeTrack runs once the desk exists but before the track is set, so
        // a listener added there also sees what setting the track sets off. A failed ASSERT leaves
        // only this helper, not the test that called it.
        make();
        place(1000, 700);
        shown = std::make_unique<gui::OnScreen>(*content);
        if (beforeTrack)
            beforeTrack();
        juce::String error;
        auto measured = masterfiles::measure(source, error);
        ASSERT_TRUE(measured.has_value()) << error;
        model.setTrack(std::move(*measured));
        gui::pump();
    }

    void close()
    {
        // The window was built on *content, so it goes first. The pointer to the screen is then
        // cleared until the next open() makes a new one.
        shown.reset();
        content.reset();
        screen = nullptr;
    }

    /** A real click at the middle of an area of a component, waited for until it has done what
        it should. */
    void click(juce::Component& part, juce::Rectangle<int> area, std::function<bool()> const& done)
    {
        // The area is in the part's own coordinates, while the window expects those of the content
        // it shows. A failure here ends only this helper, which is why tests check the outcome
        // once more after a click they depend on.
        auto const at = content->getLocalArea(&part, area).getCentre();
        ASSERT_TRUE(test_clicks::clickUntil(*shown, at, done)) << "the click at " << at.toString() << " did nothing in time";
    }

    /** The laid-out item of a list that shows a target key, or null. */
    static TargetList::Item const* rowOf(TargetList const& list, std::string const& key)
    {
        // The result points into the list's layout, so it is looked up afresh for each click
        // rather than kept.
        for (auto const& item : list.layout())
            if (item.kind == TargetList::row && item.row != nullptr && item.row->key == key)
                return &item;
        return nullptr;
    }
};

THREADED_TEST_F(Road, ASourceMasteredForSpotifyThroughRealClicksAndOpenedAgain)
{
    // Checked before anything is written, so that a wrong root stops the test before it makes a
    // project there.
    ASSERT_TRUE(ProjectFolder::root().isAChildOf(juce::File(testing::testHome().string())))
        << "the projects lie in the test's own home";
    auto const source = testing::makeSource(folder / "Road Song.wav", sourceSeconds(), -20.0);
    open(source);
    ASSERT_TRUE(screen->hasProject());
    auto& desk = screen->desk;
    auto& bar = *screen->toolbar;

    // The master pill's left part opens the picker.
    auto const pill = bar.masterPill.getLocalBounds();
    // The pill is cut off where the GO area begins, so the middle of what is clicked lies outside
    // GO.
    click(bar.masterPill, pill.withRight(bar.masterPill.goArea().getX()), [&] { return screen->picker->isVisible(); });
    ASSERT_TRUE(screen->picker->isVisible());
    auto& picker = *screen->picker;
    TargetList::Item const* more = nullptr;
    for (auto const& item : picker.first.layout())
        if (item.kind == TargetList::more)
            more = &item;
    ASSERT_NE(more, nullptr);
    click(picker.first, more->bounds(), [&] { return picker.isMoreOpen(); });
    ASSERT_TRUE(picker.isMoreOpen());

    // Spotify may be in either list. The list is remembered with the row, since the row's bounds
    // count from that list's corner.
    auto const* spotify = rowOf(picker.second, "spotify");
    auto* spotifyList = &picker.second;
    if (spotify == nullptr)
    {
        spotify = rowOf(picker.first, "spotify");
        spotifyList = &picker.first;
    }
    ASSERT_NE(spotify, nullptr);
    click(*spotifyList, spotify->bounds(), [&] { return desk.wished("spotify"); });
    EXPECT_TRUE(desk.wished("spotify"));

    // A copy, because each click below takes a key out of desk.wishes while the loop is still
    // running.
    auto const modes = desk.wishes;
    for (auto const& key : modes)
    {
        if (key == "spotify")
            continue;
        auto const* row = rowOf(picker.first, key);
        ASSERT_NE(row, nullptr) << key;
        click(picker.first, row->bounds(), [&] { return !desk.wished(key); });
    }
    ASSERT_EQ(desk.wishes, std::vector<std::string>{"spotify"});

    click(bar.masterPill, bar.masterPill.goArea(), [&] { return !desk.masters.empty() && !picker.isVisible(); });
    EXPECT_FALSE(picker.isVisible()) << "GO closes the picker";
    ASSERT_EQ(desk.masters.size(), 1u);
    int const n = desk.masters[0].number;
    ASSERT_EQ(n, 1);

    // A failed master ends the wait too, so the check below can print its reason without sitting
    // out the limit. Done is not enough by itself: the master must also be settled, with no work
    // left in afterProgress.
    ASSERT_TRUE(gui::pumpUntil(
        [&] {
            auto const* m = desk.find(n);
            return m == nullptr || m->state == MasterState::failed || (Desk::done(*m) && m->settled && !m->afterProgress);
        },
        480000));
    auto const& made = *desk.find(n);
    ASSERT_EQ(made.state, MasterState::done) << made.failure;
    auto const file = screen->runner.folder()->folder.getChildFile("#1 Spotify.wav");
    ASSERT_EQ(made.file, file);
    ASSERT_TRUE(file.existsAsFile());
    // The file's folder is the project, and that lies directly under the root.
    EXPECT_EQ(file.getParentDirectory().getParentDirectory(), ProjectFolder::root());
    juce::String error;
    // The finished file is measured again from disk, so the loudness and peak checked here are
    // those of the written audio and not the desk's own record.
    auto const measured = masterfiles::measure(file, error);
    ASSERT_TRUE(measured && measured->report.integrated && measured->report.truePeak) << error;
    EXPECT_NEAR(*measured->report.integrated, -14.0, 0.1);
    EXPECT_LE(*measured->report.truePeak, -1.0);
    // Kept to show after reopening that the file was not written a second time.
    auto const written = file.getLastModificationTime();

    // The one master asked for is heard as soon as it is done; 0 goes back to the original, and
    // a click on its block makes it the master heard again, level-matched to the source.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().file, file);
    ASSERT_TRUE(screen->keyTaken(juce::KeyPress('0', {}, '0')));
    ASSERT_EQ(desk.active, 0);
    ASSERT_EQ(heard.back().file, source);
    auto* block = screen->stack->blockOf(n);
    ASSERT_NE(block, nullptr);
    // Emptied so that the size check below counts only what the click on the block sends.
    heard.clear();
    auto const body = BlockView::bodyOf(block->getLocalBounds().toFloat()).toNearestInt();
    click(*block, body.withSizeKeepingCentre(20, 20), [&] { return desk.active == n && !heard.empty(); });
    ASSERT_EQ(desk.active, n);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].file, file);
    double const source_lufs = *model.track()->report.integrated;
    // Level matching is the source's loudness less the master's: about -20 - (-14) = -6. The first
    // check uses the measured values and is tight; the second allows for both files missing their
    // targets slightly.
    EXPECT_NEAR(heard[0].gain, source_lufs - *made.measured->report.integrated, 1e-9);
    EXPECT_NEAR(heard[0].gain, -6.0, 0.15);
    // The test sets neither cue nor pre-roll, so the switch keeps the position.
    EXPECT_DOUBLE_EQ(heard[0].start, -1.0);
    EXPECT_TRUE(screen->drawer->allRows().contains("#1")) << "the drawer reads the master heard";
    EXPECT_GT(screen->drawer->rowCount(), 3);

    gui::pump();
    auto const picture = content->createComponentSnapshot(content->getLocalBounds(), true, 1.0f);
    test_images::saveArtefact(picture, "desk-e2e.png");
    // Every second pixel is sampled in both directions, a quarter of the area, and those that
    // differ from the plain lane colour are counted. Over 500 such samples mean that something was
    // drawn, not merely an empty lane.
    auto const wave = content->getLocalArea(block, body).reduced(4, 20);
    int marked = 0;
    for (int y = wave.getY(); y < wave.getBottom(); y += 2)
        for (int x = wave.getX(); x < wave.getRight(); x += 2)
            marked += picture.getPixelAt(x, y) == meter::theme::kLane ? 0 : 1;
    EXPECT_GT(marked, 500) << "its block draws a wave";

    // Opened again: master 1 comes back made, nothing is mastered again.
    ASSERT_TRUE(screen->runner.settle(20000));
    // The references desk, bar, picker, block and made belong to the screen closed here, so the
    // lines below go through screen again. The file and its time are copies and stay usable.
    close();
    heard.clear();
    std::unique_ptr<Making> making;
    // Attached before the track is set, so a master being made during the reopening would be
    // noticed.
    open(source, [&] { making = std::make_unique<Making>(screen->desk); });
    ASSERT_TRUE(gui::pumpUntil([&] { auto const* m = screen->desk.find(1); return m != nullptr && Desk::done(*m); }, 60000));
    gui::pump();
    EXPECT_EQ(making->seen, 0) << "restored, not made again";
    EXPECT_EQ(screen->desk.masters.size(), 1u);
    EXPECT_EQ(screen->desk.find(1)->file, file);
    EXPECT_EQ(file.getLastModificationTime(), written);
    EXPECT_NE(screen->stack->blockOf(1), nullptr);
    ASSERT_TRUE(screen->runner.settle(20000));
    // Let go while the desk still exists, since the destructor removes itself from desk.listeners.
    making.reset();
}

THREADED_TEST_F(Road, AMasterMadeInGermanExplainsItsReadingsInGermanWithoutAKey)
{
    // Words and languages are set before the screen is opened, so everything it builds and the
    // master it makes start out in German.
    ShellWords::use(deskShellWords);
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::de);
    ASSERT_TRUE(SpokenLanguage::set("de"));
    auto const source = testing::makeSource(folder / "Lied.wav", sourceSeconds(), -20.0);
    open(source);
    ASSERT_TRUE(screen->hasProject());
    auto& desk = screen->desk;
    // The wish is set and GO called directly; the clicks leading there belong to the test above.
    desk.setWishes({"spotify"});
    ASSERT_NE(screen->toolbar->onGo, nullptr);
    screen->toolbar->onGo();
    ASSERT_TRUE(gui::pumpUntil(
        [&] {
            // A missing master ends the wait as well, and the check after it reports that.
            auto const* m = desk.find(1);
            return m == nullptr || m->state == MasterState::failed || (Desk::done(*m) && m->settled && !m->afterProgress);
        },
        480000));
    ASSERT_NE(desk.find(1), nullptr);
    ASSERT_EQ(desk.find(1)->state, MasterState::done) << desk.find(1)->failure;
    desk.setActive(1);
    gui::pump();

    auto& drawer = *screen->drawer;
    // Rows and their areas are separate lists, and a row's index is used below to find its area,
    // so there must be at least as many areas as rows.
    ASSERT_TRUE(gui::pumpUntil([&] { return drawer.rows.size() > 8 && drawer.rowAreas.size() >= drawer.rows.size(); }, 10000));
    juce::StringArray helps;
    // The notes are UTF-8; without fromUTF8 the umlauts searched for below would not match.
    for (auto const& row : drawer.rows)
        helps.add(juce::String::fromUTF8(row.note.c_str()));
    auto const all = helps.joinIntoString("\n");
    // A key in the text means it was shown in place of its words.
    for (auto const key : ShellWords::keys())
        EXPECT_FALSE(all.contains(juce::String(std::string(key)))) << "the key " << key << " reached the drawer";
    EXPECT_TRUE(all.contains("Obergrenze: ")) << all;
    EXPECT_TRUE(all.contains(juce::String::fromUTF8("Durchläufe: "))) << all;
    for (auto const& row : drawer.rows)
        if (row.id == ReadingId::devices)
        {
            auto const lines = juce::StringArray::fromLines(juce::String::fromUTF8(row.note.c_str()));
            // Seven lines are expected, the high-pass first. An ending of \": off\" or the word
            // \"ceiling\" would be English left among the German.
            ASSERT_EQ(lines.size(), 7) << row.note;
            EXPECT_TRUE(lines[0].startsWith("Hochpass: ")) << lines[0];
            for (auto const& line : lines)
                EXPECT_FALSE(line.endsWith(": off") || line.contains("ceiling")) << line;
        }
    // The master's log speaks the desk's language too.
    ASSERT_TRUE(desk.find(1)->facts.has_value());
    juce::StringArray log;
    for (auto const& line : desk.find(1)->facts->log)
        log.add(juce::String::fromUTF8(line.text.c_str()));
    EXPECT_TRUE(log.joinIntoString("\n").contains(juce::String::fromUTF8("Geräte: "))) << log.joinIntoString("\n");

    // The row that says the ceiling explains itself; the picture shows its help in the viewer.
    for (std::size_t i = 0; i < drawer.rows.size(); ++i)
        if (drawer.rows[i].note.find("Obergrenze: ") != std::string::npos)
        {
            // The area is narrowed to 40 px, so the click lands 20 px from the row's left edge.
            // One matching row is enough, hence the break.
            click(drawer, drawer.rowAreas[i].toNearestInt().withWidth(40),
                  [&] { return drawer.viewer.getText().contains("Obergrenze: "); });
            break;
        }
    gui::pump();
    EXPECT_TRUE(drawer.viewer.getText().contains("Obergrenze: ")) << drawer.viewer.getText();
    auto const picture = drawer.createComponentSnapshot(drawer.getLocalBounds(), true, 1.0f);
    gui::writeArtefact(picture, "desk-drawer-help-de.png");

    ASSERT_TRUE(screen->runner.settle(20000));
    close();
    // Phrasebook::shared() is one object for the whole program, so the language is put back to
    // English for tests that run later, once the German screen is closed.
    SpokenLanguage::set("en");
    i18n::Phrasebook::shared().setLanguage(i18n::Lang::en);
    ShellWords::use({});
}

} // namespace
} // namespace orvello::vantrel
