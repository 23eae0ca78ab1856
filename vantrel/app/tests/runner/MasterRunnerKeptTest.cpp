#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "core/session/tests/CraftedAnalyses.h"
#include "measure/files/MasterFiles.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/KeptAnalysis.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/tests/fixtures/RunnerFixtures.h"
#include "vantrel/app/tests/fixtures/TestFolders.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace orvello::vantrel
{
namespace
{

namespace gui = korvane::appkit::testing;
namespace crafting = korvane::session::tests;
using testing::TempFolder;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

constexpr int kMasteringWait = 480000;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesIn(const juce::File& file)
{
    const std::string s = testing::readFile(file.getFullPathName().toStdString());
    return Bytes(s.begin(), s.end());
}

void put(const juce::File& file, const Bytes& bytes)
{
    testing::writeFile(file.getFullPathName().toStdString(), std::string(bytes.begin(), bytes.end()));
}

/** The kept file with both copies of the integrated loudness moved by `lu`, or made absent. */
Bytes movedLoudness(Bytes b, std::optional<double> lu)
{
    const crafting::AnalysisLayout layout(b);
    for (const std::uint32_t result : {0u, 2u})
    {
        const std::size_t at = layout.field(result, "integratedLufs");
        if (lu)
            crafting::putDouble(b, at, std::bit_cast<double>(crafting::get(b, at, 8)) + *lu);
        else
        {
            crafting::putDouble(b, at, 0.0);
            crafting::put(b, at + 8, 0, 1);
            crafting::put(b, at + 9, 4, 1);
        }
    }
    return crafting::renewed(std::move(b));
}

/** Opens `song` in a fresh runner and answers whether it was measured afresh once the project
    kept a measurement again; the kept file is then `whole` again. */
bool measuredAgain(const juce::File& song, const juce::File& kept, const Bytes& whole,
                   const std::function<void(MasterRunner&, Desk&)>& meanwhile = {})
{
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    EXPECT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
    if (meanwhile)
        meanwhile(runner, desk);
    EXPECT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement()->done(); }, kMasteringWait));
    const bool again = runner.sourceMeasurement()->fraction() > 0.0;
    EXPECT_TRUE(testing::pumpUntil([&] { return bytesIn(kept) == whole; })) << "the kept file is replaced";
    return again;
}

THREADED_TEST(MasterRunnerKept, AKeptMeasurementTheDeskOrTheEngineFindsWrongIsMeasuredAgainAndReplaced)
{
    TempFolder outside;
    // The race run's short programme measures three seconds.
    const juce::File song = testing::makeSource(outside / "kept song.wav", testing::shortProgramme() ? 3 : 6, -20);
    juce::File kept;
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        kept = KeptAnalysis::fileIn(*runner.folder());
        ASSERT_TRUE(testing::pumpUntil([&] { return kept.existsAsFile(); }, kMasteringWait));
    }
    const Bytes whole = bytesIn(kept);
    ASSERT_FALSE(whole.empty());

    // Without its loudness the file reads, and the engine refuses the master: the master is
    // made all the same, on a fresh measurement.
    put(kept, movedLoudness(whole, std::nullopt));
    EXPECT_TRUE(measuredAgain(song, kept, whole, [](MasterRunner& runner, Desk& desk) {
        runner.master({"curve4Dense"});
        ASSERT_TRUE(testing::pumpUntil(
            [&] { return !desk.masters.empty() && (desk.masters[0].state == MasterState::done || desk.masters[0].state == MasterState::failed); },
            kMasteringWait));
        EXPECT_EQ(desk.masters[0].state, MasterState::done) << desk.masters[0].failure;
    }));

    // Ten LU lower, checksum renewed: the desk's own measurement of the file says otherwise,
    // as soon as the desk tells it ...
    juce::String error;
    const std::optional<Measured> measured = masterfiles::measure(song, error);
    ASSERT_TRUE(measured.has_value()) << error;
    put(kept, movedLoudness(whole, -10.0));
    EXPECT_TRUE(measuredAgain(song, kept, whole, [&](MasterRunner& runner, Desk&) {
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement()->done(); }, kMasteringWait));
        EXPECT_EQ(runner.sourceMeasurement()->fraction(), 0.0) << "taken from the file at first";
        runner.keepSourceMeasuring(*measured);
        EXPECT_TRUE(testing::pumpUntil([&] { return ProjectStore::keptSource(runner.folder()->folder, song).has_value(); }));
    }));
    // ... and, once the desk's measurement is kept with the project, before the file is taken.
    put(kept, movedLoudness(whole, -10.0));
    EXPECT_TRUE(measuredAgain(song, kept, whole));
}

/** Opens `song`, waits for its measurement on this thread (so no message, the runner's timer
    included, runs between the measurement's end and the runner's), hands the file work `busy`
    writes of the desk's measurement just before the runner ends, and expects the next open to
    read the measurement from the project. */
void expectKeptAcrossTheEnd(const juce::File& song, int busy)
{
    juce::String error;
    const std::optional<Measured> measured = masterfiles::measure(song, error);
    ASSERT_TRUE(measured.has_value()) << error;
    juce::File kept;
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        kept = KeptAnalysis::fileIn(*runner.folder());
        ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
        ASSERT_NE(runner.sourceMeasurement()->await(std::atomic<bool>{false}, {}), nullptr);
        for (int i = 0; i < busy; ++i)
            runner.keepSourceMeasuring(*measured);
    }
    EXPECT_TRUE(kept.existsAsFile()) << "the finished measurement was not kept";
    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceMeasurement() != nullptr; }));
    EXPECT_TRUE(runner.sourceMeasurement()->done()) << "measured again";
    EXPECT_EQ(runner.sourceMeasurement()->fraction(), 0.0) << "measured again";
}

THREADED_TEST(MasterRunnerKept, AMeasurementThatEndsJustBeforeTheProgramEndsIsKeptWithTheProject)
{
    TempFolder outside;
    expectKeptAcrossTheEnd(testing::makeSource(outside / "quick song.wav", 3, -20), 0);
}

THREADED_TEST(MasterRunnerKept, AKeepTheBusyFileWorkHasNotBegunWhenTheProgramEndsIsWrittenAllTheSame)
{
    // The file work has 2000 of the desk's writes ahead of the keep: it drops the keep unrun.
    TempFolder outside;
    expectKeptAcrossTheEnd(testing::makeSource(outside / "busy song.wav", 3, -20), 2000);
}

THREADED_TEST(MasterRunnerKept, TheTemporaryOfAKeptAnalysisADeadRunLeftGoesAtOpenAndALiveOnesStays)
{
    TempFolder outside;
    const juce::File song = testing::makeSource(outside / "left analysis.wav", 1);
    const juce::File folder = ProjectFolder(song).folder;
    // A run of this host that is gone, one still running (this one), and one of another host.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = files::temporaryName(KeptAnalysis::kName, gone, 0);
    const std::string live = files::temporaryName(KeptAnalysis::kName, ::getpid(), 1);
    const std::string elsewhere = "." + std::string(KeptAnalysis::kName) + ".partial-otherhost-" + std::to_string(gone) + "-0";
    ASSERT_NE(dead.find(".partial-" + files::hostTag() + "-"), std::string::npos) << dead;
    for (const std::string& name : {dead, live, elsewhere})
        testing::writeFile(folder.getChildFile(name).getFullPathName().toStdString(), "half an analysis");

    Desk desk;
    MasterRunner runner(desk);
    runner.open(song);
    EXPECT_FALSE(folder.getChildFile(dead).exists()) << "the dead run's temporary is gone at open";
    EXPECT_TRUE(folder.getChildFile(live).exists()) << "a running writer's temporary stays";
    EXPECT_TRUE(folder.getChildFile(elsewhere).exists()) << "another host's writer may be alive";
    EXPECT_TRUE(runner.settle(20000));
    testing::pumpPosted();
    runner.close();
}

} // namespace
} // namespace orvello::vantrel
