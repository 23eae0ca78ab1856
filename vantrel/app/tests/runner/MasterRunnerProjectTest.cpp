/*
 * Checks how a MasterRunner keeps a project's folder, its database and the Desk in step through
 * open, change, reset and close, mostly with scripted results in place of real mastering. The
 * helpers storeOf, masterFileOf and storedMaster lay a project down on disk first, and their
 * stores are released before a runner opens the same database. A test then compares the Desk with
 * what was stored, or hands results in through mastered and keepSourceMeasuring as a job would.
 * Outcomes that arrive from background work are awaited with pumpUntil before they are read.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetMenu.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFiles.h"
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

// Registered during static initialisation, before main runs the tests; GoogleTest owns the object
// from then on.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

std::shared_ptr<ProjectStore> storeOf(const juce::File& source)
{
    juce::String error;
    // Opens the store with no runner involved. A failure is reported with its text, but null is
    // still returned, so callers that dereference the result depend on the open succeeding.
    std::shared_ptr<ProjectStore> store = ProjectStore::open(ProjectFolder(source).folder, source, error);
    EXPECT_NE(store, nullptr) << error;
    return store;
}

/** Writes a master file for master n of the project of source, as a job's audio would be kept. */
juce::File masterFileOf(const juce::File& source, int n, const std::string& name, float level = 0.2f)
{
    const juce::File file = ProjectFolder(source).masterFile(n, name);
    // files::write answers with an empty string on success and with the error otherwise, so
    // comparing with "" also prints the reason when it fails.
    EXPECT_EQ(files::write(file, testing::scriptedResult("x", 1, level).audio, 44100, masterfiles::kKept), "");
    return file;
}

/** A stored master of key with a result; graded and settled when asked, measured when asked. */
Master storedMaster(ProjectStore& store, const juce::File& source, int n, const std::string& key, bool graded,
                    bool measured, Character character = Character::neutral)
{
    Master m;
    m.number = n;
    m.targetKey = key;
    // The name depends on the character as well as the key, and it goes into the file's name, so
    // both must be the values the row is stored with.
    m.targetName = MasterRunner::nameOf(key, character, {});
    m.character = character;
    m.state = code(MasterState::done);
    m.facts = testing::scriptedResult(key);
    // Only the figures belong in the row; the samples are in the master's file, written next.
    m.facts->audio.clear();
    m.file = masterFileOf(source, n, m.targetName);
    if (graded)
    {
        m.damage = DamageGrade::perceptible;
        m.damageScore = DamageScore{-0.8, 0.1};
        m.settled = true;
    }
    // The row goes in before its measurement, which is attached to it by number and file.
    store.put(m);
    if (measured)
    {
        juce::String error;
        // The file itself is measured, so the stored report really describes the audio on disk
        // rather than the scripted figures.
        store.putMeasured(n, m.file, *masterfiles::measure(m.file, error));
    }
    return m;
}

bool sameBytes(const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    // A file that cannot be read makes this false, so two missing files never pass as equal.
    return a.loadFileAsData(x) && b.loadFileAsData(y) && x == y;
}

THREADED_TEST(MasterRunnerProject, OpeningMakesTheFolderWithItsDatabaseAKeptCopyAndTheRuleFourWishes)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "song.wav", 2);
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);

    ASSERT_TRUE(runner.folder().has_value());
    const juce::File folder = runner.folder()->folder;
    // The folder is named after the source without its extension, then a space and six characters,
    // which the next check limits to lower-case hex digits: "song 0a1b2c" would pass. The wildcard
    // fixes the length, the second check the alphabet.
    EXPECT_TRUE(folder.getFileName().matchesWildcard("song ??????", false)) << folder.getFileName();
    EXPECT_TRUE(folder.getFileName().fromFirstOccurrenceOf(" ", false, false).containsOnly("0123456789abcdef"));
    EXPECT_EQ(folder.getParentDirectory(), ProjectFolder::root());
    EXPECT_NE(runner.store(), nullptr);
    EXPECT_EQ(desk.wishes, TargetMenu::offered(kRule4Modes));
    EXPECT_EQ(runner.source(), song);

    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceSamples() != nullptr; }));
    // Waits for the full size, not for the file to exist, because a copy still being written may
    // already be there. The bytes are compared only after that.
    ASSERT_TRUE(testing::pumpUntil([&] { return folder.getChildFile("song.wav").getSize() == song.getSize(); }));
    EXPECT_TRUE(folder.getChildFile("project.db").existsAsFile());
    EXPECT_TRUE(sameBytes(folder.getChildFile("song.wav"), song));
    EXPECT_EQ(runner.sourceAudio()->channels.size(), 2u);
    EXPECT_EQ(runner.sourceAudio()->sampleRate, 44100.0);
    EXPECT_EQ(runner.sourceAudio()->name, "song.wav");
    // Two seconds at 44100 samples a second: 88200 frames.
    EXPECT_EQ(runner.sourceSamples()->frames(), 2 * 44100);

    runner.close();
    EXPECT_EQ(runner.source(), juce::File());
    EXPECT_FALSE(runner.folder().has_value());
    EXPECT_EQ(runner.sourceAudio(), nullptr);
}

THREADED_TEST(MasterRunnerProject, FillingTheDeskWritesNothingBackAndLaterChangesAreKept)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "kept.wav", 1);
    Desk::View view;
    view.leastHeight = 140;
    view.drawerOpen = false;
    view.preRollSeconds = 3;
    {
        auto store = storeOf(song);
        store->putView(view);
        store->putPlace(ProjectStore::Place{0, 0.75, 0.25, 0.5});
        store->putWishes({"spotify", "curve4Clean"});
        store->putCharacter(Character::warm);
        store->putOwn(TargetNumbers{-11, -2});
        store->putNote(Note{4, std::nullopt, "mix notes", 1000, 0});
    }
    const juce::File database = ProjectFolder(song).folder.getChildFile("project.db");
    testing::FileCounts commits;
    storeOf(song).reset(); // a bare open's own commits: the project row
    // Commits are counted as writes to the database file. One open without a runner gives the
    // yardstick, and it must be above zero, or the comparison with twice its value would hold even
    // if nothing were counted.
    const int bare = commits.writtenOf(database);
    ASSERT_GT(bare, 0);

    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    // The count runs on from the bare open: if that wrote once, the total must now be two. A Desk
    // listener that stored each value again while the Desk was being filled would push it higher.
    EXPECT_EQ(commits.writtenOf(database), 2 * bare) << "the open itself commits what a bare open does, no more";
    EXPECT_EQ(desk.view().leastHeight, 140);
    EXPECT_FALSE(desk.view().drawerOpen);
    // The place was stored as {0, 0.75, 0.25, 0.5}: the second number returns as the cue and the
    // third as the start of the span.
    EXPECT_EQ(desk.cue, 0.75);
    EXPECT_DOUBLE_EQ(desk.spanFrom, 0.25);
    EXPECT_EQ(desk.wishes, (std::vector<std::string>{"spotify", "curve4Clean"}));
    EXPECT_EQ(desk.character, Character::warm);
    EXPECT_EQ(desk.own.lufs, -11);
    ASSERT_EQ(desk.notes.all().size(), 1u);
    EXPECT_EQ(desk.notes.all()[0].body, "mix notes");

    // A cue or height being dragged is written when the drag ends, not before.
    desk.setCue(1.5, true);
    EXPECT_EQ(runner.store()->place().cue, 0.75);
    desk.setCue(1.5, false);
    EXPECT_EQ(runner.store()->place().cue, 1.5);
    desk.setLeastHeight(200, false, true);
    EXPECT_EQ(runner.store()->view().leastHeight, 140);
    desk.setLeastHeight(200, false, false);
    EXPECT_EQ(runner.store()->view().leastHeight, 200);
    desk.setCharacter(Character::neutral);
    EXPECT_EQ(runner.store()->character(), Character::neutral);
    desk.notes.add(std::optional<int>{0}, "source note", 2000);
    // The stored "mix notes" and the note just added.
    EXPECT_EQ(runner.store()->notes().size(), 2u);
}

THREADED_TEST(MasterRunnerProject, RestoresStoredMastersAndFoundFilesAndRemakesOnlyWhatIsIncomplete)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "restore.wav", 2);
    const std::string spotify = MasterRunner::nameOf("spotify");
    juce::File five;
    {
        auto store = storeOf(song);
        // Each number stands for one kind of leftover: 2 is complete, 3 loses its file, 6 and 7
        // have no grade, 8 has neither grade nor measurement, and 5 is a file without a row.
        storedMaster(*store, song, 2, "curve4Clean", true, true);
        Master gone = storedMaster(*store, song, 3, "lp", true, true);
        gone.file.deleteFile();
        storedMaster(*store, song, 6, "curve4Dense", false, true);
        storedMaster(*store, song, 7, "spotify", false, true, Character::warm);
        storedMaster(*store, song, 8, "distrokid", false, false);
        five = masterFileOf(song, 5, spotify);
    }
    const juce::File two = ProjectFolder(song).masterFile(2, MasterRunner::nameOf("curve4Clean"));
    // Taken before the runner opens the project, so any later write to master 2's file would show
    // as a difference.
    const juce::File twoCopy(juce::String(outside.path().string() + "/two.wav"));
    ASSERT_TRUE(two.copyFileTo(twoCopy));

    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    // Five rows were stored: 3 drops out with its file and 5 joins from the folder, which leaves
    // 2, 5, 6, 7 and 8.
    ASSERT_EQ(desk.masters.size(), 5u);
    EXPECT_EQ(desk.find(3), nullptr) << "a row without its file goes";
    EXPECT_EQ(desk.find(2)->state, MasterState::done);
    EXPECT_NE(desk.find(2)->samples, nullptr);
    EXPECT_EQ(desk.find(5)->state, MasterState::mastered);
    EXPECT_EQ(desk.find(5)->targetKey, "spotify") << "found by its target name";
    // One above the highest number in use, 8. The gap left by 3 is not filled.
    EXPECT_EQ(desk.nextNumber, 9);

    // Masters 5 and 8 have no stored measurement, so they become done only after background work.
    // Master 6 is left out because its remake is real mastering; here it only has to have started.
    ASSERT_TRUE(testing::pumpUntil([&] {
        return runner.sourceAudio() != nullptr && desk.find(5)->state == MasterState::done && desk.find(8)->state == MasterState::done;
    }));
    struct Case
    {
        int number;
        bool remade;
    };
    // Having no grade does not decide a remake by itself: 6 and 7 both lack one, yet only 6 gets a
    // job. A missing row (5) or measurement (8) is made good from the file, so those masters keep
    // job 0.
    for (const Case c : {Case{2, false}, Case{5, false}, Case{6, true}, Case{7, false}, Case{8, false}})
    {
        const Master* m = desk.find(c.number);
        ASSERT_NE(m, nullptr) << c.number;
        EXPECT_EQ(m->job != 0, c.remade) << c.number;
        if (!c.remade)
            EXPECT_EQ(m->state, MasterState::done) << c.number;
    }
    EXPECT_TRUE(desk.find(5)->measured.has_value());
    EXPECT_TRUE(sameBytes(two, twoCopy)) << "a kept master's file is not touched";

    std::vector<int> stored;
    for (const Master& m : runner.store()->masters(runner.folder()->folder))
        stored.push_back(m.number);
    // The found file 5 now has a row of its own, and the row of 3 is gone from the database as
    // well as from the Desk.
    EXPECT_EQ(stored, (std::vector<int>{2, 5, 6, 7, 8}));
    EXPECT_TRUE(five.existsAsFile());
}

THREADED_TEST(MasterRunnerProject, ResetDeletesEveryMasterFileAndReopensWithoutReadingTheSource)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "reset.wav", 1);
    {
        auto store = storeOf(song);
        storedMaster(*store, song, 1, "curve4Clean", true, true);
        store->putWishes({"spotify"});
    }
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
    // Written after the open, so the Desk has no master 4 and reset can find the file only by
    // looking in the folder.
    const juce::File stray = masterFileOf(song, 4, "Stray");
    // Only the address is compared later: the same object after the reset means that the source
    // was not decoded a second time.
    const auto* decoded = runner.sourceAudio().get();
    int reshaped = 0;
    struct Shapes : Desk::Listener
    {
        int* count;
        void mastersChanged() override { ++*count; }
    } shapes;
    shapes.count = &reshaped;
    // Added after the open, so only the changes reset makes are counted. It is removed again
    // because shapes is destroyed before desk, whose listener list would otherwise hold a dangling
    // pointer.
    desk.listeners.add(&shapes);

    runner.reset();
    desk.listeners.remove(&shapes);
    EXPECT_TRUE(desk.masters.empty());
    EXPECT_GT(reshaped, 0);
    EXPECT_EQ(runner.sourceAudio().get(), decoded) << "the decoded source is kept, not read again";
    EXPECT_FALSE(stray.existsAsFile()) << "a master file no desk master holds goes too";
    EXPECT_TRUE(ProjectFolder(song).masters().empty());
    EXPECT_TRUE(runner.store()->masters(runner.folder()->folder).empty());
    // The stored wish for "spotify" is gone too: the Desk is back to what a new project is
    // offered.
    EXPECT_EQ(desk.wishes, TargetMenu::offered(kRule4Modes));
    EXPECT_TRUE(runner.folder()->folder.getChildFile("project.db").existsAsFile());
}

THREADED_TEST(MasterRunnerProject, AnUnreadableSourceFailsTheWaitingMastersWithTheReadsText)
{
    TempFolder outside;
    const juce::File broken(outside.path().string() + "/broken.wav");
    testing::writeFile(outside / "broken.wav", "RIFF but not audio at all");
    Desk desk;
    MasterRunner runner(desk);
    runner.open(broken);
    runner.master({"curve4Clean", "spotify"});
    ASSERT_EQ(desk.masters.size(), 2u);
    // Still waiting at this point because the failed read reaches the Desk only once the test
    // pumps.
    EXPECT_EQ(desk.masters[0].state, MasterState::waiting);
    // The expected text comes from reading the same file directly, so the wording is not fixed
    // here. It must not be empty, or a master that failed without any reason would match.
    const std::string expected = files::readWhole(broken).error;
    ASSERT_FALSE(expected.empty());
    // Only the second master is awaited, yet both are checked right after: one failed read must
    // fail all the waiting masters together.
    ASSERT_TRUE(testing::pumpUntil([&] { return desk.masters[1].state == MasterState::failed; }));
    for (const Master& m : desk.masters)
        EXPECT_EQ(m.failure, expected);
    runner.master({"club"});
    EXPECT_EQ(desk.find(3)->state, MasterState::waiting) << "later masters wait for another open";
}

THREADED_TEST(MasterRunnerProject, WithoutADatabaseMastersAreWrittenAndNothingIsRecorded)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "nodb.wav", 1);
    const juce::File folder = ProjectFolder(song).folder;
    // Put in place before the open, so the runner finds a file that is no database and has to go
    // on without a store.
    testing::writeFile(folder.getChildFile("project.db").getFullPathName().toStdString(), "not a database file");
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    EXPECT_EQ(runner.store(), nullptr);
    ASSERT_TRUE(runner.folder().has_value());
    EXPECT_EQ(desk.wishes, TargetMenu::offered(kRule4Modes));
    // Added by hand and set to running, so that mastered() has a master to complete although no
    // job was started. On a fresh Desk it gets number 1, which find(1) uses below.
    Master& m = desk.add("spotify", MasterRunner::nameOf("spotify"), 0);
    m.state = code(MasterState::running);
    runner.mastered(m.number, testing::scriptedResult("spotify"));
    ASSERT_TRUE(testing::pumpUntil([&] { return desk.find(1)->state == MasterState::done; }));
    EXPECT_TRUE(desk.find(1)->file.existsAsFile());
    // Working without a store must also leave the unusable file as it was, neither repaired nor
    // replaced.
    EXPECT_EQ(testing::readFile(folder.getChildFile("project.db").getFullPathName().toStdString()),
              "not a database file");
}

THREADED_TEST(MasterRunnerProject, ClosingWhileAFileIsWrittenLeavesNoPartAndPostsNothing)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "closing.wav", 1);
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    const juce::File folder = runner.folder()->folder;
    desk.add("spotify", MasterRunner::nameOf("spotify"), 0).state = 1;
    const juce::File part = masterfiles::partOf(runner.folder()->masterFile(1, MasterRunner::nameOf("spotify")));
    // Created before the result is handed in, so that the deletion of the ".part" file is recorded
    // however early it happens.
    testing::FileCounts files;
    runner.mastered(1, testing::scriptedResult("spotify", 60));
    runner.close();
    // The job notices the project was left once its ".part" is written, and deletes it.
    ASSERT_TRUE(testing::pumpUntil([&] {
        // The list of deleted files is filled while jobs run, so it is read under its lock. The
        // count must be exactly one: deleted, and not twice.
        const std::lock_guard<std::mutex> hold(files.lock);
        return std::count(files.gone.begin(), files.gone.end(), part) == 1;
    }));
    ASSERT_TRUE(runner.settle(60000));
    testing::pumpPosted();
    for (const std::string& name : testing::namesIn(folder))
        EXPECT_FALSE(name.ends_with(".part")) << name;
    EXPECT_TRUE(ProjectFolder(song).masters().empty());
    // Pumped after everything has settled, so a late report from the abandoned job would have had
    // its chance to bring the master back.
    EXPECT_TRUE(desk.masters.empty());
}

THREADED_TEST(MasterRunnerProject, TheSourcesFreshMeasurementIsKeptAndTheLanguageFollowsThePhraseBook)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "measured.wav", 1);
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    juce::String error;
    const auto measured = masterfiles::measure(song, error);
    ASSERT_TRUE(measured.has_value()) << error;
    runner.keepSourceMeasuring(*measured);
    std::optional<Measured> kept;
    // Settling drops jobs not yet started, so the test waits for the stored measurement itself.
    ASSERT_TRUE(testing::pumpUntil([&] {
        // Reads by folder and source, without the runner's own store, so a value here shows that
        // the measurement reached the project on disk. The last reading stays in kept for the
        // comparison below.
        kept = ProjectStore::keptSource(runner.folder()->folder, song);
        return kept.has_value();
    }));
    EXPECT_EQ(kept->report.integrated, measured->report.integrated);

    auto& book = i18n::Phrasebook::shared();
    book.setLanguage(i18n::Lang::de);
    EXPECT_EQ(SpokenLanguage::code(), "de");
    // The phrase book is shared by the whole process, so switching back checks the other direction
    // and also leaves English in place for whatever runs next.
    book.setLanguage(i18n::Lang::en);
    EXPECT_EQ(SpokenLanguage::code(), "en");
}

} // namespace
} // namespace orvello::vantrel
