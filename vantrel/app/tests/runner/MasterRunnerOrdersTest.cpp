/*
 * Checks how orders become masters on the desk: the name a target gets, when an order reuses a
 * master, and what cancelling, refusal, consent and fitting do to one. Apart from the naming test,
 * each works on a project whose source is still unread, so masters stay waiting and a result is
 * set by hand, through `failed` or the desk's Master. Masters are numbered from 1 in the order
 * they are made, and that number is what `find`, `cancel`, `failed`, `fit` and `remove` take. Only
 * the last test pumps messages, to let the source arrive.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "targets/TargetNames.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using testing::TempFolder;

// Registered during static initialisation, so it is in place before the tests run; GoogleTest owns
// and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** A runner over an open project whose source is not read yet, so that masters wait. */
struct WaitingProject
{
    // The order of the members matters: the folder exists before the song is written into it, and
    // the desk outlives the runner that works on it.
    TempFolder outside;
    juce::File song = testing::makeSource(outside / "orders.wav", 1);
    Desk desk;
    MasterRunner runner{desk};
    WaitingProject() { runner.open(song); }
};

TEST(MasterRunnerOrders, NamesOfTargets)
{
    const TargetNumbers own{-14, -1};
    struct Case
    {
        std::string key;
        Character character;
        std::string name;
    };
    // The expected names build on these, so the two checks below make sure a known key does not
    // merely come back as itself, as an unknown one does.
    const std::string dense = MasterRunner::nameOf("curve4Dense");
    const std::string nuke = MasterRunner::nameOf("curve4Nuke");
    const std::string spotify = MasterRunner::nameOf("spotify");
    EXPECT_NE(dense, "curve4Dense");
    EXPECT_NE(spotify, "spotify");
    // The character shows only in the names of the curve4 modes: own numbers and a service read
    // the same when warm.
    for (const Case& c : {Case{"own", Character::neutral, ownTargetName(own)},
                          Case{"own", Character::warm, ownTargetName(own)},
                          Case{"noSuchTarget", Character::neutral, "noSuchTarget"},
                          Case{"curve4Dense", Character::warm, dense + " Warm"},
                          Case{"curve4Nuke", Character::warm, nuke + " Warm"},
                          Case{"spotify", Character::warm, spotify},
                          Case{"curve4Dense", Character::neutral, dense}})
        EXPECT_EQ(MasterRunner::nameOf(c.key, c.character, own), c.name) << c.key;
}

THREADED_TEST(MasterRunnerOrders, AMasterIsReusedForItsKeyCharacterAndOwnNumbersAndMadeAnewOtherwise)
{
    WaitingProject p;
    Desk& desk = p.desk;
    MasterRunner& runner = p.runner;
    struct Step
    {
        std::function<void()> before;
        std::vector<std::string> keys;
        std::size_t masters; ///< on the desk afterwards
        int active;          ///< the desk's active master afterwards
    };
    // The steps share one desk, so counts and numbers carry over. In the fourth, "spotify" is new
    // and becomes 3, while "curve4Dense", still warm, finds 2 again; 2 is active because its key
    // came last.
    const std::vector<Step> steps{
        {[] {}, {"curve4Dense", "curve4Dense"}, 1, 1},
        {[&] { desk.setActive(0); }, {"curve4Dense"}, 1, 1},
        {[&] { desk.setCharacter(Character::warm); }, {"curve4Dense"}, 2, 2},
        {[] {}, {"spotify", "curve4Dense"}, 3, 2},
        {[] {}, {"spotify"}, 3, 3},
        {[&] { desk.setOwn({-12, -1}); }, {"own"}, 4, 4},
        {[] {}, {"own"}, 4, 4},
        {[&] { desk.setOwn({-11, -1}); }, {"own"}, 5, 5},
        {[&] { runner.failed(3, "it broke", FailReason::told); }, {"spotify"}, 6, 6},
    };
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        steps[i].before();
        runner.master(steps[i].keys);
        EXPECT_EQ(desk.masters.size(), steps[i].masters) << "step " << i;
        EXPECT_EQ(desk.active, steps[i].active) << "step " << i;
    }
    EXPECT_EQ(desk.find(1)->character, Character::neutral);
    EXPECT_EQ(desk.find(2)->character, Character::warm);
    EXPECT_EQ(desk.find(2)->targetName, MasterRunner::nameOf("curve4Dense") + " Warm");
    EXPECT_EQ(desk.find(3)->character, Character::neutral) << "only rule-4 modes take the character";
    EXPECT_EQ(desk.find(4)->own->lufs, -12);
    EXPECT_EQ(desk.find(5)->targetName, ownTargetName({-11, -1}));
    EXPECT_EQ(desk.find(3)->state, MasterState::failed) << "the failed master stays";
    for (int n : {1, 2, 4, 5, 6})
        EXPECT_EQ(desk.find(n)->state, MasterState::waiting) << "waits for the source";
}

THREADED_TEST(MasterRunnerOrders, CancellingAWaitingMasterFailsItAtOnceAndStopLeavesFinishedMastersAlone)
{
    WaitingProject p;
    p.runner.master({"curve4Clean", "spotify", "club"});
    Master& made = *p.desk.find(3);
    // Marked done by hand, with a job number that would show if `stop` touched it.
    made.state = code(MasterState::done);
    made.job = 12;
    p.runner.cancel(1);
    EXPECT_EQ(p.desk.find(1)->state, MasterState::failed);
    EXPECT_EQ(p.desk.find(1)->failure, "cancelled");
    p.runner.stop();
    EXPECT_EQ(p.desk.find(2)->state, MasterState::failed);
    EXPECT_EQ(p.desk.find(2)->failure, "cancelled");
    EXPECT_EQ(p.desk.find(3)->state, MasterState::done);
    EXPECT_EQ(p.desk.find(3)->job, 12u);
    // No master has this number; the call has only to return.
    p.runner.cancel(99);
}

THREADED_TEST(MasterRunnerOrders, RefusedMastersAskOnceAndStartAgainOnConsent)
{
    WaitingProject p;
    int asked = 0;
    p.runner.onClippedRefused = [&] { ++asked; };
    p.runner.master({"curve4Clean", "spotify", "club"});
    // Three refusals in a row raise one question, not one for each master.
    for (int n : {1, 2, 3})
        p.runner.failed(n, "refused", FailReason::clippedSource);
    EXPECT_EQ(asked, 1);
    for (int n : {1, 2, 3})
        EXPECT_EQ(p.desk.find(n)->failure, "the original clips");

    // Asking again for refused masters asks again, once; they stay the keys' masters.
    p.runner.master({"curve4Clean", "spotify"});
    // Unlike a master that failed with `told`, a refused one is found again by its key, so the
    // count stays at three.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(p.desk.masters.size(), 3u);

    p.runner.consentClipped();
    EXPECT_TRUE(p.runner.store()->clippedConsent());
    // With the consent stored, the same order raises no further question.
    p.runner.master({"curve4Clean"});
    EXPECT_EQ(asked, 2);
}

/** Makes master n of the desk a made rule-4 master that the desk lets be fitted. */
void makeFittable(Desk& desk, int n)
{
    Master& m = *desk.find(n);
    m.state = code(MasterState::done);
    m.measured = Measured{};
    m.damage = DamageGrade::perceptible;
    m.damageScore = DamageScore{-0.9, 0.2};
    // The facts have to be set first, as the two lines after write into them.
    m.facts = testing::scriptedResult(m.targetKey);
    m.facts->audio.clear();
    m.facts->rule4 = Rule4Take{3.5, -12, std::nullopt, false};
}

THREADED_TEST(MasterRunnerOrders, APreciseMasterIsMadeOnlyWhenAllowedAndDroppedWhenItsParentIsGone)
{
    WaitingProject p;
    std::vector<FitOutcome> ended;
    p.runner.onFitEnded = [&](FitOutcome o) { ended.push_back(o); };
    p.runner.master({"curve4Clean"});
    p.runner.fit(1);
    EXPECT_EQ(p.desk.masters.size(), 1u) << "a waiting master is not fitted";
    makeFittable(p.desk, 1);
    p.runner.fit(1);
    ASSERT_EQ(p.desk.masters.size(), 2u);
    EXPECT_EQ(p.desk.find(2)->fitOf, 1);
    EXPECT_EQ(p.desk.find(2)->targetName, p.desk.find(1)->targetName);
    p.runner.fit(1);
    EXPECT_EQ(p.desk.masters.size(), 2u) << "one precise master at a time";

    // The fit is still waiting when its parent goes. By the time the source is read it has left
    // the desk, and its end is reported exactly once, with no outcome.
    p.runner.remove(1);
    ASSERT_TRUE(testing::pumpUntil([&] { return p.runner.sourceAudio() != nullptr; }));
    EXPECT_EQ(p.desk.find(2), nullptr);
    EXPECT_EQ(ended, std::vector<FitOutcome>{FitOutcome::none});
}

} // namespace
} // namespace orvello::vantrel
