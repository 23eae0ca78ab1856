/*
 * Runs real masters through a MasterRunner attached to a Desk and checks what later opens find
 * again: the written files, the stored rows, the source's measurement and the consent to clipping.
 * Each test makes a source in a TempFolder, opens it, and pumps with pumpUntil until the Desk or
 * the runner shows the awaited state. A measurement counts as adopted when it is done while its
 * fraction is still 0.0, and as freshly made when the fraction has risen above 0.0. Tests that
 * must prove something came from disk give each round its own Desk and runner, so that no memory
 * is shared.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "core/session/SourceAnalysisFile.h"
#include "core/session/records/measurement/SourceKey.h"
#include "jobs/SourceLoad.h"
#include "vantrel/app/store/KeptAnalysis.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
using testing::TempFolder;

// Initialised before main runs, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

// The limit for waits that cover measuring or mastering real audio; the other waits use
// pumpUntil's default.
constexpr int kMasteringWait = 480000;

// A failed master counts as finished, so a wait ends at once and the state check after it can
// print the reason. For a good master, done alone is not enough: one that is done but still has
// DamageGrade::none, is not settled, or shows afterProgress keeps the wait going.
bool finished(const Master& m)
{
    return m.state == MasterState::failed || (m.state == MasterState::done && m.damage != DamageGrade::none && m.settled && !m.afterProgress);
}

THREADED_TEST(MasterRunnerPool, MastersAreMadeWrittenMeasuredRecordedAndRestoredWithoutBeingMadeAgain)
{
    TempFolder outside;
    // The race run's short programme masters four seconds.
    const juce::File song = testing::makeSource(outside / "music.wav", testing::shortProgramme() ? 4 : 10, -20);
    // Keyed by master number and declared outside the block, so the first round's bytes outlive
    // its runner and can be compared with the files the second runner restores.
    std::map<int, std::string> bytes;
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        runner.master({"curve4Dense", "spotify"});
        // Must come before the wait: std::all_of is true for an empty list, so without two masters
        // the wait would succeed at once and prove nothing.
        ASSERT_EQ(desk.masters.size(), 2u);
        ASSERT_TRUE(testing::pumpUntil(
            [&] { return std::all_of(desk.masters.begin(), desk.masters.end(), finished); }, kMasteringWait));
        // Settling drops jobs that have not started, so it may only follow the wait for finished
        // masters. pumpPosted then delivers what the jobs posted before the store is read.
        ASSERT_TRUE(runner.settle(20000));
        testing::pumpPosted();

        const auto stored = runner.store()->masters(runner.folder()->folder);
        ASSERT_EQ(stored.size(), 2u);
        for (const Master& m : desk.masters)
        {
            SCOPED_TRACE(m.targetKey);
            ASSERT_EQ(m.state, MasterState::done) << m.failure;
            EXPECT_TRUE(m.file.getFileName().startsWith("#" + juce::String(m.number) + " "));
            const files::Form form = files::formOf(m.file);
            EXPECT_TRUE(form.isFloat);
            EXPECT_EQ(form.bits, 32);
            // The ".part" file exists only while a master is being written; one left beside the
            // finished file would mean the write never completed its last step.
            EXPECT_FALSE(juce::File(m.file.getFullPathName() + ".part").exists());
            // Guards the dereferences below: a missing measurement, loudness or peak stops the
            // test here instead of reading an empty optional.
            ASSERT_TRUE(m.measured && m.measured->report.integrated && m.measured->report.truePeak);
            // The stored report must agree with the figures from mastering within 0.05: facts of
            // -14.00 accept a measured -13.96 but not -13.90.
            EXPECT_NEAR(*m.measured->report.integrated, m.facts->integratedLufs, 0.05);
            EXPECT_NEAR(*m.measured->report.truePeak, m.facts->truePeakDbtp, 0.05);
            // Numbers start at 1 and the rows are expected in number order, so master 1 is
            // stored[0] and master 2 is stored[1]. The size check above keeps the index in range.
            const Master& row = stored[static_cast<std::size_t>(m.number - 1)];
            EXPECT_NE(row.damage, DamageGrade::none);
            EXPECT_TRUE(row.settled);
            EXPECT_TRUE(row.measured.has_value());
            bytes[m.number] = testing::readFile(m.file.getFullPathName().toStdString());
        }
    }

    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    // Restored masters are judged only after the source has been read, so a remake that waits for
    // the audio has had its chance to show up as a job.
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
    ASSERT_TRUE(runner.settle(20000));
    testing::pumpPosted();
    ASSERT_EQ(desk.masters.size(), 2u);
    for (const Master& m : desk.masters)
    {
        EXPECT_EQ(m.state, MasterState::done) << m.number;
        // Job 0 means no job was given out for this master. Together with the equal bytes below,
        // it shows that the file was restored and not made again.
        EXPECT_EQ(m.job, 0u) << m.number;
        EXPECT_EQ(testing::readFile(m.file.getFullPathName().toStdString()), bytes[m.number]) << m.number;
    }
}

THREADED_TEST(MasterRunnerPool, TheSameAudioOpenedAgainIsNotMeasuredAgainAndMastersToTheSameBytes)
{
    TempFolder outside;
    // The race run's short programme masters three seconds.
    const int seconds = testing::shortProgramme() ? 3 : 6;
    const juce::File song = testing::makeSource(outside / "song.wav", seconds, -20);
    // The same audio under another name (another project), and other audio.
    const juce::File copy((outside / "copy of song.wav").string());
    ASSERT_TRUE(song.copyFileTo(copy));
    const juce::File other = testing::makeSource(outside / "other.wav", seconds, -16);

    Desk desk;
    MasterRunner runner(desk);
    // Takes one file through open, master and finish on the shared runner, and returns whether its
    // measurement was adopted together with the master's bytes. It uses EXPECT throughout because
    // GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    const auto masterOnce = [&](const juce::File& file) {
        runner.open(file);
        EXPECT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
        const std::shared_ptr<MeasuredSource> measurement = runner.sourceMeasurement();
        // Read before master() is called, so a finished measurement cannot be owed to the master.
        // The fraction tells adopted from merely quick: done with 0.0 was never run here, done
        // with 1.0 was. The null test is needed because the EXPECT above does not stop the lambda.
        const bool measuredAtRead = measurement != nullptr && measurement->done() && measurement->fraction() == 0.0;
        runner.master({"curve4Dense"});
        EXPECT_TRUE(testing::pumpUntil(
            [&] { return std::all_of(desk.masters.begin(), desk.masters.end(), finished); }, kMasteringWait));
        EXPECT_TRUE(runner.settle(20000));
        testing::pumpPosted();
        // One master, although the same Desk serves three opens: opening another project must
        // replace the previous project's masters, not add to them.
        EXPECT_EQ(desk.masters.size(), 1u);
        const Master& m = desk.masters.front();
        EXPECT_EQ(m.state, MasterState::done) << m.failure;
        std::string bytes = testing::readFile(m.file.getFullPathName().toStdString());
        EXPECT_FALSE(bytes.empty());
        return std::pair{measuredAtRead, std::move(bytes)};
    };

    const auto [songAdopted, songBytes] = masterOnce(song);
    EXPECT_FALSE(songAdopted) << "audio never seen is measured";
    EXPECT_GT(runner.sourceMeasurement()->fraction(), 0.0);

    // Each of these opens finds the measurement done before any master asks for it, and
    // never runs it: the masters adopt the one made for the first file.
    const auto [copyAdopted, copyBytes] = masterOnce(copy);
    EXPECT_TRUE(copyAdopted);
    EXPECT_EQ(copyBytes, songBytes) << "a master on the adopted measurement is the same master";

    const auto [otherAdopted, otherBytes] = masterOnce(other);
    EXPECT_FALSE(otherAdopted) << "other audio is measured";
    EXPECT_NE(otherBytes, songBytes);

    runner.close();
    runner.open(song);
    // Only the appearance of the measurement is awaited. That it is done is then expected at once,
    // with no further wait, which a fresh measurement could not be relied on to meet.
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
    EXPECT_TRUE(runner.sourceMeasurement()->done()) << "the project opened again";
    EXPECT_EQ(runner.sourceMeasurement()->fraction(), 0.0);
}

THREADED_TEST(MasterRunnerPool, AMeasurementStillRunningWhenItsProjectIsLeftIsKeptOnceItEnds)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "long song.wav", 40, -20);
    const juce::File copy((outside / "long song again.wav").string());
    ASSERT_TRUE(song.copyFileTo(copy));

    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
    // This shared pointer keeps the measurement reachable after close(), when the runner itself
    // answers with null.
    const std::shared_ptr<MeasuredSource> running = runner.sourceMeasurement();
    // A fast machine may finish before the project is left. Both cases must give the same result,
    // so the flag only words the message below and decides nothing.
    const bool leftRunning = !running->done();
    runner.close();
    EXPECT_EQ(runner.sourceMeasurement(), nullptr);
    // Left to itself, it ends all the same.
    const std::atomic<bool> never{false};
    ASSERT_NE(running->await(never, {}), nullptr);

    runner.open(copy);
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
    EXPECT_TRUE(runner.sourceMeasurement()->done()) << (leftRunning ? "left running" : "done when left");
    EXPECT_EQ(runner.sourceMeasurement()->fraction(), 0.0) << "the audio was not measured again";

    // The left project keeps it too, for a later run of the program.
    const ProjectFolder left(song);
    ASSERT_TRUE(testing::pumpUntil([&] { return KeptAnalysis::fileIn(left).existsAsFile(); }));
    // The runner now has the copy open, while "left" names the first file's project. The key is
    // worked out from the pcm alone, so the copy's audio gives the key of the first file's
    // measurement too. A non-null read shows that the kept file belongs to this audio, which its
    // mere existence would not.
    const SourceLoad load(*runner.sourceAudio());
    const auto pcm = load.command(0).pcm;
    const std::uint64_t key =
        korvane::session::SourceAnalysisFile::keyFor(korvane::session::detail::sourceKey(pcm), pcm);
    EXPECT_NE(KeptAnalysis::read(left, key, runner.sourceAudio()->bits, pcm), nullptr);
}

THREADED_TEST(MasterRunnerPool, AProjectKeepsItsMeasurementSoThatAFreshRunnerOpensItMeasured)
{
    TempFolder outside;
    // The race run's short programme masters three seconds.
    const juce::File song = testing::makeSource(outside / "kept song.wav", testing::shortProgramme() ? 3 : 6, -20);
    // The same audio in a project of its own, measured there afresh.
    const juce::File copy((outside / "kept song copy.wav").string());
    ASSERT_TRUE(song.copyFileTo(copy));

    // Both outlive the first runner, so later rounds can tell whether the kept file was left alone
    // or written again.
    juce::File kept;
    std::int64_t keptSize = 0;
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        kept = KeptAnalysis::fileIn(*runner.folder());
        ASSERT_TRUE(testing::pumpUntil(
            [&] { return runner.sourceMeasurement() != nullptr && runner.sourceMeasurement()->done(); }, kMasteringWait));
        EXPECT_GT(runner.sourceMeasurement()->fraction(), 0.0) << "measured";
        // Being measured and being kept are separate steps: the measurement can be done before its
        // file exists, so the file gets a wait of its own.
        ASSERT_TRUE(testing::pumpUntil([&] { return kept.existsAsFile(); }));
        keptSize = kept.getSize();
    }

    // Each runner is fresh: nothing of the first is in its memory.
    const auto masterOnce = [&](const juce::File& file) {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(file);
        EXPECT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
        const std::shared_ptr<MeasuredSource> measurement = runner.sourceMeasurement();
        const bool measuredAtRead = measurement != nullptr && measurement->done() && measurement->fraction() == 0.0;
        runner.master({"curve4Dense"});
        EXPECT_TRUE(testing::pumpUntil(
            [&] { return std::all_of(desk.masters.begin(), desk.masters.end(), finished); }, kMasteringWait));
        EXPECT_TRUE(runner.settle(20000));
        testing::pumpPosted();
        EXPECT_EQ(desk.masters.size(), 1u);
        std::string bytes;
        // The size check above does not stop the lambda, and front() on an empty vector is
        // undefined. With no master the bytes stay empty and the check below reports it.
        if (!desk.masters.empty())
        {
            EXPECT_EQ(desk.masters.front().state, MasterState::done) << desk.masters.front().failure;
            bytes = testing::readFile(desk.masters.front().file.getFullPathName().toStdString());
        }
        EXPECT_FALSE(bytes.empty());
        return std::pair{measuredAtRead, std::move(bytes)};
    };
    const auto [keptAdopted, keptBytes] = masterOnce(song);
    EXPECT_TRUE(keptAdopted) << "opened measured, nothing measured again";
    EXPECT_EQ(kept.getSize(), keptSize) << "not written again";
    const auto [copyAdopted, copyBytes] = masterOnce(copy);
    EXPECT_FALSE(copyAdopted) << "a project without a kept measurement measures";
    EXPECT_EQ(keptBytes, copyBytes) << "a master on the kept measurement is the freshly measured one's";

    // A kept measurement cut short is measured again, and kept whole again.
    const std::string whole = testing::readFile(kept.getFullPathName().toStdString());
    // Keeps the first third only, so 3000 bytes become 1000: the file still exists and starts
    // correctly, but its content is incomplete.
    testing::writeFile(kept.getFullPathName().toStdString(), whole.substr(0, whole.size() / 3));
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement()->done(); }, kMasteringWait));
        EXPECT_GT(runner.sourceMeasurement()->fraction(), 0.0) << "measured again";
        EXPECT_TRUE(testing::pumpUntil([&] { return kept.getSize() == keptSize; }));
        // The master made in the earlier round comes back from the project; measuring the source
        // again must not remove it or add a second.
        EXPECT_EQ(desk.masters.size(), 1u) << "the master stays listed";
    }
    // Equal bytes, not just equal size, are asked for: measuring the same audio again must
    // reproduce the kept file exactly.
    EXPECT_EQ(testing::readFile(kept.getFullPathName().toStdString()), whole);
}

THREADED_TEST(MasterRunnerPool, AClippingSourceIsAskedAboutOnceBeforeAnyMasterStartsAndMasteredAfterConsent)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "clipping.wav", 4, -30, true);
    Desk desk;
    MasterRunner runner(desk);
    int asked = 0;
    bool started = false;
    // Counts how often the question is put, so three waiting masters that raise it together must
    // add one, not three.
    runner.onClippedRefused = [&] { ++asked; };
    runner.open(song);
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
    const std::vector<std::string> keys{"cdDynamic", "maxClean", "curveDense"};
    runner.master(keys);
    // Each master waits for the core's verdict, then for the answer; none goes to the pool.
    const auto heldFor = [&](int why) {
        // The lambda also latches: it runs on every poll, and once a master is seen with a job or
        // out of waiting, started stays true even if a later poll finds it waiting again.
        started = started || std::any_of(desk.masters.begin(), desk.masters.end(),
                                         [](const Master& m) { return m.job != 0 || m.state != MasterState::waiting; });
        return std::all_of(desk.masters.begin(), desk.masters.end(), [why](const Master& m) { return m.held == why; });
    };
    // Reason 1 is the wait for the verdict and reason 2 the wait for the answer. Checking 1
    // straight after the request, before anything is pumped, shows that the masters are held from
    // the beginning.
    EXPECT_TRUE(heldFor(1));
    ASSERT_TRUE(testing::pumpUntil([&] { return heldFor(2); }, kMasteringWait));
    EXPECT_FALSE(started);
    EXPECT_EQ(asked, 1);

    // No: refused, with the reason; asked again at the next request, once.
    runner.declineClipped();
    for (const Master& m : desk.masters)
    {
        EXPECT_EQ(m.state, MasterState::failed) << m.targetKey;
        EXPECT_EQ(m.failure, "the original clips") << m.targetKey;
        EXPECT_TRUE(m.clippedRefused) << m.targetKey;
    }
    runner.master(keys);
    // The verdict is known by now, so the second request asks at once, without pumping. The three
    // refused masters are taken up again, so the list stays at three and does not grow to six.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(desk.masters.size(), 3u);

    runner.consentClipped();
    for (const Master& m : desk.masters)
    {
        EXPECT_EQ(m.state, MasterState::running) << m.targetKey;
        EXPECT_NE(m.job, 0u) << m.targetKey;
    }
    // Compares state codes by order, so mastered and whatever is coded after it ends the wait.
    // Finished files are not needed here; the loop below rules out failure separately.
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return std::all_of(desk.masters.begin(), desk.masters.end(), [](const Master& m) { return m.state >= code(MasterState::mastered); }); },
        kMasteringWait));
    for (const Master& m : desk.masters)
        EXPECT_NE(m.state, MasterState::failed) << m.targetKey << ": " << m.failure;
    EXPECT_EQ(asked, 2);

    runner.close();
    runner.open(song);
    // Read right after reopening, so the answer comes from what the project stored and not from a
    // new question.
    EXPECT_TRUE(runner.store()->clippedConsent()) << "the consent is the project's";
}

} // namespace
} // namespace orvello::vantrel
