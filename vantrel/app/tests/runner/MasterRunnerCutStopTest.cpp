// A desk killed while a damage stop's kept try was on its way to replace the first try: at the
// next open of the project no two files carry one number, what the desk wrote goes, its master
// is made again, and a file the desk cannot tell it wrote stays.
#include "vantrel/app/runner/MasterRunner.h"

#include "appkit/chrome/tests/GuiTestSupport.h"
#include "jobs/DamageRounds.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetCatalog.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/ProjectPresence.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/VantrelWords.h"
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

const auto* const environment = ::testing::AddGlobalTestEnvironment(new gui::GuiEnvironment);

/** A project with one finished, graded master of Dense, in a runner that is then closed. */
struct StoppedProject
{
    TempFolder outside;
    juce::File song = testing::makeSource(outside / "cut stop.wav", 1);
    std::string name = MasterRunner::nameOf("curve4Dense");
    juce::File folder;
    juce::File first;

    /** How the made master's damage stop stands when the runner is closed. */
    enum class Stop
    {
        unsearched, ///< a master no stop searches for (no rule-4 take)
        open,       ///< landed by the rule-4 method, graded over the maximum, its stop not ended
        closed,     ///< the same, its stop ended keeping the first try
    };

    /** Makes the master; `swap` keeps a gentler try 2 in its place. */
    explicit StoppedProject(bool swap, Stop stop = Stop::unsearched)
    {
        Desk desk;
        MasterRunner runner(desk);
        runner.open(song);
        folder = runner.folder()->folder;
        Master& m = desk.add("curve4Dense", name, 0);
        m.state = code(MasterState::running);
        m.job = 5;
        MasterResult made = testing::scriptedResult("curve4Dense", 1, 0.25f);
        if (stop != Stop::unsearched)
            made.rule4 = Rule4Take{3.0, -14.0, std::nullopt, false};
        runner.mastered(1, std::move(made));
        EXPECT_TRUE(testing::pumpUntil([&] { return desk.find(1)->state == MasterState::done; })) << desk.find(1)->failure;
        first = desk.find(1)->file;
        runner.damaged(1, DamageResult{DamageGrade::annoying, "annoying", DamageScore{-2.5, 0.3}, {}, {}});
        runner.settled(1, SettledResult{});
        if (stop == Stop::closed)
        {
            korvane::session::experiment::DamageStop search;
            search.open(1.0, -14.0, -8.0, -8.0, 2.5);
            while (!std::isnan(search.next()))
                search.take(search.next(), 2.5);
            StopResult s;
            for (const std::string& line : DamageRounds::lines(search, 1.0))
                s.log.push_back(LogLine{0.0, line});
            runner.stopped(1, std::move(s));
        }
        if (swap)
        {
            StopResult s;
            s.kept = 2;
            s.master = testing::scriptedResult("curve4Dense", 1, 0.1f);
            s.damage = DamageResult{DamageGrade::imperceptible, "imperceptible", DamageScore{-0.2, 0.0}, {}, {}};
            runner.stopped(1, std::move(s));
            EXPECT_TRUE(testing::pumpUntil([&] { return !desk.find(1)->afterProgress && !first.exists(); }));
        }
        EXPECT_TRUE(runner.settle(20000));
        testing::pumpPosted();
        runner.close();
    }

    juce::File tryFile(int k) const { return folder.getChildFile("#1 " + juce::String(name) + " (" + juce::String(k) + ").wav"); }

    /** Writes a try as the desk writes one: a 32-bit float WAV of the master's rate and length. */
    void writeTry(const juce::File& file, float scale) const
    {
        files::WholeFile read = files::readWhole(file == first ? tryFile(2) : first);
        ASSERT_FALSE(read.channels.empty()) << read.error;
        for (auto& channel : read.channels)
            for (float& v : channel)
                v *= scale;
        ASSERT_EQ(masterfiles::writePart(file, read.channels, read.sampleRate), "");
        ASSERT_TRUE(masterfiles::placePart(file, false));
    }

    std::vector<std::string> masterFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& n : testing::namesIn(folder))
            if (n.starts_with("#"))
                names.push_back(n);
        return names;
    }
};

THREADED_TEST(MasterRunnerCutStop, AKeptTryPlacedBeforeItsSwapWasKeptGoesAndItsMasterIsMadeAgain)
{
    StoppedProject p(false);
    // Killed after the kept try took its name, before the swap reached the project; and a file
    // of that form the desk did not write (16-bit), which stays.
    p.writeTry(p.tryFile(2), 0.5f);
    const juce::File foreign = p.tryFile(3);
    ASSERT_EQ(files::write(foreign, files::Channels(2, std::vector<float>(4410, 0.1f)), 44100, {files::Format::wav, 16}),
              "");

    Desk desk;
    MasterRunner runner(desk);
    runner.open(p.song);
    EXPECT_FALSE(p.tryFile(2).exists());
    EXPECT_TRUE(foreign.exists());
    ASSERT_NE(desk.find(1), nullptr);
    EXPECT_EQ(desk.find(1)->file, p.first);
    EXPECT_EQ(desk.masters.size(), 1u) << "the foreign file is left to itself, not adopted under number 1";
    // Once the source is read the master is made again, and so is its damage stop.
    EXPECT_TRUE(testing::pumpUntil([&] { return desk.find(1)->state <= code(MasterState::running) || desk.find(1)->job != 0; }))
        << desk.find(1)->state;
}

THREADED_TEST(MasterRunnerCutStop, AKeptTryStillInItsPartMakesItsMasterAgain)
{
    StoppedProject p(false);
    const juce::File part = masterfiles::partOf(p.tryFile(2));
    testing::writeFile(part.getFullPathName().toStdString(), "half a try");

    Desk desk;
    MasterRunner runner(desk);
    runner.open(p.song);
    EXPECT_FALSE(part.exists());
    EXPECT_TRUE(testing::pumpUntil([&] { return desk.find(1)->state <= code(MasterState::running) || desk.find(1)->job != 0; }))
        << desk.find(1)->state;
}

THREADED_TEST(MasterRunnerCutStop, TheFirstTryAKeptSwapReplacedGoesAndTheSwapStands)
{
    StoppedProject p(true);
    ASSERT_EQ(p.masterFiles(), std::vector<std::string>{p.tryFile(2).getFileName().toStdString()});
    // Killed after the swap was kept, before the first try was deleted.
    p.writeTry(p.first, 2.0f);

    Desk desk;
    MasterRunner runner(desk);
    runner.open(p.song);
    EXPECT_FALSE(p.first.exists());
    EXPECT_EQ(p.masterFiles(), std::vector<std::string>{p.tryFile(2).getFileName().toStdString()});
    ASSERT_NE(desk.find(1), nullptr);
    EXPECT_EQ(desk.find(1)->file, p.tryFile(2));
    ASSERT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
    testing::pumpPosted();
    EXPECT_EQ(desk.find(1)->job, 0u) << "a finished swap is not made again";
}

/** Opens the song once its source is read; master 1 must be there, made again or not as told. */
const Master* openAndRead(MasterRunner& runner, Desk& desk, const juce::File& song, bool madeAgain)
{
    runner.open(song);
    EXPECT_TRUE(testing::pumpUntil([&] { return runner.sourceAudio() != nullptr; }));
    testing::pumpPosted();
    const Master* m = desk.find(1);
    if (m == nullptr)
    {
        ADD_FAILURE() << "no master 1";
        static const Master none;
        return &none;
    }
    EXPECT_EQ(m->state <= code(MasterState::running) || m->job != 0, madeAgain) << "state " << m->state;
    return m;
}

THREADED_TEST(MasterRunnerCutStop, AStopWhoseTriesWereCutShortIsMadeAgainByAWindowAloneOnTheProject)
{
    MasterOrder dense;
    dense.target = "curve4Dense";
    const std::optional<double> max = DamageRounds::maximumOf(dense);
    ASSERT_TRUE(max.has_value());
    ASSERT_LT(*max, 2.5) << "the stored grade (ODG -2.5) is over the maximum";
    struct Case
    {
        const char* what;
        StoppedProject::Stop stop;
        bool otherWindow;
        bool madeAgain;
    };
    for (const Case& c : {Case{"alone, the stop never ended", StoppedProject::Stop::open, false, true},
                          Case{"alone, the stop ended", StoppedProject::Stop::closed, false, false},
                          Case{"alone, no stop searches for it", StoppedProject::Stop::unsearched, false, false},
                          Case{"beside another window, which may be running that stop",
                               StoppedProject::Stop::open, true, false}})
    {
        SCOPED_TRACE(c.what);
        StoppedProject p(false, c.stop);
        std::unique_ptr<ProjectPresence> other;
        if (c.otherWindow)
        {
            other = ProjectPresence::enter(p.folder);
            ASSERT_NE(other, nullptr);
            other->share();
        }
        Desk desk;
        MasterRunner runner(desk);
        const Master* m = nullptr;
        ASSERT_NO_FATAL_FAILURE(m = openAndRead(runner, desk, p.song, c.madeAgain));
        EXPECT_EQ(m->file, p.first);
        runner.close();
    }
}

THREADED_TEST(MasterRunnerCutStop, AStopCutShortThatCannotBeMadeAgainShowsItsFirstTryOverTheMaximum)
{
    // The desk's words, as the program has them: a stop's lines are said in the desk's language.
    useDeskWords();
    ShellWords::use(deskShellWords);
    struct Words
    {
        ~Words() { ShellWords::use({}); }
    } const words;
    struct Case
    {
        const char* what;
        std::string target;
        bool warm;
        bool madeAgain;
        bool marked; ///< its log shows the stop's first try and no end
        bool toldInGerman = false; ///< a desk speaking German wrote that line into the row before
        /** Where the target has no maximum of its own: the loudness its row keeps (none: nothing
            kept it), and the target still offered whose maximum that loudness gives. */
        std::optional<double> aimedAt = -14.0;
        const char* asLoudAs = nullptr;
        double odg = -2.5; ///< the first try's grade, as stored
    };
    // Spotify aims at the loudness the project's masters aimed at.
    ASSERT_EQ(TargetCatalog::rule4Target("spotify", {})->lufs, -14.0);
    for (const Case& c : {Case{"warm, where the target takes no character", "spotify", true, false, true},
                          Case{"warm, its first try told by a German desk", "spotify", true, false, true, true},
                          Case{"made again: its stop runs again", "curve4Dense", false, true, false},
                          // A withdrawn target took its maximum with it; its row keeps the loudness
                          // the master aimed at, which gives the maximum the stop ran under.
                          Case{"a withdrawn target", "youtubeMusic", false, false, true, false, -14.0, "spotify"},
                          Case{"a target gone from the configuration", "oldService", false, false, true, false, -14.0,
                               "spotify"},
                          Case{"a withdrawn target, within the maximum", "distrokid", false, false, false, false,
                               -14.0, "spotify", -0.05},
                          // Nothing kept a maximum: the first try is told without one.
                          Case{"a withdrawn target whose row keeps no target loudness", "youtubeMusic", false, false,
                               true, false, std::nullopt}})
    {
        SCOPED_TRACE(c.what);
        StoppedProject p(false, StoppedProject::Stop::open);
        MasterOrder order;
        order.target = c.asLoudAs != nullptr ? c.asLoudAs : c.target;
        const std::optional<double> max = c.aimedAt ? DamageRounds::maximumOf(order) : std::nullopt;
        ASSERT_EQ(max.has_value(), c.aimedAt && (c.marked || c.madeAgain || c.asLoudAs != nullptr));
        double lufs = 0;
        {
            // The master as an older desk left it, of a target it may no longer make.
            juce::String error;
            auto store = ProjectStore::open(p.folder, p.song, error);
            ASSERT_NE(store, nullptr) << error;
            std::vector<Master> stored = store->masters(p.folder);
            ASSERT_EQ(stored.size(), 1u);
            stored[0].targetKey = c.target;
            stored[0].targetName = MasterRunner::nameOf(c.target);
            stored[0].character = c.warm ? Character::warm : Character::neutral;
            lufs = stored[0].facts->integratedLufs;
            ASSERT_EQ(stored[0].facts->targetLufs, -14.0);
            stored[0].facts->targetLufs = c.aimedAt.value_or(std::nan(""));
            stored[0].damageScore->odg = c.odg;
            if (c.toldInGerman)
                stored[0].facts->log.push_back(
                    LogLine{1.0, DamageRounds::firstTryLine(lufs, 2.5, *max).in(korvane::session::text::Lang::de), {}});
            store->put(stored[0]);
        }
        const std::string firstTry =
            !c.marked        ? std::string()
            : !max           ? "Damage stop, try 0: \u221214.2\u00a0LUFS, damage 2.50 (max \u2014)"
            : c.toldInGerman ? DamageRounds::firstTryLine(lufs, 2.5, *max).in(korvane::session::text::Lang::de)
                             : DamageRounds::firstTryLine(lufs, 2.5, *max).text();
        ASSERT_TRUE(!c.toldInGerman || !firstTry.starts_with("Damage stop")) << "told in German: " << firstTry;
        ASSERT_TRUE(!c.marked || DamageRounds::tellsAFirstTry(firstTry)) << firstTry;
        ASSERT_TRUE(!max || c.madeAgain || (-c.odg > *max) == c.marked) << *max;
        // Opened twice, the row written again between: the first try is told once.
        for (int open = 1; open <= 2; ++open)
        {
            SCOPED_TRACE("open " + std::to_string(open));
            Desk desk;
            MasterRunner runner(desk);
            const Master* m = nullptr;
            ASSERT_NO_FATAL_FAILURE(m = openAndRead(runner, desk, p.song, c.madeAgain));
            ASSERT_TRUE(m->facts.has_value());
            const auto& log = m->facts->log;
            EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const LogLine& l) { return DamageRounds::tellsAFirstTry(l.text); }),
                      c.marked ? 1 : 0);
            if (c.marked)
                EXPECT_EQ(log.back().text, firstTry);
            EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const LogLine& l) { return DamageRounds::closesAStop(l.text); }))
                << "a stop cut short is not told as ended";
            if (c.madeAgain)
                break;
            const Master shown = *m;
            runner.close();
            juce::String error;
            auto store = ProjectStore::open(p.folder, p.song, error);
            ASSERT_NE(store, nullptr) << error;
            store->put(shown);
        }
    }
}

} // namespace
} // namespace orvello::vantrel
