// A damage stop that makes its tries ahead of the grades that decide on them ends as one that
// makes them one after another: the same tries taken, the same observer calls and lines, the
// same kept master; the tries it did not need are never seen and all of them are let go.
#include "jobs/DamageRounds.h"
#include "jobs/FreeMemory.h"
#include "jobs/tests/ScriptedTakes.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

constexpr std::int32_t kUnneeded = 99;

/** Marks the progress of a try the search does not take, so that a leak shows. */
class Tagging : public MasterObserver
{
public:
    explicit Tagging(std::shared_ptr<MasterObserver> inner) : inner(std::move(inner)) {}
    void progress(const MasterProgress& p) override
    {
        MasterProgress tagged = p;
        tagged.pass = kUnneeded;
        inner->progress(tagged);
    }
    void mastered(MasterResult r) override { inner->mastered(std::move(r)); }
    void settled(SettledResult r) override { inner->settled(std::move(r)); }
    void damaged(DamageResult r) override { inner->damaged(std::move(r)); }
    void stopped(StopResult r) override { inner->stopped(std::move(r)); }
    void fitted(FitResult r) override { inner->fitted(std::move(r)); }
    void failed(std::string t, FailReason r) override { inner->failed(std::move(t), r); }

private:
    const std::shared_ptr<MasterObserver> inner;
};

/** A take that makes nothing until its flag is raised, then fails: a try still being made. */
class GatedTake : public ScriptedTake
{
public:
    GatedTake(std::string name, std::shared_ptr<MasterObserver> observer, Journal& journal,
              std::shared_ptr<const std::atomic<bool>> flag)
        : ScriptedTake(std::move(name), Script{}, std::move(observer), journal), flag(std::move(flag)), log(journal)
    {
    }
    bool make() override
    {
        log.add(name + " begun");
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!flag->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }

private:
    const std::shared_ptr<const std::atomic<bool>> flag;
    Journal& log;
};

/** Takes answered by the ceiling they are made under: the first master ("t0") by `first`, the
    tries the search takes by `tries`; any other try lands at its ceiling within the maximum and
    is tagged. With `gated`, every gentler try waits for its flag. */
struct Answers {
    Script first;
    std::map<double, Script> tries;
    bool gated = false;
    Journal journal;
    std::mutex mutex;
    std::vector<double> built;

    TakeMaker firstMaker()
    {
        return [this](double, std::shared_ptr<MasterObserver> observer) -> std::unique_ptr<DamageTake> {
            return std::make_unique<ScriptedTake>("t0", first, std::move(observer), journal);
        };
    }

    AheadTry::Maker tryMaker()
    {
        return [this](double ceiling, std::shared_ptr<MasterObserver> observer,
                      std::shared_ptr<const std::atomic<bool>> flag,
                      std::shared_ptr<const std::atomic<bool>>) -> std::unique_ptr<DamageTake> {
            {
                const std::lock_guard lock(mutex);
                built.push_back(ceiling);
            }
            const std::string name = "at " + std::to_string(ceiling);
            if (gated)
                return std::make_unique<GatedTake>(name, std::move(observer), journal, std::move(flag));
            const auto known = tries.find(ceiling);
            if (known != tries.end())
                return std::make_unique<ScriptedTake>(name, known->second, std::move(observer), journal);
            Script unneeded;
            unneeded.lufs = ceiling;
            unneeded.damage = 0.0;
            return std::make_unique<ScriptedTake>(name, unneeded, std::make_shared<Tagging>(std::move(observer)),
                                                  journal);
        };
    }

    /** The ceilings of the tries built so far, in their order. */
    std::vector<double> builtSoFar()
    {
        const std::lock_guard lock(mutex);
        return built;
    }

    /** Takes built less takes dropped. */
    int alive() const
    {
        int n = 0;
        for (const std::string& line : journal.lines())
        {
            if (line.size() > 6 && line.compare(line.size() - 6, 6, " built") == 0)
                ++n;
            if (line.size() > 8 && line.compare(line.size() - 8, 8, " dropped") == 0)
                --n;
        }
        return n;
    }
};

/** Where the tasks the rounds hand to workers go: at once to a thread each, or held and run
    late (after the search) or never. */
struct Workers {
    enum class Mode { now, late, never };
    Mode mode = Mode::now;
    std::mutex mutex;
    std::vector<std::thread> threads;
    std::vector<std::function<void()>> held;

    AheadTry::Spawn spawn()
    {
        return [this](std::function<void()> task, std::shared_ptr<std::atomic<bool>>,
                      std::shared_ptr<const std::atomic<bool>>) {
            const std::lock_guard lock(mutex);
            if (mode == Mode::now)
                threads.emplace_back(std::move(task));
            else
                held.push_back(std::move(task));
        };
    }
    void join()
    {
        std::vector<std::thread> running;
        {
            const std::lock_guard lock(mutex);
            running.swap(threads);
        }
        for (std::thread& t : running)
            t.join();
    }
    ~Workers() { join(); }
};

/** What the real observer heard of one stop, progress aside, with the lines it ended with. */
struct Story {
    std::vector<std::string> calls;
    std::vector<std::string> lines;
    std::vector<int> tries;
    double keptLufs = kUnknown;
};

Story storyOf(const RecordingObserver& seen, const Journal& journal)
{
    Story s;
    s.calls = seen.calls();
    for (const std::string& line : journal.lines())
        if (line.rfind("t0 note ", 0) == 0)
            s.lines.push_back(line.substr(8));
    const std::lock_guard lock(seen.mutex);
    for (const StopResult& stop : seen.stops)
    {
        for (const LogLine& line : stop.log)
            s.lines.push_back(line.text);
        if (stop.master)
        {
            for (const LogLine& line : stop.master->log)
                s.lines.push_back(line.text);
            s.keptLufs = stop.master->integratedLufs;
        }
    }
    for (const MasterProgress& p : seen.progresses)
    {
        EXPECT_NE(p.pass, kUnneeded) << "a try the search did not take was seen";
        if (s.tries.empty() || s.tries.back() != p.tryNumber)
            s.tries.push_back(p.tryNumber);
    }
    return s;
}

Script landed(double lufs, double damage)
{
    Script s;
    s.lufs = lufs;
    s.damage = damage;
    s.ceiling = lufs;
    return s;
}

Script opening(double start, double lufs, double damage)
{
    Script s = landed(lufs, damage);
    s.start = start;
    return s;
}

struct Case {
    const char* name;
    double max;
    Script first;
    std::map<double, Script> tries;
};

std::vector<Case> cases()
{
    Script notMade;
    notMade.made = false;
    notMade.failure = "no file";
    Script thrower;
    thrower.throwOnMake = "out of memory";
    Script ungraded = opening(-14.0, -8.0, 2.0);
    ungraded.graded = false;
    Script exempt = opening(-14.0, -8.0, 2.0);
    exempt.exempt = true;
    return {
        {"within at the first lower try, then over twice", 1.0, opening(-20.0, -8.0, 2.0),
         {{-14.0, landed(-14.0, 1.0)}, {-11.0, landed(-11.0, 1.5)}, {-12.5, landed(-12.5, 1.2)},
          {-13.25, landed(-13.25, 1.1)}}},
        {"a lower try not made, then within", 1.0, opening(-20.0, -8.0, 2.0),
         {{-14.0, notMade}, {-17.0, landed(-17.0, 0.9)}, {-15.5, landed(-15.5, 0.95)}, {-14.75, landed(-14.75, 1.2)}}},
        {"a lower try that throws", 1.0, opening(-20.0, -8.0, 2.0),
         {{-14.0, thrower}, {-17.0, landed(-17.0, 0.9)}, {-15.5, landed(-15.5, 0.95)}, {-14.75, landed(-14.75, 0.99)}}},
        {"over the max at every try", 1.0, opening(-20.0, -8.0, 3.0),
         {{-14.0, landed(-14.0, 2.0)}, {-17.0, landed(-17.0, 1.9)}, {-18.5, landed(-18.5, 1.8)},
          {-19.25, landed(-19.25, 1.79)}}},
        {"a floor after the first lower try", 1.0, opening(-20.0, -8.0, 2.0), {{-14.0, landed(-14.0, 1.9)}}},
        {"a first master within the max", 0.75, opening(-14.0, -9.0, 0.5), {}},
        {"a bracket too narrow for a lower try", 1.0, opening(-14.0, -13.9, 2.0), {}},
        {"a first master that was not graded", 1.0, ungraded, {}},
        {"an exempt first master", 1.0, exempt, {}},
    };
}

/** Runs one stop, serially without workers, else ahead on `workers`, with room for at most
    `most` tries in flight at once (none: no bound). */
Story run(const Case& c, Workers* workers, Answers& answers, std::optional<int> most = std::nullopt)
{
    answers.first = c.first;
    answers.tries = c.tries;
    auto seen = std::make_shared<RecordingObserver>();
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    const AheadTry::Maker maker = answers.tryMaker();
    DamageRounds::Ahead ahead;
    if (workers)
    {
        ahead.spawn = workers->spawn();
        ahead.makeTake = maker;
        if (most)
            ahead.room = [most](int flying) { return flying < *most; };
    }
    // The first master is t0; a serial search makes its lower tries with the same maker.
    bool first = true;
    TakeMaker serial = [&](double ceiling, std::shared_ptr<MasterObserver> observer) -> std::unique_ptr<DamageTake> {
        if (std::exchange(first, false))
            return answers.firstMaker()(ceiling, std::move(observer));
        return maker(ceiling, std::move(observer), flag, nullptr);
    };
    {
        DamageRounds rounds(c.max, seen, flag, serial, ahead);
        EXPECT_TRUE(rounds.master());
        rounds.grade();
    }
    return storyOf(*seen, answers.journal);
}

THREADED_TEST(DamageRoundsAhead, EndsAsTheSerialSearchWhereverItsTriesAreMade)
{
    for (const Case& c : cases())
    {
        SCOPED_TRACE(c.name);
        Answers serialAnswers;
        const Story serial = run(c, nullptr, serialAnswers);
        ASSERT_FALSE(serial.calls.empty());
        struct Way {
            Workers::Mode mode;
            std::optional<int> most;
        };
        for (const Way way : {Way{Workers::Mode::now, {}}, Way{Workers::Mode::late, {}}, Way{Workers::Mode::never, {}},
                              Way{Workers::Mode::now, 1}, Way{Workers::Mode::now, 0}})
        {
            const Workers::Mode mode = way.mode;
            SCOPED_TRACE(static_cast<int>(mode));
            SCOPED_TRACE(way.most.value_or(-1));
            Answers answers;
            Workers workers;
            workers.mode = mode;
            const Story ahead = run(c, &workers, answers, way.most);
            EXPECT_EQ(std::isnan(ahead.keptLufs), std::isnan(serial.keptLufs));
            if (!std::isnan(serial.keptLufs))
                EXPECT_EQ(ahead.keptLufs, serial.keptLufs);
            EXPECT_EQ(ahead.calls, serial.calls);
            EXPECT_EQ(ahead.lines, serial.lines);
            EXPECT_EQ(ahead.tries, serial.tries);
            // Every try the serial search made was made once; beside them at most the first
            // try's two children and one child of each later try (the other is made anyway).
            const std::vector<double> built = answers.builtSoFar();
            for (const double ceiling : serialAnswers.built)
                EXPECT_EQ(std::count(built.begin(), built.end(), ceiling), 1) << ceiling;
            EXPECT_LE(built.size(), 2 * serialAnswers.built.size() + 3);
            // A task that runs after the search, or never, makes nothing; every take is let go.
            const std::size_t before = built.size();
            std::vector<std::function<void()>> late;
            late.swap(workers.held);
            if (mode == Workers::Mode::late)
                for (const auto& task : late)
                    task();
            late.clear();
            workers.join();
            {
                const std::lock_guard lock(answers.mutex);
                EXPECT_EQ(answers.built.size(), before);
            }
            EXPECT_EQ(answers.alive(), 0);
        }
    }
}

THREADED_TEST(DamageRoundsAhead, ACancelWhileTriesAreMadeLeavesNoTakeAndTellsNothingMore)
{
    Answers answers;
    answers.first = opening(-20.0, -8.0, 3.0);
    answers.gated = true;
    Workers workers;
    auto seen = std::make_shared<RecordingObserver>();
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    DamageRounds::Ahead ahead;
    ahead.spawn = workers.spawn();
    ahead.makeTake = answers.tryMaker();
    {
        DamageRounds rounds(1.0, seen, flag, answers.firstMaker(), ahead);
        ASSERT_TRUE(rounds.master());
        std::thread search([&] { rounds.grade(); });
        // The first lower try and both of its children are being made at once.
        const std::string first = "at " + std::to_string(-14.0);
        const std::string louder = "at " + std::to_string(-11.0);
        const std::string quieter = "at " + std::to_string(-17.0);
        EXPECT_TRUE(answers.journal.await(first + " begun"));
        EXPECT_TRUE(answers.journal.await(louder + " begun"));
        EXPECT_TRUE(answers.journal.await(quieter + " begun"));
        flag->store(true);
        search.join();
        // The search returned only once no worker made a try any more, and let go of them all.
        EXPECT_EQ(answers.alive(), 0);
    }
    workers.join();
    EXPECT_EQ(answers.alive(), 0);
    EXPECT_EQ(seen->calls(), (std::vector<std::string>{"mastered", "settled", "damaged"}));
}

THREADED_TEST(DamageRoundsAhead, TheFirstTryAndBothOfItsChildrenAreMadeWhileTheFirstMasterIsGraded)
{
    Answers answers;
    answers.gated = true;
    Workers workers;
    auto seen = std::make_shared<RecordingObserver>();
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    bool allBegun = false;
    answers.first = opening(-20.0, -8.0, 3.0);
    answers.first.duringGrade = [&] {
        // The bracket is [-20, -8]: the first gentler try at -14, then -17 should it be over the
        // maximum and -11 should it be within.
        allBegun = answers.journal.await("at " + std::to_string(-14.0) + " begun") &&
                   answers.journal.await("at " + std::to_string(-17.0) + " begun") &&
                   answers.journal.await("at " + std::to_string(-11.0) + " begun");
        // Cancelled before the grade is told: the tries made ahead end unseen.
        flag->store(true);
    };
    DamageRounds::Ahead ahead;
    ahead.spawn = workers.spawn();
    ahead.makeTake = answers.tryMaker();
    {
        DamageRounds rounds(1.0, seen, flag, answers.firstMaker(), ahead);
        ASSERT_TRUE(rounds.master());
        rounds.grade();
        EXPECT_TRUE(allBegun) << "the first try's children were not made during the first master's grading";
        EXPECT_EQ(answers.alive(), 0);
    }
    workers.join();
    {
        const std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.built.size(), 3u);
    }
    EXPECT_EQ(answers.alive(), 0);
    for (const std::string& call : seen->calls())
        EXPECT_EQ(call.rfind("stopped", 0), std::string::npos) << call;
    const std::lock_guard lock(seen->mutex);
    for (const MasterProgress& p : seen->progresses)
        EXPECT_EQ(p.tryNumber, 0) << "a try made ahead was seen before the search took it";
}

TEST(DamageRoundsAhead, ATryIsMadeAheadOnlyWhereTheFreeMemoryHoldsItBesideThoseInFlight)
{
    EXPECT_TRUE(AheadTry::fits(0.0, 0));
    EXPECT_GT(AheadTry::bytesOf(2e9), AheadTry::bytesOf(1e9));
    const std::optional<double> free = FreeMemory::available();
    if (!free)
        GTEST_SKIP() << "this system does not tell its free memory";
    EXPECT_FALSE(AheadTry::fits(*free, 0)) << "a try takes more than the source's samples";
    // A source whose try takes 40 % of the free memory: one try and its spare fit, not one
    // beside two others in flight.
    const double decoded = (*free * 0.4 - AheadTry::bytesOf(0.0)) / (AheadTry::bytesOf(1.0) - AheadTry::bytesOf(0.0));
    EXPECT_TRUE(AheadTry::fits(decoded, 0));
    EXPECT_FALSE(AheadTry::fits(decoded, 2));
    // One whose try takes 60 %: not even one try with its spare fits.
    const double larger = (*free * 0.6 - AheadTry::bytesOf(0.0)) / (AheadTry::bytesOf(1.0) - AheadTry::bytesOf(0.0));
    EXPECT_FALSE(AheadTry::fits(larger, 0));
}

TEST(DamageRoundsAhead, AGradingKeepsItsRenderingsOnlyWhereTheirBytesAreCountedInFull)
{
    // Ten minutes of each rate and channel count: the grading holds the master's and its
    // reference's renderings at 48 kHz, 32-bit samples of every channel, beside a small record.
    struct Case {
        double rate;
        int channels;
        bool keeps;
    };
    for (const Case c : {Case{22050, 2, false}, Case{32000, 1, false}, Case{44100, 1, true}, Case{44100, 2, true},
                         Case{48000, 2, true}, Case{88200, 2, true}, Case{96000, 2, true}})
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        SourceAudio source;
        source.sampleRate = c.rate;
        EXPECT_EQ(AheadTry::keeps(source), c.keeps);
        if (!c.keeps)
            continue;
        const double frames = 600.0 * c.rate;
        const double decoded = frames * c.channels * 4.0;
        const double renderings = 2.0 * std::ceil(frames * 48000.0 / c.rate) * c.channels * 4.0 + 8192.0;
        EXPECT_GE(AheadTry::keptBytesOf(decoded), renderings);
        if (c.rate == 44100)
            EXPECT_LE(AheadTry::keptBytesOf(decoded), 1.01 * renderings) << "the rate the count is made for";
    }
}

/** A try let go that its worker goes on making for a while: it ends only once its flag is raised
    and `release` is, so the search goes on while it still holds its memory. */
class LingeringTake : public ScriptedTake
{
public:
    LingeringTake(std::string name, std::shared_ptr<MasterObserver> observer, Journal& journal,
                  std::shared_ptr<const std::atomic<bool>> flag, std::atomic<int>& making,
                  const std::atomic<bool>& release)
        : ScriptedTake(std::move(name), Script{}, std::move(observer), journal),
          flag(std::move(flag)), making(making), release(release), log(journal)
    {
    }
    bool make() override
    {
        ++making;
        log.add(name + " begun");
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!(flag->load() && release.load()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --making;
        return false;
    }

private:
    const std::shared_ptr<const std::atomic<bool>> flag;
    std::atomic<int>& making;
    const std::atomic<bool>& release;
    Journal& log;
};

THREADED_TEST(DamageRoundsAhead, ATryLetGoThatIsStillMadeCountsAmongTheTriesHeldAhead)
{
    // The bracket is [-20, -8]. The first master is over, so the first gentler try (-14) is made
    // ahead while it is graded; the search then takes it and makes its louder child's sibling
    // (-17) ahead. -14 lands within, so the search goes on to -11 and lets -17 go while its
    // worker still makes it: a stop that may hold one try ahead must not start another then.
    Answers answers;
    answers.first = opening(-20.0, -8.0, 3.0);
    answers.tries = {{-14.0, landed(-14.0, 1.0)}, {-11.0, landed(-11.0, 1.5)}, {-12.5, landed(-12.5, 1.2)},
                     {-13.25, landed(-13.25, 1.1)}};
    // -14 is graded only once -17 is being made, so that -17 is let go while it runs.
    answers.tries[-14.0].duringGrade = [&] { answers.journal.await("at " + std::to_string(-17.0) + " begun"); };
    std::atomic<int> making{0};
    std::atomic<bool> release{false};
    const AheadTry::Maker scripted = answers.tryMaker();
    const AheadTry::Maker maker = [&](double ceiling, std::shared_ptr<MasterObserver> observer,
                                      std::shared_ptr<const std::atomic<bool>> flag,
                                      std::shared_ptr<const std::atomic<bool>> standing) -> std::unique_ptr<DamageTake> {
        if (answers.tries.count(ceiling) != 0)
            return scripted(ceiling, std::move(observer), std::move(flag), std::move(standing));
        {
            const std::lock_guard lock(answers.mutex);
            answers.built.push_back(ceiling);
        }
        return std::make_unique<LingeringTake>("at " + std::to_string(ceiling), std::move(observer), answers.journal,
                                               std::move(flag), making, release);
    };
    Workers workers;
    auto seen = std::make_shared<RecordingObserver>();
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    DamageRounds::Ahead ahead;
    int handed = 0;
    ahead.spawn = [&handed, spawn = workers.spawn()](std::function<void()> task, std::shared_ptr<std::atomic<bool>> own,
                                                     std::shared_ptr<const std::atomic<bool>> standing) {
        ++handed;
        spawn(std::move(task), std::move(own), std::move(standing));
    };
    ahead.makeTake = maker;
    int sawLingering = 0;
    ahead.room = [&](int held) {
        // Every try let go that a worker still makes is among those held.
        const int lingering = making.load();
        EXPECT_GE(held, lingering);
        sawLingering = std::max(sawLingering, lingering);
        if (lingering > 0)
            release = true;
        return AheadTry::fits(0.0, held);
    };
    {
        DamageRounds rounds(1.0, seen, flag, answers.firstMaker(), ahead);
        ASSERT_TRUE(rounds.master());
        rounds.grade();
    }
    release = true;
    workers.join();
    EXPECT_EQ(sawLingering, 1) << "no try let go was still made when the search asked for room";
    // Once -17 has ended its place goes to the next try ahead: -11 is likely over (on the line
    // from -14 to -8), so -12.5 is handed to a worker as the search makes -11. Handed: -14 and
    // -17, then -12.5, then -13.25 as the search takes -12.5.
    EXPECT_EQ(handed, 4) << "tries handed to workers";
    EXPECT_EQ(answers.alive(), 0);
    ASSERT_FALSE(seen->stops.empty());
    ASSERT_TRUE(seen->stops.back().master);
    EXPECT_EQ(seen->stops.back().master->integratedLufs, -14.0);
}

THREADED_TEST(DamageRoundsAhead, WithRoomForOneTheTryMadeAheadIsTheChildItsNeighboursMakeLikelier)
{
    // Every try's damage lies on the line between the made tries nearest to it on either side
    // (the bracket's quiet end as undamaged), within the maximum or over it: the one try ahead
    // there is room for is the one the search takes next, so it never makes a try it lets go.
    // Each try is graded only once its likelier child is being made beside it.
    const Case rows[] = {
        {"within, then over twice", 1.0, opening(-20.0, -8.0, 1.8),
         {{-14.0, landed(-14.0, 0.9)}, {-11.0, landed(-11.0, 1.35)}, {-12.5, landed(-12.5, 1.1)},
          {-13.25, landed(-13.25, 1.05)}}},
        {"over, within, over, then the last", 1.0, opening(-20.0, -8.0, 3.0),
         {{-14.0, landed(-14.0, 1.8)}, {-17.0, landed(-17.0, 1.0)}, {-15.5, landed(-15.5, 1.45)},
          {-16.25, landed(-16.25, 1.2)}}},
    };
    for (const Case& row : rows)
    {
        SCOPED_TRACE(row.name);
        Answers serialAnswers;
        const Story serial = run(row, nullptr, serialAnswers);
        // The search's own order of tries: each but the last awaits the one after it.
        Case paced = row;
        std::vector<double> order = serialAnswers.built;
        ASSERT_EQ(order.size(), 4u);
        Answers answers;
        for (std::size_t i = 0; i + 1 < order.size(); ++i)
        {
            const std::string next = "at " + std::to_string(order[i + 1]) + " built";
            paced.tries[order[i]].duringGrade = [&answers, next] {
                EXPECT_TRUE(answers.journal.await(next)) << "not made ahead: " << next;
            };
        }
        Workers workers;
        const Story ahead = run(paced, &workers, answers, 1);
        workers.join();
        EXPECT_EQ(ahead.calls, serial.calls);
        EXPECT_EQ(ahead.lines, serial.lines);
        EXPECT_EQ(ahead.keptLufs, serial.keptLufs);
        std::vector<double> built = answers.builtSoFar();
        std::sort(built.begin(), built.end());
        std::sort(order.begin(), order.end());
        EXPECT_EQ(built, order) << "a try was made that the search did not take";
        EXPECT_EQ(answers.alive(), 0);
    }
}

TEST(DamageRoundsAhead, AStopHoldsAtMostTheBoundOfTriesAhead)
{
    EXPECT_TRUE(AheadTry::fits(0.0, AheadTry::kMostHeld - 1));
    EXPECT_FALSE(AheadTry::fits(0.0, AheadTry::kMostHeld));
}

} // namespace

THREADED_TEST(DamageRoundsAhead, NoTryIsMadeAheadUntilTheDamageGradedSoFarIsOverTheMaximum)
{
    // The first master's worst window so far, told as the grading runs, against a maximum of 1:
    // within it (at it, too) no try is made ahead, and a grade that ends within makes none at
    // all; over it the first gentler try and both of its children are made beside the grading.
    struct Row {
        const char* name;
        double soFar;
        double damage;
        std::size_t built;
    };
    const Row rows[] = {
        {"within, ending within", 0.4, 0.6, 0},
        {"at the maximum, ending at it", 1.0, 1.0, 0},
        {"within so far, ending over", 0.6, 3.0, 0},
        {"over so far", 1.2, 3.0, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Answers answers;
        answers.gated = true;
        Workers workers;
        auto seen = std::make_shared<RecordingObserver>();
        const auto flag = std::make_shared<std::atomic<bool>>(false);
        answers.first = opening(-20.0, -8.0, row.damage);
        answers.first.soFar = row.soFar;
        answers.first.duringGrade = [&] {
            if (row.built > 0)
                for (const double ceiling : {-14.0, -17.0, -11.0})
                    EXPECT_TRUE(answers.journal.await("at " + std::to_string(ceiling) + " begun"));
            {
                const std::lock_guard lock(answers.mutex);
                EXPECT_EQ(answers.built.size(), row.built) << "tries made ahead during the grading";
            }
            // Ended here, so that the search itself makes nothing and only what was made ahead
            // is counted.
            flag->store(true);
        };
        DamageRounds::Ahead ahead;
        ahead.spawn = workers.spawn();
        ahead.makeTake = answers.tryMaker();
        {
            DamageRounds rounds(1.0, seen, flag, answers.firstMaker(), ahead);
            ASSERT_TRUE(rounds.master());
            rounds.grade();
        }
        workers.join();
        const std::lock_guard lock(answers.mutex);
        EXPECT_EQ(answers.built.size(), row.built);
    }
}
