/*
 * Checks how reports made through a relay reach a master on the desk. A relay is made from the
 * runner's guard, a master number and a flag for consent to clipping; its reports are posted to
 * the message thread, so a test has to pump messages before it looks at the desk. The cases cover
 * many reports merged into one message, reports that outlive their project or their runner, and
 * refusals of a clipping source. The desk is declared before its runner, which works on it and has
 * to go first.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using testing::TempFolder;

// Registered while statics are initialised, before the tests run; googletest owns the environment
// and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

MasterProgress passOf(int pass)
{
    MasterProgress p;
    // The divisor is a double, so pass 100 gives 0.5 and not an integer 0.
    p.bar = pass / 200.0;
    p.pass = pass;
    p.stage = Stage::pass;
    return p;
}

Master& running(Desk& desk, const std::string& key)
{
    Master& m = desk.add(key, MasterRunner::nameOf(key), 0);
    // State and job are set by hand, so reports find a running master though no worker was started
    // for it.
    m.state = code(MasterState::running);
    m.job = 41;
    return m;
}

THREADED_TEST(MasterRunnerRelay, AHundredReportsWhileTheMessageThreadIsBusyBecomeOneMessageShowingTheLast)
{
    Desk desk;
    MasterRunner runner(desk);
    running(desk, "spotify");
    testing::DeskCounts counts;
    desk.listeners.add(&counts);
    auto relay = MasterRunner::Relay::make(runner.guard(), 1, false);

    std::thread worker([&] {
        for (int pass = 1; pass <= 100; ++pass)
            relay->progress(passOf(pass));
    });
    // This thread runs the messages and is blocked here, so no report can be shown before the
    // hundredth is made.
    worker.join();
    testing::pumpPosted();
    EXPECT_EQ(counts.moved, std::vector<int>{1});
    EXPECT_EQ(desk.find(1)->progress.pass, 100);

    relay->progress(passOf(101));
    ASSERT_TRUE(testing::pumpUntil([&] { return counts.moved.size() == 2; }));
    EXPECT_EQ(desk.find(1)->progress.pass, 101) << "a report after the message ran posts again";
    // The counts are destroyed before the desk, so they must leave its listeners first.
    desk.listeners.remove(&counts);
}

THREADED_TEST(MasterRunnerRelay, ReportsOfAProjectLeftAreDroppedAndTheNewProjectsMasterIsUntouched)
{
    TempFolder outside;
    const juce::File a = testing::makeSource(outside / "a.wav", 1);
    const juce::File b = testing::makeSource(outside / "b.wav", 1);
    Desk desk;
    MasterRunner runner(desk);
    runner.open(a);
    running(desk, "spotify");
    auto relay = MasterRunner::Relay::make(runner.guard(), 1, false);
    relay->progress(passOf(3)); // posted before the open, run after it

    // Both projects have a master 1, so the number alone cannot tell a late report from a current
    // one.
    runner.open(b);
    running(desk, "spotify");
    relay->progress(passOf(4));
    relay->mastered(testing::scriptedResult("spotify"));
    relay->damaged(DamageResult{DamageGrade::annoying, "annoying", DamageScore{-2.5, 0.4}, {}, {}});
    relay->failed("boom", FailReason::told);
    // A message can start file work, and finished file work can post again, hence the two rounds.
    ASSERT_TRUE(runner.settle(20000));
    testing::pumpPosted();
    ASSERT_TRUE(runner.settle(20000));
    testing::pumpPosted();

    const Master* m = desk.find(1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->state, MasterState::running);
    EXPECT_EQ(m->progress.pass, 0);
    EXPECT_EQ(m->damage, DamageGrade::none);
    EXPECT_TRUE(m->failure.empty());
    EXPECT_FALSE(m->facts.has_value());
    EXPECT_TRUE(ProjectFolder(b).masters().empty());
}

TEST(MasterRunnerRelay, ReportsAfterTheRunnerIsGoneAreDroppedWithoutTouchingIt)
{
    Desk desk;
    auto runner = std::make_unique<MasterRunner>(desk);
    running(desk, "spotify");
    auto relay = MasterRunner::Relay::make(runner->guard(), 1, false);
    relay->progress(passOf(1));
    relay->failed("in flight", FailReason::told);
    // Two reports are still waiting to run here. The desk outlives the runner, so any effect they
    // had would show on it.
    runner.reset();

    relay->progress(passOf(2));
    relay->mastered(testing::scriptedResult("spotify"));
    relay->stopped(StopResult{});
    relay->fitted(FitResult{});
    relay->failed("after", FailReason::clippedSource);
    testing::pumpPosted();
    EXPECT_EQ(desk.find(1)->state, MasterState::running);
    EXPECT_EQ(desk.find(1)->progress.pass, 0);
    EXPECT_TRUE(desk.find(1)->failure.empty());
}

THREADED_TEST(MasterRunnerRelay, ARefusalForClippingIsAskedOnceWithoutConsentAndToldAsItIsWithIt)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "clip.wav", 1);
    Desk desk;
    MasterRunner runner(desk);
    int asked = 0;
    runner.onClippedRefused = [&] { ++asked; };
    runner.open(song);
    running(desk, "spotify");
    running(desk, "club");
    running(desk, "lp");

    auto consented = MasterRunner::Relay::make(runner.guard(), 3, true);
    consented->failed("the core refused the clipping source", FailReason::clippedSource);
    ASSERT_TRUE(testing::pumpUntil([&] { return desk.find(3)->state == MasterState::failed; }));
    EXPECT_EQ(desk.find(3)->failure, "the core refused the clipping source");
    EXPECT_FALSE(desk.find(3)->clippedRefused);
    EXPECT_EQ(asked, 0);

    // The relay is a temporary, so the posted report must not need the caller to keep it. Two
    // refusals arrive, yet the question is asked once.
    for (int n : {1, 2})
        MasterRunner::Relay::make(runner.guard(), n, false)->failed("refused", FailReason::clippedSource);
    ASSERT_TRUE(testing::pumpUntil([&] { return desk.find(1)->state == MasterState::failed && desk.find(2)->state == MasterState::failed; }));
    for (int n : {1, 2})
    {
        EXPECT_EQ(desk.find(n)->failure, "the original clips");
        EXPECT_TRUE(desk.find(n)->clippedRefused);
    }
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace orvello::vantrel
