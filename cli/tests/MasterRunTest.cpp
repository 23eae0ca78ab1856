#include "cli/master/MasterRun.h"
#include "cli/MemoryBudget.h"
#include "cli/master/ReferenceMaster.h"
#include "jobs/FreeMemory.h"
#include "cli/tests/CliRun.h"
#include "measure/files/MasterFiles.h"
#include "tools/testing/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace orvello::cli::master {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using vantrel::FailReason;
using vantrel::FitOutcome;
using vantrel::MasterObserver;

vantrel::MasterResult masterOf(std::string const& key, std::string const& name, bool rule4)
{
    vantrel::MasterResult result;
    result.targetKey = key;
    result.targetName = name;
    result.sampleRate = 44100;
    result.bitDepth = 24;
    result.audio.assign(2, std::vector<float>(4410));
    for (std::size_t i = 0; i < 4410; ++i)
        result.audio[0][i] = result.audio[1][i] = static_cast<float>(0.25 * std::sin(0.05 * static_cast<double>(i)));
    result.integratedLufs = -9.5;
    if (rule4)
        result.rule4 = vantrel::Rule4Take{ 3.0, -12.0, {}, false };
    return result;
}

vantrel::DamageResult damageOf(double odg)
{
    vantrel::DamageResult damage;
    damage.grade = vantrel::DamageGrade::perceptible;
    damage.words = "perceptible";
    damage.score = vantrel::DamageScore{ odg, {} };
    return damage;
}

std::string nameOf(std::string const& key)
{
    return key == "curve4Dense" ? "Dense" : key == "spotify" ? "Spotify" : "Own";
}

/**
    Answers every order at once on the caller's thread, by the order's target key: "spotify"
    and "own" are made and pass their damage stop with a rule-4 record, "curve4Dense" is made
    without one, "cd" is refused because its source clips, "club" fails with a text, "lp" fails
    with none, and "atsc" is never answered. A fit steps back to a gentler master.
*/
class Scripted : public MasterRun::Engine
{
public:
    struct Log {
        std::vector<vantrel::MasterOrder> orders;
        std::vector<vantrel::FitOrder> fits;
        std::vector<std::uint64_t> cancels;
        /** Every source queued, and at each order how many of them were still held. */
        std::vector<std::weak_ptr<vantrel::SourceAudio const>> sources;
        std::vector<std::size_t> held;
        /** The run's answer to a damage stop of the order's source asking for tries ahead, asked
            as each order is queued. */
        std::function<bool(vantrel::SourceAudio const&)> room;
        std::vector<bool> roomAtOrder;
        int engines = 0;
        int workers = -1;
    };

    explicit Scripted(Log& log) : log(log) {}

    static MasterRun::Engines maker(Log& log)
    {
        return [&log](int workers) {
            ++log.engines;
            log.workers = workers;
            return std::make_unique<Scripted>(log);
        };
    }

    std::uint64_t enqueue(std::shared_ptr<vantrel::SourceAudio const> source, vantrel::MasterOrder order,
                          std::shared_ptr<MasterObserver> observer) override
    {
        EXPECT_TRUE(source);
        log.orders.push_back(order);
        if (std::none_of(log.sources.begin(), log.sources.end(), [&](auto const& s) { return s.lock() == source; }))
            log.sources.push_back(source);
        log.held.push_back(static_cast<std::size_t>(
            std::count_if(log.sources.begin(), log.sources.end(), [](auto const& s) { return ! s.expired(); })));
        log.roomAtOrder.push_back(log.room && log.room(*source));
        auto const& key = order.target;
        if (log.orders.size() <= hangFirst)
            return ++id;
        if (holdSpotify && key == "spotify")
        {
            observer->mastered(masterOf(key, nameOf(key), true));
            held = observer;
            return ++id;
        }
        if (key == "spotify" || key == "own" || key == "curve4Dense")
        {
            observer->mastered(masterOf(key, nameOf(key), key != "curve4Dense"));
            observer->settled({});
            if (order.gradeDamage)
                observer->damaged(damageOf(-0.5));
            observer->stopped({});
        }
        else if (key == "cd")
            observer->failed("refused", FailReason::clippedSource);
        else if (key == "club")
            observer->failed("the engine broke", FailReason::told);
        else if (key == "lp")
            observer->failed("", FailReason::told);
        return ++id;
    }

    std::uint64_t fit(std::shared_ptr<vantrel::SourceAudio const>, vantrel::FitOrder order,
                      std::shared_ptr<MasterObserver> observer) override
    {
        log.fits.push_back(order);
        if (order.order.target != "atsc" && ! hangFits)
        {
            observer->mastered(masterOf(order.order.target, nameOf(order.order.target), true));
            observer->damaged(damageOf(-0.2));
            vantrel::FitResult fit;
            fit.outcome = FitOutcome::steppedBack;
            fit.points = { { 1.0, -11.0, 0.2, NAN, NAN, true, 1 }, { 3.0, -9.5, 0.5, 0.1, 0.3, true, 0 } };
            fit.kept = 0;
            observer->fitted(fit);
        }
        return ++id;
    }

    void cancel(std::uint64_t cancelled) override { log.cancels.push_back(cancelled); }
    void askRoomAhead(std::function<bool(vantrel::SourceAudio const&)> room) override { log.room = std::move(room); }

    /** Ends the held "spotify" job: its damage stop keeps the first master, or `laterTry`. */
    static void endHeld(std::optional<vantrel::MasterResult> laterTry)
    {
        held->settled({});
        vantrel::StopResult stop;
        if (laterTry)
        {
            stop.kept = 2;
            stop.master = std::move(laterTry);
        }
        held->stopped(std::move(stop));
        held.reset();
    }

    static inline bool hangFits = false;
    /** "spotify" is handed over at once and then held, its job running, until `endHeld`. */
    static inline bool holdSpotify = false;
    static inline std::shared_ptr<MasterObserver> held;
    /** The first orders, this many, are never answered. */
    static inline std::size_t hangFirst = 0;

private:
    Log& log;
    std::uint64_t id = 0;
};

/**
    A stop that answers only once `ready` holds, as `stop` would; until then every look is
    answered no. The run also looks at a stop while it decodes a source, once a twentieth of a
    second has passed: on a loaded machine even these one-second files take that long, and such a
    look comes before the masters a test stops are queued. A run that never gets ready is answered
    as `stop` would after 100 early looks (some 10 s), so that its checks fail instead of hanging.
*/
std::function<bool(vantrel::MasterBoard const&)> onceReady(std::function<bool()> ready,
                                                           std::function<bool(vantrel::MasterBoard const&)> stop)
{
    return [ready = std::move(ready), stop = std::move(stop), early = 0](vantrel::MasterBoard const& board) mutable {
        if (! ready() && ++early < 100)
            return false;
        return stop(board);
    };
}

class Run : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testing::writeSine(folder / "a.wav", 44100, 2, 1.0, 0.25);
        testing::writeSine(folder / "b.wav", 44100, 2, 1.0, 0.25);
        Scripted::hangFits = false;
        Scripted::hangFirst = 0;
        Scripted::holdSpotify = false;
        Scripted::held.reset();
    }

    MasterAsk askOf(std::vector<std::string> targets, std::vector<std::string> sources = { "a.wav" })
    {
        MasterAsk ask;
        for (auto const& s : sources)
            ask.sources.push_back(folder.file(s));
        ask.targets = std::move(targets);
        return ask;
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    Scripted::Log log;
};

TEST_F(Run, JobsAreSourceMajorAndLabelledByTargetOrByFileAndTarget)
{
    MasterRun one(askOf({ "curve4Dense", "spotify" }));
    EXPECT_EQ(one.labels, (std::vector<std::string>{ "Dense", "Spotify" }));
    MasterRun two(askOf({ "curve4Dense", "spotify" }, { "a.wav", "b.wav" }));
    EXPECT_EQ(two.labels, (std::vector<std::string>{ "a.wav Dense", "a.wav Spotify", "b.wav Dense", "b.wav Spotify" }));
    ASSERT_EQ(two.jobs.size(), 4u);
    EXPECT_EQ(two.jobs[2].source, 1u);
    EXPECT_EQ(two.jobs[2].key, "curve4Dense");
    MasterRun unknown(askOf({ "noSuchKey" }));
    EXPECT_EQ(unknown.labels, std::vector<std::string>{ "noSuchKey" });
}

TEST_F(Run, SourcesAreReadAsThePoolHasRoomForTheirMastersAndLetGoOnceTheyEnded)
{
    // Twelve files, each its own copy: with two masters at once only two are read before the
    // first look, and a stop then leaves the other ten unread.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
    {
        names.push_back("s" + std::to_string(i) + ".wav");
        std::filesystem::copy_file(folder / "a.wav", folder / names.back());
    }
    auto ask = askOf({ "atsc" }, names);
    ask.workers = 2;
    MasterRun stopped(ask, Scripted::maker(log));
    std::size_t queuedAtLook = 0;
    auto const queued = [&] { return log.orders.size() >= 2; };
    auto const made = stopped.run(nullptr, onceReady(queued, [&](vantrel::MasterBoard const&) {
        queuedAtLook = log.orders.size();
        return true;
    }));
    EXPECT_EQ(queuedAtLook, 2u);
    EXPECT_EQ(log.orders.size(), 2u) << "nothing is read after the stop";
    EXPECT_EQ(log.cancels, (std::vector<std::uint64_t>{ 1, 2 }));
    ASSERT_EQ(made.size(), 12u);
    for (auto const& m : made)
        EXPECT_EQ(m.problem, "cancelled");

    // Masters that end at once: each source is let go before the next is read, and every master
    // is written.
    Scripted::Log ended;
    ask.targets = { "spotify" };
    auto const written = MasterRun(ask, Scripted::maker(ended)).run(nullptr, {});
    EXPECT_EQ(ended.orders.size(), 12u);
    EXPECT_EQ(ended.held, std::vector<std::size_t>(12, 1u));
    for (auto const& m : written)
        EXPECT_FALSE(m.file.empty()) << m.problem;
}

TEST_F(Run, TriesAheadAreMadeOnlyOfASourceTheRunCountsWhileItsMastersRun)
{
    // Each source's masters end at once; a stop of the source being mastered may make tries
    // ahead, counted by the run (this computer has the memory for two seconds of audio), and a
    // source the run does not hold may make none.
    auto const made = MasterRun(askOf({ "spotify" }, { "a.wav", "b.wav" }), Scripted::maker(log)).run(nullptr, {});
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(log.roomAtOrder, (std::vector<bool>{ true, true }));
    ASSERT_TRUE(log.room);
    EXPECT_FALSE(log.room(vantrel::SourceAudio{}));
}

TEST_F(Run, ASourceTheRunHasMemoryForOnlyWithoutTriesAheadMakesNone)
{
    // Under an address-space limit that leaves the run memory for a 20-second source's masters
    // with or without a try ahead, or only without: the source is mastered either way, and its
    // damage stop may make tries ahead only in the first.
    if (testing::kSanitized)
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
    testing::writeSine(folder / "long.wav", 44100, 2, 20.0, 0.25);
    auto ask = askOf({ "spotify" }, { "long.wav" });
    ask.workers = 1;
    double const decoded = MemoryBudget::decodedBytes(folder.file("long.wav"));
    double const without = MemoryBudget::masteringBytes(decoded, 0, 1);
    double const with = MemoryBudget::peakBytes(decoded, 0, 1);
    ASSERT_GT(with - without, 40e6);
    // The run takes its threads' address space off what the limit leaves: one worker and the
    // late releaser, each a stack and, the arenas unbounded in this process, an allocator arena
    // of 64 MiB. It counts the rest at kMappedPerCounted bytes of address space a byte.
    std::size_t stack = 8u * 1024 * 1024;
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    }
    double const threads = 2 * (static_cast<double>(stack) + ::sysconf(_SC_PAGESIZE) + 64.0 * 1024 * 1024);
    struct Case
    {
        const char* name;
        double left;
        bool room;
    };
    for (Case const& c : { Case{ "memory for the tries", with + 200e6, true },
                           Case{ "memory for the masters alone", (without + with) / 2, false } })
    {
        SCOPED_TRACE(c.name);
        Scripted::Log log;
        rlimit const before = [] {
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            return limit;
        }();
        rlimit limit = before;
        limit.rlim_cur = static_cast<rlim_t>(vantrel::FreeMemory::field("/proc/self/status", "VmSize").value_or(0.0)
                                             + threads + c.left * MemoryBudget::kMappedPerCounted);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
        auto const made = MasterRun(ask, Scripted::maker(log)).run(nullptr, {});
        ::setrlimit(RLIMIT_AS, &before);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_FALSE(made[0].file.empty()) << made[0].problem;
        EXPECT_EQ(log.roomAtOrder, std::vector<bool>{ c.room });
    }
}

TEST_F(Run, AutoLoudnessIsTheModesOnly)
{
    TargetNames const names(TargetNames::offered());
    for (auto const& [key, automatic] : std::vector<std::pair<std::string, bool>>{
             { "curve4Clean", true }, { "curve4Dense", true }, { "curve4Extreme", true }, { "curve4Nuke", true },
             { "own", false }, { "spotify", false }, { "cd", false }, { "noSuchKey", false } })
        EXPECT_EQ(autoLoudness(names, key), automatic) << key;
}

TEST_F(Run, OrdersCarryTheAskAndNotesSayWhatWasNotApplied)
{
    auto ask = askOf({ "curve4Dense", "own", "spotify" });
    ask.lufs = -10;
    ask.tp = -1.5;
    ask.warm = true;
    ask.force = true;
    ask.workers = 3;
    auto const made = MasterRun(ask, Scripted::maker(log)).run(nullptr, {});
    EXPECT_EQ(log.engines, 1);
    EXPECT_EQ(log.workers, 3);
    ASSERT_EQ(log.orders.size(), 3u);
    EXPECT_FALSE(log.orders[0].lufs);
    EXPECT_EQ(log.orders[1].lufs, -10.0);
    EXPECT_EQ(log.orders[2].lufs, -10.0);
    for (auto const& order : log.orders)
    {
        EXPECT_EQ(order.tp, -1.5);
        EXPECT_TRUE(order.clippedConsent);
        EXPECT_FALSE(order.gradeDamage);
        EXPECT_FALSE(order.damageMax || order.driveDb || order.ceilingLufs);
    }
    EXPECT_TRUE(log.orders[0].warm);
    EXPECT_FALSE(log.orders[1].warm || log.orders[2].warm);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0].note, kAutoLoudness);
    EXPECT_EQ(made[1].note, kNeutralTarget);
    EXPECT_EQ(made[2].note, kNeutralTarget);
    EXPECT_TRUE(log.fits.empty());
}

TEST_F(Run, EachJobEndsWithItsFileOrWhyItHasNone)
{
    auto ask = askOf({ "spotify", "cd", "club", "lp" }, { "a.wav", "missing.wav" });
    ask.out = (folder / "masters" / "new").string();
    auto const made = MasterRun(ask, Scripted::maker(log)).run(nullptr, {});
    ASSERT_EQ(made.size(), 8u);
    EXPECT_EQ(log.orders.size(), 4u) << "nothing is queued for an unreadable file";

    auto const folderOut = folder / "masters" / "new";
    EXPECT_EQ(made[0].file, (folderOut / "a (Spotify).wav").string());
    EXPECT_EQ(made[0].format, "WAV 24-bit, 44100 Hz");
    EXPECT_EQ(made[0].source, folder.file("a.wav"));
    EXPECT_EQ(made[0].name, "Spotify");
    ASSERT_TRUE(made[0].result);
    EXPECT_TRUE(made[0].result->audio.empty()) << "the audio is released once written";
    EXPECT_TRUE(made[1].clipped);
    EXPECT_EQ(made[1].problem, kClippedSource);
    EXPECT_EQ(made[1].file, "");
    EXPECT_EQ(made[2].problem, "the engine broke");
    EXPECT_EQ(made[3].problem, "no master was made");
    for (std::size_t i = 4; i < 8; ++i)
    {
        EXPECT_EQ(made[i].problem, "cannot read " + folder.file("missing.wav") + ": no such file");
        EXPECT_FALSE(made[i].clipped || made[i].result);
    }
    for (auto const& m : made)
        EXPECT_FALSE(m.precise);
}

TEST_F(Run, AMasterThatCouldNotBeWrittenIsRefusedBeforeAnyWork)
{
    std::ofstream(folder / "plain") << "not a folder";
    auto ask = askOf({ "spotify", "own" });
    ask.out = folder.file("plain");
    auto const made = MasterRun(ask, Scripted::maker(log)).run(nullptr, {});
    EXPECT_TRUE(log.orders.empty()) << "no master is started";
    ASSERT_EQ(made.size(), 2u);
    for (auto const& m : made)
    {
        EXPECT_EQ(m.problem, folder.file("plain") + " is a file, not a folder");
        EXPECT_EQ(m.file, "");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{ "a.wav", "b.wav", "home", "plain" }));
}

TEST_F(Run, APreciseRunFitsTheRuleFourMastersAndWritesTheGentlerOne)
{
    auto ask = askOf({ "spotify", "curve4Dense", "club" });
    ask.precise = true;
    MasterRun run(ask, Scripted::maker(log));
    auto const made = run.run(nullptr, {});
    EXPECT_EQ(run.phase, 1);
    for (auto const& order : log.orders)
        EXPECT_TRUE(order.gradeDamage) << "a knee fit needs graded masters";

    ASSERT_EQ(log.fits.size(), 1u) << "only a master with its rule-4 record and a damage score is fitted";
    EXPECT_EQ(log.fits[0].order.target, "spotify");
    EXPECT_EQ(log.fits[0].take.driveDb, 3.0);
    EXPECT_EQ(log.fits[0].lufs, -9.5);
    EXPECT_EQ(log.fits[0].odg, -0.5);

    ASSERT_TRUE(made[0].precise);
    EXPECT_EQ(made[0].precise->outcome, FitOutcome::steppedBack);
    EXPECT_EQ(made[0].precise->points.size(), 2u);
    EXPECT_EQ(made[0].precise->chosen, 0);
    EXPECT_EQ(made[0].precise->file, folder.file("a (Spotify, precise).wav"));
    EXPECT_TRUE(made[0].precise->result && made[0].precise->result->audio.empty());
    EXPECT_EQ(made[0].precise->damage->score->odg, -0.2);
    ASSERT_TRUE(made[1].precise);
    EXPECT_EQ(made[1].precise->outcome, FitOutcome::none);
    EXPECT_EQ(made[1].precise->file, "");
    EXPECT_FALSE(made[2].precise) << "a failed master has no knee fit";
    EXPECT_EQ(files(), (std::vector<std::string>{ "a (Dense).wav", "a (Spotify).wav", "a (Spotify, precise).wav", "a.wav",
                                                  "b.wav", "home" }));
}

TEST_F(Run, AStopInEitherPhaseCancelsEveryJobAndWritesNothing)
{
    for (bool inFits : { false, true })
    {
        SCOPED_TRACE(inFits ? "fit phase" : "masters phase");
        Scripted::Log seen;
        auto ask = askOf(inFits ? std::vector<std::string>{ "spotify", "own" }
                                : std::vector<std::string>{ "spotify", "atsc", "own" });
        ask.precise = inFits;
        Scripted::hangFits = inFits;
        MasterRun run(ask, Scripted::maker(seen));
        int asked = 0;
        double progress = -1;
        auto const ready = [&] { return inFits ? seen.fits.size() == 2 : seen.orders.size() == 3; };
        auto const made = run.run(nullptr, onceReady(ready, [&](vantrel::MasterBoard const& board) {
            ++asked;
            progress = run.overall(board);
            return true;
        }));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(seen.cancels, inFits ? (std::vector<std::uint64_t>{ 3, 4 }) : (std::vector<std::uint64_t>{ 1, 2, 3 }));
        // Of the masters phase: spotify and own done, atsc not begun, the source read and measured,
        // each by its share of a run's time in units of one source measurement: a master landed
        // in one render 1.2 (its render 0.2, its grading 1.0), one landed in passes 3.8, the
        // source's reading 0.05 and its measurement 1.
        EXPECT_DOUBLE_EQ(progress, inFits ? 0.25 : (1.2 + 3.8 + 0.05 + 1.0) / (1.2 + 1.2 + 3.8 + 0.05 + 1.0));
        for (auto const& m : made)
        {
            EXPECT_EQ(m.problem, "cancelled");
            EXPECT_EQ(m.file, "");
            EXPECT_FALSE(m.precise);
        }
        EXPECT_EQ(files(), (std::vector<std::string>{ "a.wav", "b.wav", "home" }));
    }
}

TEST_F(Run, AFinishedMasterIsWrittenAndItsAudioDroppedWhileOtherJobsRunUnlessAnEarlierOneCouldTakeItsName)
{
    // "atsc" never ends, nor does a first "spotify" held unanswered. A master after "atsc" is
    // written at once, its name being another; one after the held "spotify" waits for it, so
    // that the names are numbered in job order. The run is stopped at the second look, which
    // takes the early file back.
    struct Case {
        std::vector<std::string> targets;
        std::size_t hung;
        bool writtenEarly;
    };
    for (auto const& c : { Case{ { "spotify", "atsc" }, 0, true }, Case{ { "atsc", "spotify" }, 0, true },
                           Case{ { "spotify", "spotify" }, 1, false } })
    {
        SCOPED_TRACE(c.targets.front() + " " + c.targets.back());
        Scripted::hangFirst = c.hung;
        Scripted::Log seen;
        MasterRun run(askOf(c.targets), Scripted::maker(seen));
        const std::size_t spotify = c.targets.front() == "spotify" && c.hung == 0 ? 0 : 1;
        int looks = 0;
        bool fileSeen = false;
        bool audioHeld = true;
        auto const queued = [&] { return seen.orders.size() == 2; };
        auto const made = run.run(nullptr, onceReady(queued, [&](vantrel::MasterBoard const& board) {
            if (++looks < 2)
                return false;
            fileSeen = std::filesystem::exists(folder / "a (Spotify).wav");
            board.inspect(spotify, [&](vantrel::MasterOutcome const& o) { audioHeld = o.result && !o.result->audio.empty(); });
            return true;
        }));
        EXPECT_EQ(looks, 2);
        EXPECT_EQ(fileSeen, c.writtenEarly);
        EXPECT_EQ(audioHeld, !c.writtenEarly);
        for (auto const& m : made)
        {
            EXPECT_EQ(m.problem, "cancelled");
            EXPECT_EQ(m.file, "");
        }
        EXPECT_EQ(files(), (std::vector<std::string>{ "a.wav", "b.wav", "home" }));
    }
}

TEST_F(Run, AMasterHandedOverWhileItsJobRunsIsWrittenAheadAndNamedWhenItsJobIsFinal)
{
    // While the job runs on, its master lies in a temporary of its folder and its audio is gone;
    // the temporary takes the master's name when the job ends. A kept later try is written
    // whole instead, a stop leaves nothing (not even the folder the staging made), and a master
    // that cannot be staged keeps its audio and meets the write's own failure at the end.
    enum class End { kept, laterTry, stop, unstageable };
    for (End end : { End::kept, End::laterTry, End::stop, End::unstageable })
    {
        SCOPED_TRACE(static_cast<int>(end));
        Scripted::holdSpotify = true;
        Scripted::Log seen;
        auto ask = askOf({ "spotify" });
        // Unstageable: a file takes the folder's place after the run's check, before the staging.
        auto const out = folder / ("out-" + std::to_string(static_cast<int>(end)));
        ask.out = out.string();
        MasterRun run(ask, Scripted::maker(seen));
        vantrel::MasterResult later = masterOf("spotify", "Spotify", true);
        for (auto& channel : later.audio)
            for (float& x : channel)
                x *= 0.5f;
        const vantrel::MasterResult first = masterOf("spotify", "Spotify", true);
        const vantrel::MasterResult& written = end == End::laterTry ? later : first;

        juce::MemoryBlock whole;
        ASSERT_EQ(vantrel::files::write(whole, written.audio, written.sampleRate, { vantrel::files::Format::wav, 24 }), "");

        // The stop is also asked between the staging's blocks: the look waits for a whole
        // temporary (or, unstaged, for the audio to be back) before it ends or stops the job.
        bool looked = false;
        int looks = 0;
        bool audioHeld = true;
        std::vector<std::string> aside;
        auto const queued = [&] { return seen.orders.size() == 1; };
        auto const made = run.run(nullptr, onceReady(queued, [&](vantrel::MasterBoard const& board) {
            if (looked)
                return false;
            if (end == End::unstageable && looks == 0)
                std::ofstream(out) << "a file where the folder was to be";
            board.inspect(0, [&](vantrel::MasterOutcome const& o) { audioHeld = o.result && !o.result->audio.empty(); });
            aside.clear();
            bool complete = false;
            if (std::filesystem::is_directory(out))
                for (auto const& entry : std::filesystem::directory_iterator(out))
                {
                    aside.push_back(entry.path().filename().string());
                    complete = complete || entry.file_size() == whole.getSize();
                }
            // Unstaged, the second look comes after the staging was tried (it asks no stop); a
            // staging that never comes is judged after some 10 s of looks.
            ++looks;
            if (end == End::unstageable ? looks < 2 : !complete && looks < 40)
                return false;
            looked = true;
            if (end == End::stop)
                return true;
            Scripted::endHeld(end == End::laterTry ? std::optional<vantrel::MasterResult>(later) : std::nullopt);
            return false;
        }));
        ASSERT_TRUE(looked);
        ASSERT_EQ(made.size(), 1u);
        if (end == End::unstageable)
        {
            EXPECT_TRUE(audioHeld);
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(made[0].problem.rfind("cannot make the folder", 0), 0u) << made[0].problem;
            continue;
        }
        EXPECT_FALSE(audioHeld);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].rfind(".a (Spotify).wav.partial-", 0), 0u) << aside[0];
        if (end == End::stop)
        {
            EXPECT_EQ(made[0].problem, "cancelled");
            EXPECT_FALSE(std::filesystem::exists(out));
            continue;
        }
        EXPECT_EQ(made[0].problem, "");
        EXPECT_EQ(made[0].file, (out / "a (Spotify).wav").string());
        std::vector<std::string> left;
        for (auto const& entry : std::filesystem::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{ "a (Spotify).wav" });
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(juce::File(made[0].file).loadFileAsData(onDisk));
        EXPECT_TRUE(onDisk == whole);
    }
}

TEST_F(Run, AStopDuringTheWritesLeavesNoFile)
{
    // The stop comes once every master is made: the first file is written whole, the second
    // write is stopped between its blocks, and the run then takes back what it wrote.
    for (int allowed : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE(allowed);
        Scripted::Log seen;
        MasterRun run(askOf({ "spotify", "own" }), Scripted::maker(seen));
        int writes = 0;
        auto const made = run.run(nullptr, [&](vantrel::MasterBoard const& board) {
            return run.overall(board) >= 1.0 && ++writes > allowed;
        });
        for (auto const& m : made)
        {
            EXPECT_EQ(m.problem, "cancelled");
            EXPECT_EQ(m.file, "");
        }
        EXPECT_EQ(files(), (std::vector<std::string>{ "a.wav", "b.wav", "home" }));
    }
}

TEST_F(Run, OverallGivesTheMastersAQuarterOfAPreciseRun)
{
    vantrel::MasterBoard board(2, false, nullptr);
    board.observer(0, false)->failed("done", FailReason::told);
    for (auto const& [precise, phase, expected] : std::vector<std::tuple<bool, int, double>>{
             { false, 0, 0.5 }, { true, 0, 0.125 }, { true, 1, 0.625 } })
    {
        auto ask = askOf({ "spotify" });
        ask.precise = precise;
        MasterRun run(ask);
        run.phase = phase;
        EXPECT_DOUBLE_EQ(run.overall(board), expected);
    }
}

TEST_F(Run, APreciseRunLeavesToItsMastersThePartOfTheFitsItWillNotMake)
{
    // Two jobs, their source measured and each bar at 0.6; the first master told as below, the
    // second (curve4Dense) not handed over yet. Every job the fit may still take keeps three
    // quarters of its part for the fit; any other (a master with no rule-4 record, one given its
    // drive, one whose drive leaves nothing to try below it, one failed) leaves it to the masters.
    // A drive its render told before the hand-over counts as the handed-over master's would.
    enum class First { pending, toldDrive2, toldDrive0, drive2, drive0, fixedDrive, failed, noRule4 };
    struct Case {
        std::string key;
        First first;
        double fitted; ///< of the two jobs, how many the fit may still take
    };
    for (auto const& c : std::vector<Case>{ { "curve4Dense", First::pending, 2 },
                                            { "curve4Dense", First::toldDrive2, 2 },
                                            { "curve4Dense", First::toldDrive0, 1 },
                                            { "curve4Dense", First::drive2, 2 },
                                            { "curve4Dense", First::drive0, 1 },
                                            { "curve4Dense", First::fixedDrive, 1 },
                                            { "curve4Dense", First::failed, 1 },
                                            { "spotify", First::pending, 2 },
                                            { "spotify", First::noRule4, 1 } })
    {
        SCOPED_TRACE(c.key + " " + std::to_string(static_cast<int>(c.first)));
        vantrel::MasterBoard board(2, false, nullptr);
        for (std::size_t i : { 0u, 1u })
        {
            vantrel::MasterProgress told;
            told.bar = 0.6;
            told.stage = vantrel::Stage::pass;
            told.pass = 3;
            if (i == 0 && (c.first == First::toldDrive0 || c.first == First::toldDrive2))
                told.driveDb = c.first == First::toldDrive0 ? 0.3 : 2.0;
            board.observer(i, false)->progress(told);
        }
        if (c.first == First::failed)
            board.observer(0, false)->failed("no master", FailReason::told);
        else if (c.first != First::pending && c.first != First::toldDrive0 && c.first != First::toldDrive2)
        {
            vantrel::MasterResult result;
            result.targetKey = c.key;
            result.integratedLufs = -9.0;
            if (c.first != First::noRule4)
                result.rule4 = vantrel::Rule4Take{ c.first == First::drive0 ? 0.0 : 2.0, -14.0, std::nullopt,
                                                   c.first == First::fixedDrive };
            board.observer(0, false)->mastered(std::move(result));
        }
        auto plain = askOf({ c.key, "curve4Dense" });
        auto precise = plain;
        precise.precise = true;
        plain.damage = true; // as a precise run grades every master
        MasterRun without(plain), with(precise);
        double const masters = without.overall(board);
        EXPECT_GT(masters, 0.5);
        EXPECT_NEAR(with.overall(board), masters * (1.0 - 0.75 * c.fitted / 2.0), 1e-12);
    }
}

TEST_F(Run, APreciseRunsBarGoesOnFromWhereItStandsWhenItLearnsTheFitTakesNothing)
{
    // One dense master of a precise run, its bar told step by step, its render telling at 0.4 a
    // drive with nothing to try below it. Before that the fit may take it and the masters fill a
    // quarter; from then on the run's bar rises from where it stood to the whole at the masters'
    // end, without a jump, and keeps rising. A drive the fit plans below keeps the quarter.
    for (double const drive : { 0.3, 2.0 })
    {
        SCOPED_TRACE(drive);
        vantrel::MasterBoard board(1, false, nullptr);
        auto ask = askOf({ "curve4Dense" });
        ask.precise = true;
        MasterRun run(ask), plain([&] {
            auto a = ask;
            a.precise = false;
            return a;
        }());
        auto const observer = board.observer(0, false);
        std::vector<double> bars, masters;
        for (int step = 1; step <= 40; ++step)
        {
            vantrel::MasterProgress told;
            told.bar = step / 40.0 * 0.99;
            told.stage = vantrel::Stage::pass;
            told.pass = 1;
            if (step >= 16)
                told.driveDb = drive;
            observer->progress(told);
            bars.push_back(run.overall(board));
            masters.push_back(plain.overall(board));
        }
        for (std::size_t i = 1; i < bars.size(); ++i)
        {
            EXPECT_GT(bars[i], bars[i - 1]) << "step " << i + 1;
            // No step of the run's bar is more than twice the largest the masters alone make.
            EXPECT_LT(bars[i] - bars[i - 1], 2.0 * (masters[i] - masters[i - 1]) + 1e-12) << "step " << i + 1;
        }
        EXPECT_NEAR(bars[14], 0.25 * masters[14], 1e-12);
        if (drive < 0.5)
            EXPECT_GT(bars.back(), 0.9 * masters.back());
        else
            EXPECT_NEAR(bars.back(), 0.25 * masters.back(), 1e-12);
    }
}

TEST_F(Run, AMasterHandedOverFromItsFirstRenderCountsAsOneThatLandsInOne)
{
    // An own master (a reference's loudness) handed over with no landing pass told counts as a
    // service's master, which lands in one render; handed over after its passes, it keeps the
    // larger part of the run a master landed in passes takes.
    for (int pass : { 0, 3 })
    {
        SCOPED_TRACE(pass);
        auto const standing = [&](std::string const& key, int told) {
            vantrel::MasterBoard board(1, false, nullptr);
            vantrel::MasterProgress progress;
            progress.bar = 0.56;
            progress.stage = told == 0 ? vantrel::Stage::delivering : vantrel::Stage::pass;
            progress.pass = told;
            board.observer(0, false)->progress(progress);
            vantrel::MasterResult result;
            result.targetKey = key;
            board.observer(0, false)->mastered(std::move(result));
            auto ask = askOf({ key });
            ask.damage = true;
            return MasterRun(ask).overall(board);
        };
        double const own = standing("own", pass), service = standing("spotify", 0);
        if (pass == 0)
            EXPECT_DOUBLE_EQ(own, service);
        else
            EXPECT_LT(own, service - 0.05);
    }
}

TEST_F(Run, AMastersGradingTakesItsOwnPartOfTheRunWhateverItsBarGivesIt)
{
    // One master of a source measured (1; its reading, 0.05, not told). A service master
    // (rendered in 0.2 of a source measurement's time, graded in 1.0): its meter hands it over at
    // 0.68 of its bar and fills the rest with the grading. Up to the hand-over its bar fills the
    // render's part of the run, past it the grading's, by the shares of their time. A dense
    // master (rendered in passes in 1.9, graded in as long again) whose damage stop's meter hands
    // it over at 0.56 and ends the first master's own work at 0.92, the rest kept for gentler
    // masters: a stop that keeps its first master (most do) ends there, so its grading fills its
    // whole part of the run by then and the job's end adds nothing more.
    struct Case {
        std::string key;
        double handOver, firstEnd, bar;
        double done; ///< of the master's units
        double cost; ///< the master's units
    };
    for (auto const& c : std::vector<Case>{ { "spotify", 0.68, 1.0, 0.0, 0.0, 1.2 },
                                            { "spotify", 0.68, 1.0, 0.34, 0.1, 1.2 },
                                            { "spotify", 0.68, 1.0, 0.68, 0.2, 1.2 },
                                            { "spotify", 0.68, 1.0, 0.84, 0.7, 1.2 },
                                            { "spotify", 0.68, 1.0, 1.0, 1.2, 1.2 },
                                            { "curve4Dense", 0.56, 0.92, 0.28, 0.95, 3.8 },
                                            { "curve4Dense", 0.56, 0.92, 0.56, 1.9, 3.8 },
                                            { "curve4Dense", 0.56, 0.92, 0.74, 2.85, 3.8 },
                                            { "curve4Dense", 0.56, 0.92, 0.92, 3.8, 3.8 } })
    {
        SCOPED_TRACE(c.key + " " + std::to_string(c.bar));
        vantrel::MasterBoard board(1, false, nullptr);
        vantrel::MasterProgress progress;
        progress.bar = c.bar;
        progress.stage = vantrel::Stage::gradingDamage;
        progress.handOverBar = c.handOver;
        progress.firstEndBar = c.firstEnd;
        board.observer(0, false)->progress(progress);
        auto ask = askOf({ c.key });
        ask.damage = true;
        EXPECT_NEAR(MasterRun(ask).overall(board), (1.0 + c.done) / (0.05 + 1.0 + c.cost), 1e-12);
    }
}

TEST_F(Run, ADamageStopThatSearchesAddsItsGentlerMastersToTheRunWithoutFallingOrStandingStill)
{
    // The same dense master, its first master's bar told to 0.9; then its stop searches, the
    // gentler masters telling the job's bar on to its end, and the job ends. The run's bar never
    // falls as the gentler masters' part joins the run, rises at each of their reports and is the
    // furthest the job's end gives it once the job has ended.
    vantrel::MasterBoard board(1, true, nullptr);
    auto ask = askOf({ "curve4Dense" });
    ask.damage = true;
    MasterRun run(ask);
    auto const observer = board.observer(0, false);
    std::vector<double> bars;
    auto const tell = [&](double bar, int tryNumber) {
        vantrel::MasterProgress progress;
        progress.bar = bar;
        progress.stage = vantrel::Stage::gradingDamage;
        progress.handOverBar = 0.56;
        progress.firstEndBar = 0.92;
        progress.tryNumber = tryNumber;
        progress.handedOver = true;
        observer->progress(progress);
        bars.push_back(run.overall(board));
    };
    for (double bar = 0.6; bar < 0.905; bar += 0.05)
        tell(bar, 0);
    double const beforeSearch = bars.back();
    EXPECT_LT(beforeSearch, 1.0);
    std::size_t const first = bars.size();
    for (int step = 1; step <= 20; ++step)
        tell(0.9 + 0.0995 * step / 20.0, step <= 10 ? 1 : 2);
    for (std::size_t i = 1; i < bars.size(); ++i)
        EXPECT_GE(bars[i], bars[i - 1]) << "report " << i;
    for (std::size_t i = first + 1; i < bars.size(); ++i)
        EXPECT_GT(bars[i], bars[i - 1]) << "the gentler masters' report " << i - first;
    EXPECT_LT(bars.back(), 1.0) << "the job has not ended";
    vantrel::MasterResult result;
    result.targetKey = "curve4Dense";
    observer->mastered(std::move(result));
    observer->settled({});
    observer->damaged(vantrel::DamageResult{});
    vantrel::StopResult stop;
    observer->stopped(std::move(stop));
    ASSERT_TRUE(board.finished(0));
    double const ended = run.overall(board);
    EXPECT_GT(ended, bars.back());
    EXPECT_GE(ended, MasterRun(ask).overall(board) - 1e-12) << "the ended job's part is all done";
}

TEST_F(Run, AnOwnMasterOfASourceForeseenAtItsTargetTakesNearlyNothingAfterItsMeasurement)
{
    // An own master at -18.4 LUFS under -3.5 dBTP, and a Spotify master, of a source read and
    // measured (0.05 and 1) and neither bar moved yet. A source foreseen at the asked loudness
    // under the ceiling is delivered as it is: its own master is a tenth of the measurement, so
    // the run stands at 1.05 of 1.15 once the source is measured. Foreseen anywhere else, or
    // foreseen for another target, the own master keeps the time of one that lands in passes.
    struct Case {
        std::string key;
        double lufs, truePeak;
        bool asIs;
    };
    for (auto const& c : std::vector<Case>{ { "own", -18.4, -3.5, true },
                                            { "own", -18.35, -3.9, true },
                                            { "own", -18.55, -3.5, false },
                                            { "own", -18.4, -3.4, false },
                                            { "own", std::nan(""), -3.5, false },
                                            { "spotify", -18.4, -3.5, false } })
    {
        SCOPED_TRACE(c.key + " " + std::to_string(c.lufs) + " " + std::to_string(c.truePeak));
        vantrel::MasterBoard board(1, false, nullptr);
        vantrel::MasterProgress progress;
        progress.stage = vantrel::Stage::settingLoudness;
        board.observer(0, false)->progress(progress);
        auto ask = askOf({ c.key });
        ask.lufs = -18.4;
        ask.tp = -3.5;
        ask.damage = true;
        MasterRun run(ask);
        double const before = run.overall(board);
        run.foresee(0, c.lufs, c.truePeak);
        double const measured = c.key == "own" ? 1.0 / (1.05 + 3.8) : 1.0 / (1.05 + 1.2);
        EXPECT_NEAR(before, measured, 1e-12);
        EXPECT_NEAR(run.overall(board), c.asIs ? 1.0 / 1.15 : measured, 1e-12);
    }
}

TEST_F(Run, AReferenceAmongTheSourcesIsForeseenByAnyPathToItsFile)
{
    // Three sources: the reference by another spelling of its path, a copy of it, and the
    // reference itself. Only the two that are its file are weighed as delivered as they are.
    for (auto const* name : { "ref.wav", "copy.wav" })
        std::ofstream(folder.file(name)) << "RIFF";
    std::filesystem::create_directory(folder.file("sub"));
    auto ask = askOf({ "own" }, {});
    ask.sources = { folder.file("sub") + "/../ref.wav", folder.file("copy.wav"), folder.file("ref.wav") };
    ReferencePlan plan;
    plan.path = folder.file("ref.wav");
    plan.reading.lufs = -12.0;
    plan.reading.truePeak = -1.0;
    plan.lufs = -12.0;
    plan.ceiling = -1.0;
    MasterRun run(orvello::cli::master::askOf(plan, ask));
    foreseeReference(run, plan);
    vantrel::MasterBoard board(3, false, nullptr);
    vantrel::MasterProgress progress;
    progress.stage = vantrel::Stage::settingLoudness;
    for (std::size_t i = 0; i < 3; ++i)
        board.observer(i, false)->progress(progress);
    EXPECT_NEAR(run.overall(board), 3.0 / (3 * 1.05 + 0.1 + 3.8 + 0.1), 1e-12);
}

TEST_F(Run, AStopIsAskedAboutEveryTenthOfASecondWhileAMasterRuns)
{
    // A master that never ends: the run asks for a stop as often as it waits, so that a stopped
    // call ends within about a tenth of a second of its stop. The middle gap stands for the
    // slice, whatever an unlucky wake-up of a loaded computer adds to one of them.
    Scripted::Log seen;
    MasterRun run(askOf({ "atsc" }), Scripted::maker(seen));
    std::vector<std::chrono::steady_clock::time_point> asked;
    run.run(nullptr, [&](vantrel::MasterBoard const&) {
        asked.push_back(std::chrono::steady_clock::now());
        return asked.size() == 7;
    });
    ASSERT_EQ(asked.size(), 7u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < asked.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(asked[i] - asked[i - 1]).count());
    std::nth_element(gaps.begin(), gaps.begin() + 3, gaps.end());
    EXPECT_LE(gaps[3], 150.0 * vantrel::testing::patienceFactor());
    EXPECT_EQ(seen.cancels, (std::vector<std::uint64_t>{ 1 }));
}

TEST_F(Run, AnAskWithoutFilesOrTargetsHasNoJobs)
{
    for (auto ask : { askOf({}), askOf({ "spotify" }, {}) })
    {
        MasterRun run(ask, Scripted::maker(log));
        EXPECT_TRUE(run.jobs.empty());
        EXPECT_TRUE(run.run(nullptr, {}).empty());
    }
    EXPECT_TRUE(log.orders.empty());
}

} // namespace
} // namespace orvello::cli::master
