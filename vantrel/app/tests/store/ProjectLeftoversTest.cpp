// What a killed window leaves in a project (reserved numbers never written, unplaced ".part"
// files) is taken back only by a window alone on the project.
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectPresence.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/StoreFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"

#include <gtest/gtest.h>

namespace orvello::vantrel
{
namespace
{

using testing::ProjectPlace;

// Each enter stands for one window. The object it returns holds the project until it is destroyed.
TEST(ProjectPresence, AWindowIsAloneOnlyWhenNoOtherHoldsTheProject)
{
    ProjectPlace place("presence");
    auto first = ProjectPresence::enter(place.folder);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->alone());
    // alone is true before share and false after it, even with no second window, so work that
    // needs the project alone has to come first.
    first->share();
    EXPECT_FALSE(first->alone());

    auto second = ProjectPresence::enter(place.folder);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->alone()) << "the first window is there";
    first.reset();
    second.reset();

    auto third = ProjectPresence::enter(place.folder);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->alone()) << "both windows left";
}

TEST(ProjectLeftovers, OnlyReservationsNeverWrittenMeasuredOrNotedAndUnplacedPartsGo)
{
    ProjectPlace place("leftovers");
    juce::String error;
    auto store = ProjectStore::open(place.folder, place.folder.getChildFile("song.wav"), error);
    ASSERT_NE(store, nullptr) << error;
    const ProjectFolder folder(place.folder.getChildFile("song.wav"));
    // The source lies inside the project, so the folder made for it is the project itself.
    // Otherwise the files below would land elsewhere.
    ASSERT_EQ(folder.folder, place.folder);

    const int written = store->reserve(folder, "spotify", "Spotify", "Spotify", 0);
    const int noted = store->reserve(folder, "club", "Club", "Club", 0);
    const int measured = store->reserve(folder, "own", "Own", "Own", 0);
    const int unwritten = store->reserve(folder, "cd", "CD", "CD", 0);
    const int alsoUnwritten = store->reserve(folder, "cd", "CD", "CD", 0);
    ASSERT_EQ((std::vector<int>{written, noted, measured, unwritten, alsoUnwritten}),
              (std::vector<int>{1, 2, 3, 4, 5}));
    // Each of the first three numbers has a different reason to stay: a file, a note or a
    // measurement. The measured one has no file on disk.
    testing::writeFile(folder.masterFile(written, "Spotify").getFullPathName().toStdString(), "RIFF");
    store->putNote(Note{7, noted, "keep this take", 1, 0});
    store->putMeasured(measured, folder.masterFile(measured, "Own"),
                       testing::measurement(folder.masterFile(measured, "Own").getFullPathName().toStdString(), 4, 2));
    testing::writeFile((place.folder.getFullPathName() + "/#4 CD.wav.part").toStdString(), "half");
    // Number 9 was never reserved. A part file goes by its name alone, with or without a
    // reservation, while notes.wav.part stays because it has no master's number.
    testing::writeFile((place.folder.getFullPathName() + "/#9 Club.wav.part").toStdString(), "half");
    testing::writeFile((place.folder.getFullPathName() + "/notes.wav.part").toStdString(), "not a master's");

    EXPECT_EQ(store->dropUnwrittenReservations(place.folder), (std::vector<int>{unwritten, alsoUnwritten}));
    EXPECT_EQ(store->numbers(), (std::vector<int>{written, noted, measured}));
    EXPECT_EQ(folder.removeUnplacedParts(), (std::vector<std::string>{"#4 CD.wav.part", "#9 Club.wav.part"}));
    EXPECT_TRUE(place.folder.getChildFile("notes.wav.part").existsAsFile());
    // 4 and 5 were taken back and 3 is the highest number left, so the next is 4 again.
    EXPECT_EQ(store->reserve(folder, "cd", "CD", "CD", 0), 4) << "no number is skipped";
}

} // namespace
} // namespace orvello::vantrel
