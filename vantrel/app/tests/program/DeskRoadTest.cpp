// The desk used through the program's own application object and window, as a person would:
// clicks on its pills and cards, and what its blocks then show, with pictures of the window
// under build/artefacts/ for people to look at.
#include "vantrel/app/blocks/BlockStack.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/ProgramFixtures.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using program_test::click;
using program_test::deskOf;
using program_test::DesktopProgram;
using program_test::openAndWait;
using program_test::picture;

const auto* const environment = ::testing::AddGlobalTestEnvironment (new gui::GuiEnvironment);

/** The wait for masters to be made: 400 s, stretched by the patience factor (the race run's
    slow threads make them many times slower). */
int const kMastering = static_cast<int> (vantrel::testing::patience (std::chrono::seconds (400)).count());

/** The words the block of master n shows for its progress. */
juce::String blockWords (DeskScreen& screen, int n)
{
    auto const* m = screen.desk.find (n);
    return m != nullptr ? BlockView::progressWords (*m, BlockView::progressOf (*m)) : juce::String();
}

void pressGo (DeskScreen& screen)
{
    auto& pill = screen.toolbar->masterPill;
    ASSERT_EQ (pill.state, MasterPill::State::ready);
    ASSERT_FALSE (pill.goRefused()) << pill.refusal;
    click (pill, pill.goArea().getCentre());
}

THREADED_TEST_F (DesktopProgram, AsksAboutAClippingOriginalBeforeAnyMasterStartsAndWaitsForTheAnswer)
{
    auto const clipping = testing::writeSource (home / "songs" / "clipping.wav", testing::programme (songSeconds(), -20.0, true));
    VantrelApplication app (nullptr);
    openAndWait (app, clipping);
    auto& screen = deskOf (app);
    auto const& masters = screen.desk.masters;
    bool started = false;
    auto const watch = [&] {
        started = started || std::any_of (masters.begin(), masters.end(), [] (Master const& m) {
                      return m.job != 0 || m.state != MasterState::waiting;
                  });
    };

    // GO at once: three masters, none sent to the pool; they show that they wait for the verdict.
    // The race run's short programme asks for the first of them only: one master passes through
    // the same question and answers, and its threads, in a third of the time.
    std::size_t const asked = testing::shortProgramme() ? 1 : 3;
    if (asked == 1)
        screen.desk.setWishes ({ screen.desk.wishes.front() });
    pressGo (screen);
    ASSERT_EQ (masters.size(), asked);
    for (auto const& m : masters)
    {
        EXPECT_EQ (m.held, MasterHold::forVerdict) << m.targetKey;
        EXPECT_TRUE (blockWords (screen, m.number).startsWith ("Checking whether the original clips"))
            << blockWords (screen, m.number);
    }
    watch();
    picture (app, "vantrel-clip-checking.png");

    // The question comes once the verdict is in; while it is open the blocks wait for the answer.
    ASSERT_TRUE (testing::pumpUntil ([&] { watch(); return screen.dialog.isVisible(); }, kMastering));
    EXPECT_EQ (screen.dialog.shown().title, "The original clips");
    for (auto const& m : masters)
    {
        EXPECT_EQ (m.held, MasterHold::forAnswer) << m.targetKey;
        EXPECT_EQ (blockWords (screen, m.number), "Waiting for your answer");
    }
    EXPECT_FALSE (started) << "a master started before the question was answered";
    picture (app, "vantrel-clip-question.png");

    // Cancel: refused, with the reason on the blocks.
    click (screen.dialog.otherButton(), screen.dialog.otherButton().getLocalBounds().getCentre());
    ASSERT_TRUE (testing::pumpUntil ([&] { return ! screen.dialog.isVisible(); }));
    for (auto const& m : masters)
    {
        EXPECT_EQ (m.state, MasterState::failed) << m.targetKey;
        EXPECT_TRUE (m.clippedRefused) << m.targetKey;
        EXPECT_EQ (m.job, 0u) << m.targetKey;
    }
    picture (app, "vantrel-clip-declined.png");

    // GO again asks again; Master makes them.
    pressGo (screen);
    ASSERT_TRUE (testing::pumpUntil ([&] { return screen.dialog.isVisible(); }));
    click (screen.dialog.actButton(), screen.dialog.actButton().getLocalBounds().getCentre());
    ASSERT_TRUE (testing::pumpUntil ([&] {
        return std::all_of (masters.begin(), masters.end(), [] (Master const& m) { return m.job != 0; });
    }));
    ASSERT_TRUE (testing::pumpUntil ([&] {
        return std::all_of (masters.begin(), masters.end(), [] (Master const& m) { return Desk::done (m) || m.state == MasterState::failed; });
    }, kMastering));
    for (auto const& m : masters)
        EXPECT_TRUE (Desk::done (m)) << m.targetKey << ": " << m.failure;
    EXPECT_TRUE (screen.runner.store()->clippedConsent());
    app.shutdown();
}

/** Every word the working blocks of the desk painted, gathered while pumping until done. */
struct PaintedWords
{
    DeskScreen& screen;
    juce::StringArray seen;
    void look()
    {
        for (auto* block : screen.stack->blocksOf())
            if (auto const& words = block->lastProgressWords(); words.isNotEmpty())
                seen.addIfNotAlreadyThere (words);
    }
    bool said (juce::String const& what) const
    {
        return std::any_of (seen.begin(), seen.end(), [&] (juce::String const& w) { return w.contains (what); });
    }
};

THREADED_TEST_F (DesktopProgram, GoUsesTheMeasurementMadeAtTheOpenInTheSessionAndAfterARestart)
{
    // Made and graded: a master left ungraded is made again at the next start.
    auto const allMade = [] (Desk const& desk) {
        return ! desk.masters.empty() && std::all_of (desk.masters.begin(), desk.masters.end(), [] (Master const& m) {
                   return (Desk::done (m) && m.damage != DamageGrade::none && ! m.afterProgress) || m.state == MasterState::failed;
               });
    };
    {
        VantrelApplication app (nullptr);
        openAndWait (app, song);
        auto& screen = deskOf (app);
        ASSERT_TRUE (testing::pumpUntil ([&] { return screen.runner.sourceMeasurement()->done(); }, kMastering));
        screen.desk.setWishes ({ "spotify" });
        PaintedWords words { screen, {} };
        pressGo (screen);
        ASSERT_TRUE (testing::pumpUntil ([&] { words.look(); return allMade (screen.desk); }, kMastering));
        EXPECT_TRUE (Desk::done (*screen.desk.find (1))) << screen.desk.find (1)->failure;
        EXPECT_FALSE (words.said ("Measuring the source")) << words.seen.joinIntoString (" | ");
        EXPECT_FALSE (words.seen.isEmpty());
        app.shutdown();
    }
    {
        // The next start finds the measurement kept with the project: done as soon as the source is read.
        VantrelApplication app (nullptr);
        openAndWait (app, song);
        auto& screen = deskOf (app);
        ASSERT_NE (screen.runner.sourceMeasurement(), nullptr);
        EXPECT_TRUE (screen.runner.sourceMeasurement()->done()) << "measured again";
        screen.desk.setWishes ({ "appleMusic" });
        PaintedWords words { screen, {} };
        pressGo (screen);
        ASSERT_TRUE (testing::pumpUntil ([&] { words.look(); return allMade (screen.desk); }, kMastering));
        auto const* made = screen.desk.find (2);
        ASSERT_NE (made, nullptr);
        EXPECT_TRUE (Desk::done (*made)) << made->failure;
        EXPECT_FALSE (words.said ("Measuring the source")) << words.seen.joinIntoString (" | ");
        picture (app, "vantrel-go-measured.png");
        app.shutdown();
    }
}

THREADED_TEST_F (DesktopProgram, AKeptGentlerTrySaysOnItsBlockThatItWasKeptAndNoFigureTheProjectLostAfterARestart)
{
    // A project whose damage stop kept its second gentler try for Dense, as an earlier run left it.
    ProjectFolder const folder (song);
    auto const file = folder.masterFile (1, "Dense (2)");
    testing::writeSource (file.getFullPathName().toStdString(), testing::programme (20.0, -12.4));
    juce::String error;
    auto const measured = masterfiles::measure (file, error);
    ASSERT_TRUE (measured.has_value()) << error;
    {
        auto store = ProjectStore::open (folder.folder, song, error);
        ASSERT_NE (store, nullptr) << error;
        auto m = program_test::madeMaster (1, "curve4Dense", "Dense", file, -10.0, *measured->report.integrated);
        m.damage = DamageGrade::perceptible;
        m.damageScore = DamageScore { -0.8, 0.1 };
        store->put (m);
        store->putMeasured (1, file, *measured);
        store->putWishes ({ "curve4Dense" });
    }

    VantrelApplication app (nullptr);
    openAndWait (app, song);
    auto& screen = deskOf (app);
    auto const* m = screen.desk.find (1);
    ASSERT_NE (m, nullptr);
    ASSERT_TRUE (testing::pumpUntil ([&] { return Desk::done (*screen.desk.find (1)); }));
    ASSERT_TRUE (m->swap.has_value());
    // The project keeps the kept master only: the replaced master's loudness and damage are not
    // known, so the block says less (no "LU quieter" against the target, no "—" for the old
    // damage) rather than another story.
    EXPECT_FALSE (m->swap->replacedKnown);
    auto const words = BlockView::swapWords (*m);
    EXPECT_EQ (words, juce::String::fromUTF8 ("gentler kept \xc2\xb7 damage 0.80")) << words;
    picture (app, "vantrel-gentler-kept.png");
    auto* block = screen.stack->blockOf (1);
    ASSERT_NE (block, nullptr);
    EXPECT_FALSE (block->swapArea().isEmpty()) << "the words are not on the block";
    EXPECT_EQ (file.getFileName(), "#1 Dense (2).wav");
    app.shutdown();
}

} // namespace
} // namespace orvello::vantrel
