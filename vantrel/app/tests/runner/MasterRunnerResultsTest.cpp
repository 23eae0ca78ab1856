/*
 * Hands results, gentler tries, gradings and knee fits straight to a MasterRunner and checks that
 * the desk, the files in the project folder and the store agree afterwards. ScriptedProject opens
 * a generated song and plays the relay's part, so the results are known in advance. Writing still
 * happens in the background: a result is shown on the desk at once, the file follows, and a posted
 * message completes the master. Tests therefore pump until the desk shows the end state before
 * they look at files, and they address masters by number, counted from 1 in the order of adding.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "measure/SpokenLanguage.h"
#include "vantrel/app/runner/MasterFileWork.h"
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

// Registered before the tests run; googletest takes ownership, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** An open project whose masters get their results by hand, as the relay would hand them over. */
struct ScriptedProject
{
    // The order of the members matters: the song is made inside this folder, and the runner is
    // bound to the desk. Destruction runs backwards, so the runner ends while the desk and the
    // folder still exist.
    TempFolder outside;
    juce::File song = testing::makeSource(outside / "scripted.wav", 1);
    Desk desk;
    MasterRunner runner{desk};
    ScriptedProject() { runner.open(song); }

    // Needs an open project, which the constructor has seen to.
    juce::File folder() const { return runner.folder()->folder; }

    /** Adds a running master of key and hands it a result; waits until it is made. */
    Master& made(const std::string& key, int fitOf = 0, float level = 0.25f)
    {
        Master& m = desk.add(key, MasterRunner::nameOf(key), 0);
        m.state = code(MasterState::running);
        m.job = 5;
        // A value other than 0 marks a precise master, which shows in its file name.
        m.fitOf = fitOf;
        const int n = m.number;
        runner.mastered(n, testing::scriptedResult(key, 1, level));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a reference. The master is looked up by number again after the
        // messages ran.
        EXPECT_TRUE(testing::pumpUntil([&] { return desk.find(n)->state == MasterState::done; })) << desk.find(n)->failure;
        return *desk.find(n);
    }

    // Lists the names that start with "#", which leaves out other files of the project. A leftover
    // "#1 name.wav.part" would be listed too, so comparing this list also proves that no partial
    // file stayed behind.
    std::vector<std::string> masterFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& name : testing::namesIn(folder()))
            if (name.starts_with("#"))
                names.push_back(name);
        return names;
    }
};

std::string bytesOf(const juce::File& file)
{
    return testing::readFile(file.getFullPathName().toStdString());
}

THREADED_TEST(MasterRunnerResults, AMasterIsWrittenAsAWholeFloatFilePlacedMeasuredAndRecorded)
{
    ScriptedProject p;
    const std::string name = MasterRunner::nameOf("spotify");
    // A ".part" that a killed run left under the name is no obstacle.
    testing::writeFile((p.folder().getChildFile("#1 " + name + ".wav.part")).getFullPathName().toStdString(), "junk");
    // The first master added gets number 1, which is the number in the junk file's name above.
    Master& m = p.desk.add("spotify", name, 0);
    m.state = code(MasterState::running);
    p.runner.mastered(1, testing::scriptedResult("spotify"));
    // Checked before any message is pumped: the call itself moves the master from running to
    // mastered and shows the writing stage. It becomes done only after the file is written.
    EXPECT_EQ(p.desk.find(1)->state, MasterState::mastered);
    EXPECT_EQ(p.desk.find(1)->progress.stage, Stage::writingFile);
    EXPECT_EQ(p.desk.find(1)->progress.bar, 1.0);
    EXPECT_TRUE(p.desk.find(1)->facts->audio.empty()) << "the desk keeps no audio";
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.find(1)->state == MasterState::done; })) << p.desk.find(1)->failure;

    const Master& made = *p.desk.find(1);
    EXPECT_EQ(made.file.getFileName().toStdString(), "#1 " + name + ".wav");
    EXPECT_EQ(p.masterFiles(), std::vector<std::string>{"#1 " + name + ".wav"});
    const files::Form form = files::formOf(made.file);
    EXPECT_TRUE(form.isFloat);
    EXPECT_EQ(form.bits, 32);
    EXPECT_EQ(form.channels, 2);
    ASSERT_NE(made.samples, nullptr);
    EXPECT_EQ(made.samples->frames(), 44100);
    ASSERT_TRUE(made.measured.has_value());
    const auto stored = p.runner.store()->masters(p.folder());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].measured.has_value());
    EXPECT_EQ(stored[0].file, made.file);

    // No master has number 99. Late reports for a master that is gone must be ignored, and the
    // test passes if these calls simply return.
    p.runner.written(99, made.measured, "");
    p.runner.settled(99, SettledResult{});
}

THREADED_TEST(MasterRunnerResults, APreciseMasterCarriesItsWordAndAFailedWriteFailsTheMasterWithItsText)
{
    ScriptedProject p;
    // fitOf is 7 here, so " (precise)" goes between the name and the extension.
    const Master& precise = p.made("curve4Dense", 7);
    EXPECT_EQ(precise.file.getFileName().toStdString(), "#1 " + MasterRunner::nameOf("curve4Dense") + " (precise).wav");

    Master& silent = p.desk.add("club", MasterRunner::nameOf("club"), 0);
    silent.state = code(MasterState::running);
    MasterResult empty = testing::scriptedResult("club");
    // With no samples there is nothing to write, so the background write fails and its text
    // becomes the master's failure.
    empty.audio.clear();
    p.runner.mastered(2, std::move(empty));
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.find(2)->state == MasterState::failed; }));
    EXPECT_EQ(p.desk.find(2)->failure, ShellWords::say("failNoSamples"));
    // The one file is that of the precise master made first.
    EXPECT_EQ(p.masterFiles().size(), 1u) << "no partial file under any name";
}

THREADED_TEST(MasterRunnerResults, AMasterMadeAgainRenamesOverItsOwnFileAndKeepsAnyOtherFile)
{
    ScriptedProject p;
    // The level differs from the 0.4 of the second result, so the bytes must differ once the file
    // was really replaced.
    const Master& first = p.made("spotify", 0, 0.1f);
    const juce::File file = first.file;
    // Path and bytes are copied now, since the master changes when it is made again.
    const std::string before = bytesOf(file);
    // The master leaves the done state but keeps its file entry, which is what entitles it to
    // replace that file.
    p.desk.find(1)->state = 1;
    p.runner.mastered(1, testing::scriptedResult("spotify", 1, 0.4f));
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.find(1)->state == MasterState::done; })) << p.desk.find(1)->failure;
    EXPECT_EQ(p.desk.find(1)->file, file);
    EXPECT_NE(bytesOf(file), before);
    EXPECT_EQ(p.masterFiles().size(), 1u);

    // Master 2 never had a file, but one lies at its name: that one is kept.
    Master& second = p.desk.add("club", MasterRunner::nameOf("club"), 0);
    second.state = code(MasterState::running);
    // This is the path the runner will choose for master 2. The master has no file of its own on
    // record, so the file placed here counts as foreign.
    const juce::File other = p.runner.folder()->masterFile(2, MasterRunner::nameOf("club"));
    testing::writeFile(other.getFullPathName().toStdString(), "someone else's");
    p.runner.mastered(2, testing::scriptedResult("club"));
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.find(2)->state == MasterState::failed; }, 10000))
        << p.desk.find(2)->state << " " << p.desk.find(2)->failure;
    EXPECT_EQ(p.desk.find(2)->failure, "cannot name " + other.getFileName().toStdString());
    EXPECT_EQ(bytesOf(other), "someone else's");
    // The refused write must also take away its own partial file.
    EXPECT_FALSE(masterfiles::partOf(other).exists());
}

// Builds the outcome of a stop in which try k was kept; 0 stands for the first try, the file that
// already exists. Loudness, grade and row value differ from those of the first master, so a test
// can tell which of the two the desk shows.
StopResult keptTry(int k, float level)
{
    StopResult s;
    s.kept = k;
    s.master = testing::scriptedResult("curve4Dense", 1, level);
    s.master->integratedLufs = -15.5;
    s.damage = DamageResult{DamageGrade::imperceptible, "imperceptible", DamageScore{-0.2, 0.0}, {}, {}};
    s.damage->reading.value = "5";
    s.log.push_back(LogLine{9, "Gentler: kept"});
    return s;
}

THREADED_TEST(MasterRunnerResults, AGentlerTryIsWrittenUnderItsNumberSwappedInAndTheFirstFileGoes)
{
    ScriptedProject p;
    Master& m = p.made("curve4Dense");
    // Gives the first file a grade of its own, which the swap must remember as the previous one.
    m.damage = DamageGrade::annoying;
    m.damageScore = DamageScore{-2.5, 0.3};
    const juce::File first = m.file;
    p.runner.stopped(1, keptTry(2, 0.1f));
    // The master stays usable while the try is written: the after line shows the writing, and its
    // disappearance marks the end of the swap.
    ASSERT_TRUE(p.desk.find(1)->afterProgress.has_value());
    EXPECT_EQ(p.desk.find(1)->afterProgress->tryNumber, 2);
    EXPECT_EQ(p.desk.find(1)->afterProgress->stage, Stage::writingFile);
    ASSERT_TRUE(testing::pumpUntil([&] { return !p.desk.find(1)->afterProgress; }));

    const Master& swapped = *p.desk.find(1);
    const std::string name = "#1 " + MasterRunner::nameOf("curve4Dense") + " (2).wav";
    EXPECT_EQ(swapped.file.getFileName().toStdString(), name);
    EXPECT_EQ(p.masterFiles(), std::vector<std::string>{name});
    // The first file goes once the try has taken its place, so one file is left.
    EXPECT_FALSE(first.exists());
    ASSERT_TRUE(swapped.swap.has_value());
    // New loudness minus old: -15.5 - (-14.2) = -1.3, so a negative delta means the try is
    // quieter.
    EXPECT_DOUBLE_EQ(swapped.swap->lufsDelta, -15.5 - (-14.2));
    EXPECT_EQ(swapped.swap->previousDamage, DamageGrade::annoying);
    EXPECT_EQ(swapped.swap->previousScore.odg, -2.5);
    EXPECT_EQ(swapped.damage, DamageGrade::imperceptible);
    EXPECT_TRUE(swapped.settled);
    EXPECT_EQ(swapped.damageRow->value, "5");
    EXPECT_EQ(p.runner.store()->masters(p.folder())[0].file, swapped.file);
}

THREADED_TEST(MasterRunnerResults, AStopThatKeepsItsFirstTryChangesOnlyTheLogAndTheRow)
{
    ScriptedProject p;
    Master& m = p.made("curve4Dense");
    // Set by hand so that its removal by the stop can be seen.
    m.afterProgress = MasterProgress{};
    const juce::File file = m.file;
    const std::string bytes = bytesOf(file);
    const std::size_t lines = m.facts->log.size();
    // The result still carries audio at another level. Since try 0 was kept, that audio must not
    // be written, which the comparison of bytes below proves.
    StopResult s = keptTry(0, 0.1f);
    p.runner.stopped(1, s);
    EXPECT_FALSE(p.desk.find(1)->afterProgress.has_value());
    EXPECT_EQ(p.desk.find(1)->facts->log.size(), lines + 1);
    EXPECT_EQ(p.desk.find(1)->facts->log.back().text, "Gentler: kept");
    EXPECT_FALSE(p.desk.find(1)->swap.has_value());
    // Background work must end and its messages must run before the files are compared, or a wrong
    // write could go unnoticed.
    ASSERT_TRUE(p.runner.settle(20000));
    testing::pumpPosted();
    EXPECT_EQ(bytesOf(file), bytes);
    EXPECT_EQ(p.masterFiles().size(), 1u);
    EXPECT_EQ(p.runner.store()->masters(p.folder())[0].facts->log.size(), lines + 1);
}

THREADED_TEST(MasterRunnerResults, ASwapThatArrivesAfterARestartDeletesItsFileAndLeavesTheMasterRunning)
{
    ScriptedProject p;
    Master& m = p.made("curve4Dense");
    const juce::File first = m.file;
    // Made before the stop, so that it sees the try's file being written as well as deleted.
    testing::FileCounts files;
    p.runner.stopped(1, keptTry(1, 0.1f));
    Master& restarted = *p.desk.find(1);
    // No message has been pumped since the stop, so the finished write will find the master
    // running again and must give up its swap.
    restarted.state = code(MasterState::running);
    restarted.afterProgress.reset();
    const juce::File swapFile = p.runner.folder()->masterFile(1, MasterRunner::nameOf("curve4Dense") + " (1)");
    ASSERT_TRUE(testing::pumpUntil([&] {
        // The lists are filled while files are worked on, so they are read under their lock.
        const std::lock_guard<std::mutex> hold(files.lock);
        return std::count(files.gone.begin(), files.gone.end(), swapFile) == 1;
    }));
    EXPECT_EQ(files.writtenOf(swapFile), 1) << "the try was placed, then deleted";
    EXPECT_EQ(p.desk.find(1)->state, MasterState::running);
    EXPECT_EQ(p.desk.find(1)->file, first);
    EXPECT_FALSE(p.desk.find(1)->swap.has_value());
    EXPECT_EQ(p.masterFiles(), std::vector<std::string>{first.getFileName().toStdString()});
}

THREADED_TEST(MasterRunnerResults, ReportsOfGradingAfterTheHandOverGoToTheAfterLineOnly)
{
    ScriptedProject p;
    struct Case
    {
        int state;
        std::uint64_t job;
        bool handedOver;
        bool shownAsProgress;
        bool shownAfter;
    };
    // A report goes to the progress, to the after line or nowhere. State 1 before the hand-over
    // changes the progress; state 3 after it, with job 3, fills the after line. The same report
    // with job 0 is dropped, as are the reports in states 4 and 2.
    for (const Case c : {Case{1, 3, false, true, false}, Case{3, 3, true, false, true}, Case{3, 0, true, false, false},
                         Case{4, 3, true, false, false}, Case{2, 3, false, false, false}})
    {
        Master& m = p.desk.add("club", "Club", 0);
        m.state = c.state;
        m.job = c.job;
        MasterProgress report;
        report.pass = 4;
        report.handedOver = c.handedOver;
        p.runner.progress(m.number, report);
        // A master was added for this case, so the last one on the desk is the one that got the
        // report.
        const Master& seen = *p.desk.find(p.desk.masters.back().number);
        EXPECT_EQ(seen.progress.pass == 4, c.shownAsProgress) << c.state << " " << c.job;
        EXPECT_EQ(seen.afterProgress.has_value(), c.shownAfter) << c.state << " " << c.job;
    }
}

THREADED_TEST(MasterRunnerResults, SettledAndDamagedReadingsAreKeptWithTheirLogs)
{
    ScriptedProject p;
    Master& m = p.made("spotify");
    // Stands for grading still under way, so that its end can be checked below.
    m.afterProgress = MasterProgress{};
    SettledResult s;
    s.readings = {Reading{"Target", "-14 LUFS", "", readingIdOf("Target")}, Reading{"PLR", "9 dB", "", readingIdOf("PLR")}};
    s.log = {LogLine{3, "settled"}};
    p.runner.settled(1, s);
    // The last member, the reading, is left empty, so the grade and score are stored but no damage
    // row is made.
    DamageResult d{DamageGrade::slightlyAnnoying, "slightly annoying", DamageScore{-1.8, 0.25}, {LogLine{4, "graded"}}, {}};
    p.runner.damaged(1, d);
    const Master& after = *p.desk.find(1);
    EXPECT_TRUE(after.settled);
    EXPECT_EQ(after.facts->readings.size(), 2u);
    EXPECT_EQ(after.facts->log.back().text, "graded");
    EXPECT_EQ(after.damage, DamageGrade::slightlyAnnoying);
    EXPECT_FALSE(after.damageRow.has_value()) << "an empty reading keeps the row";
    EXPECT_FALSE(after.afterProgress.has_value());
    // Read back from the store, since the desk alone would not show that both reports were saved.
    const Master kept = p.runner.store()->masters(p.folder())[0];
    EXPECT_TRUE(kept.settled);
    EXPECT_EQ(kept.damage, DamageGrade::slightlyAnnoying);
    EXPECT_EQ(kept.damageScore->odg, -1.8);
}

THREADED_TEST(MasterRunnerResults, AKneeFitThatKeepsOrFindsNothingDropsThePreciseMasterAndItsFile)
{
    ScriptedProject p;
    std::vector<FitOutcome> ended;
    p.runner.onFitEnded = [&](FitOutcome o) { ended.push_back(o); };
    // The path is copied out because the master itself is about to be dropped.
    const juce::File one = p.made("curve4Dense", 9).file;
    const juce::File two = p.made("curve4Clean", 9).file;
    // Stepping back is not an end: the master and its file stay and onFitEnded is not called, so
    // the list below holds two outcomes after three calls.
    p.runner.fitted(1, FitResult{FitOutcome::steppedBack, {}, -1});
    EXPECT_NE(p.desk.find(1), nullptr);
    EXPECT_TRUE(one.existsAsFile());
    p.runner.fitted(1, FitResult{FitOutcome::kept, {}, -1});
    p.runner.fitted(2, FitResult{FitOutcome::none, {}, -1});
    EXPECT_EQ(p.desk.find(1), nullptr);
    EXPECT_EQ(p.desk.find(2), nullptr);
    EXPECT_FALSE(one.exists());
    EXPECT_FALSE(two.exists());
    EXPECT_EQ(ended, (std::vector<FitOutcome>{FitOutcome::kept, FitOutcome::none}));
    EXPECT_TRUE(p.runner.store()->masters(p.folder()).empty());
}

THREADED_TEST(MasterRunnerResults, SavingWritesTheDeliveryAndNeverOverTheMastersOwnFileOrTheSource)
{
    ScriptedProject p;
    // Nothing has been made yet, so number 1 gets a refusal and no file.
    EXPECT_EQ(p.runner.save(1, juce::File(juce::String(p.outside.path().string() + "/none.wav")), {}),
              "the master is not made yet");
    const Master& m = p.made("spotify");
    const std::string kept = bytesOf(m.file);

    const juce::File flac(juce::String(p.outside.path().string() + "/out.flac"));
    EXPECT_EQ(p.runner.save(1, flac, files::Delivery{files::Format::flac, 24}), "");
    EXPECT_EQ(files::formOf(flac).bits, 24);

    const juce::File existing(juce::String(p.outside.path().string() + "/existing.wav"));
    // An existing file that belongs to neither the master nor the source may be replaced.
    testing::writeFile(existing.getFullPathName().toStdString(), "old bytes");
    EXPECT_EQ(p.runner.save(1, existing, files::Delivery{files::Format::wav, 16}), "");
    EXPECT_EQ(files::formOf(existing).bits, 16);
    // The three are scripted.wav, out.flac and existing.wav; a temporary file left by saving would
    // make a fourth.
    EXPECT_EQ(testing::namesIn(juce::File(juce::String(p.outside.path().string()))).size(), 3u) << "nothing left beside it";

    // Replacing either would destroy what later deliveries are made from, so the refusal must come
    // before a single byte changes.
    for (const juce::File& forbidden : {m.file, p.song})
    {
        const std::string before = bytesOf(forbidden);
        EXPECT_EQ(p.runner.save(1, forbidden, files::Delivery{files::Format::wav, 16}),
                  "cannot write " + forbidden.getFullPathName());
        EXPECT_EQ(bytesOf(forbidden), before);
    }
    EXPECT_EQ(bytesOf(m.file), kept);
}

THREADED_TEST(MasterRunnerResults, RemovingAMasterDeletesItsFileAndRows)
{
    ScriptedProject p;
    // The path is taken first, since the master is gone after the removal.
    const juce::File file = p.made("spotify").file;
    p.runner.remove(1);
    EXPECT_EQ(p.desk.find(1), nullptr);
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(p.runner.store()->masters(p.folder()).empty());
}

} // namespace
} // namespace orvello::vantrel

namespace orvello::vantrel
{
namespace
{

THREADED_TEST(MasterRunnerResults, AProjectOpenedFromItsOwnMasterKeepsThatFileThroughDeleteAndClear)
{
    ScriptedProject p;
    const juce::File opened = p.made("spotify").file;
    const juce::File other = p.made("club").file;
    const std::string bytes = bytesOf(opened);
    // The opened file is now both the source of the project and its master 1. Deleting that master
    // would delete the file the user opened.
    p.runner.open(opened);
    ASSERT_EQ(p.runner.folder()->folder, opened.getParentDirectory()) << "a master opens its own project";
    // Opening loads the masters from the store again, so both must be back before one is removed.
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.masters.size() == 2 && p.desk.find(1)->state == MasterState::done; }));

    std::vector<std::pair<MasterRunner::Kept, juce::File>> kept;
    p.runner.onKept = [&](MasterRunner::Kept why, const juce::File& file, int) { kept.emplace_back(why, file); };
    p.runner.remove(1);
    // The refusal is reported once, with its reason and the file, and the desk, the bytes and both
    // stored rows stay as they were.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, MasterRunner::Kept::opened);
    EXPECT_EQ(kept[0].second, opened);
    EXPECT_NE(p.desk.find(1), nullptr) << "the master stays on the desk";
    EXPECT_EQ(bytesOf(opened), bytes);
    EXPECT_EQ(p.runner.store()->masters(p.folder()).size(), 2u);

    // Clearing takes master 2 with its file, but master 1 comes back from its kept file. It is
    // absent or not yet done for a moment, hence the wait below.
    p.runner.reset();
    ASSERT_TRUE(opened.existsAsFile());
    EXPECT_EQ(bytesOf(opened), bytes);
    EXPECT_FALSE(other.exists()) << "every other master is cleared";
    ASSERT_TRUE(testing::pumpUntil([&] { return p.desk.find(1) != nullptr && p.desk.find(1)->state == MasterState::done; }));
    EXPECT_EQ(p.desk.masters.size(), 1u);
    const auto stored = p.runner.store()->masters(p.folder());
    ASSERT_EQ(stored.size(), 1u) << "its master stays listed, with its facts";
    EXPECT_EQ(stored[0].file, opened);
    EXPECT_TRUE(stored[0].facts.has_value());
    // Gives a wrongly started new mastering time to do its damage before the bytes are compared.
    p.runner.settle(10000);
    EXPECT_EQ(bytesOf(opened), bytes) << "never made again over the opened file";
}

THREADED_TEST(MasterRunnerResults, DeletingAMasterMovesItsFileToTheTrash)
{
    ScriptedProject p;
    const juce::File file = p.made("spotify").file;
    const std::string bytes = bytesOf(file);
    p.runner.remove(1);
    EXPECT_EQ(p.desk.find(1), nullptr);
    EXPECT_FALSE(file.exists());
    // The freedesktop Trash keeps its files here; the test home stands in for the user's.
    const std::filesystem::path trashed = testing::testHome() / ".local" / "share" / "Trash" / "files";
    bool found = false;
    // The prefix alone would match the master 1 of another project, so the content must agree too.
    for (const auto& entry : std::filesystem::directory_iterator(trashed))
        found = found || (entry.path().filename().string().starts_with("#1 ") && testing::readFile(entry.path()) == bytes);
    EXPECT_TRUE(found) << "the file can be given back from the Trash";
}

} // namespace
} // namespace orvello::vantrel
