/*
 * Runs two desks with their own runners on one project in one process, as two open windows would,
 * and checks that each picks up what the other stores. They share the project folder and its
 * database, not memory, so a choice, a new master or a deletion shows in the other window after
 * its messages were pumped. The second test makes real masters, so it needs long waits, and its
 * helpers tell when a master is complete and describe both desks if it is not.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "targets/TargetMenu.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using testing::TempFolder;

// Registered before the tests run; googletest owns it from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// Covers real mastering, so it is far longer than the 20000 given to settling file work.
constexpr int kMasteringWait = 480000;

// A failed master is complete at once. A done one still lacks its grade, its settled readings or
// the end of its after line, so done with damage none, for example, does not count yet.
bool finished(const Master& m)
{
    return m.state == MasterState::failed || (m.state == MasterState::done && m.damage != DamageGrade::none && m.settled && !m.afterProgress);
}

std::string statesOf(const Desk& desk)
{
    std::string text;
    for (const Master& m : desk.masters)
        text += "#" + std::to_string(m.number) + " " + m.targetKey + " state " + std::to_string(m.state) + " damage "
                + std::to_string(static_cast<int>(m.damage)) + " settled " + std::to_string(m.settled) + " after "
                + std::to_string(m.afterProgress.has_value()) + " " + m.failure + "; ";
    return text;
}

// Without measured, a master in any state counts; with it, the master must be done.
bool shows(const Desk& desk, const std::string& key, bool measured)
{
    return std::any_of(desk.masters.begin(), desk.masters.end(),
                       [&](const Master& m) { return m.targetKey == key && (!measured || m.state == MasterState::done); });
}

THREADED_TEST(MasterRunnerWindows, ModesChosenInAnotherWindowAreShownAndSaid)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "two windows.wav", 3, -20);
    Desk first;
    Desk second;
    MasterRunner one(first);
    MasterRunner two(second);
    int told = 0;
    one.onWishesElsewhere = [&] { ++told; };
    two.onWishesElsewhere = [&] { ADD_FAILURE() << "its own choice is not another's"; };
    one.open(song);
    two.open(song);
    // Kept to prove that the list really changed and did not match from the start.
    const std::vector<std::string> mine = first.wishes;
    second.setWishes({"spotify", "club"});
    // The choice is compared in the form the menu offers it, not in the order typed above.
    const std::vector<std::string> theirs = TargetMenu::offered({"spotify", "club"});
    ASSERT_TRUE(testing::pumpUntil([&] { return first.wishes == theirs; }));
    EXPECT_EQ(told, 1);
    EXPECT_NE(first.wishes, mine);
    // The condition cannot come true, so this pumps for the whole time and lets a second notice
    // arrive if there is one.
    testing::pumpUntil([] { return false; }, 2500);
    EXPECT_EQ(told, 1) << "said once";
}

// Two windows of the desk on one project, each with its own connection to the database.
THREADED_TEST(MasterRunnerWindows, TwoWindowsOnOneProjectMakeMastersOfTheirOwnNumbersAndSeeEachOthers)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "two windows.wav", 3, -20);
    Desk first;
    Desk second;
    MasterRunner one(first);
    MasterRunner two(second);
    one.open(song);
    two.open(song);
    ASSERT_EQ(one.folder()->folder, two.folder()->folder);

    one.master({"club"});
    // No message runs between the two calls, so neither desk can know of the other's master.
    // Different numbers must therefore come from the shared database.
    two.master({"spotify"});
    ASSERT_EQ(first.masters.size(), 1u);
    ASSERT_EQ(second.masters.size(), 1u);
    EXPECT_NE(first.masters[0].number, second.masters[0].number) << "the numbers are reserved in the database";
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return finished(first.masters[0]) && finished(second.masters[0]); },
        kMasteringWait))
        << statesOf(first) << " / " << statesOf(second);
    ASSERT_EQ(first.masters[0].state, MasterState::done) << first.masters[0].failure;

    // Each window comes to show the other's master once the database changed.
    ASSERT_TRUE(testing::pumpUntil([&] { return shows(first, "spotify", true) && shows(second, "club", true); }))
        << statesOf(first) << " / " << statesOf(second);
    ASSERT_TRUE(one.settle(20000));
    ASSERT_TRUE(two.settle(20000));
    testing::pumpPosted();

    // A set, so two masters written under one name would count as one.
    std::set<juce::String> names;
    for (const ProjectFolder::Found& found : one.folder()->masters())
        names.insert(found.file.getFileName());
    EXPECT_EQ(names.size(), 2u);
    {
        // A third window with an empty desk shows what was stored, independent of what the first
        // two hold. It closes before the deletion below.
        Desk desk;
        MasterRunner reopened(desk);
        reopened.open(song);
        const auto stored = reopened.store()->masters(reopened.folder()->folder);
        ASSERT_EQ(stored.size(), 2u) << "every master is listed after reopening";
        for (const Master& m : stored)
            EXPECT_EQ(names.count(m.file.getFileName()), 1u) << m.file.getFileName();
    }

    // A master deleted in one window leaves the other's desk.
    const int club = std::find_if(second.masters.begin(), second.masters.end(),
                                  [](const Master& m) { return m.targetKey == "club"; })->number;
    two.remove(club);
    ASSERT_TRUE(testing::pumpUntil([&] { return first.find(club) == nullptr; }));
    EXPECT_TRUE(shows(first, "spotify", true));
}

} // namespace
} // namespace orvello::vantrel
