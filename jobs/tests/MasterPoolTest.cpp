#include "targets/TargetCatalog.h"

#include "jobs/AheadTry.h"
#include "jobs/MasterPool.h"
#include "jobs/UnitCrew.h"
#include "jobs/WorkerLoan.h"
#include "jobs/tests/ScriptedTakes.h"
#include "core/session/tests/MeasuredTone.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

// Half a second of a stereo tone: its shared measurement runs for real, and quickly.
std::shared_ptr<const SourceAudio> tone()
{
    auto source = std::make_shared<SourceAudio>();
    source->channels.assign(2, std::vector<float>(24000));
    for (std::size_t i = 0; i < 24000; ++i)
    {
        source->channels[0][i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
        source->channels[1][i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 500.0 * double(i) / 48000.0));
    }
    source->sampleRate = 48000;
    source->bits = 24;
    source->name = "tone.wav";
    return source;
}

/** A gate that a job waits at until the test opens it or the job's flag is raised. */
class Gate
{
public:
    void open()
    {
        {
            const std::lock_guard lock(mutex);
            opened = true;
        }
        changed.notify_all();
    }
    /** True when opened, false when the flag was raised first. */
    bool pass(const std::atomic<bool>& flag)
    {
        std::unique_lock lock(mutex);
        const auto limit = std::chrono::steady_clock::now() + kPatience;
        while (!opened)
        {
            if (flag.load())
                return false;
            // The flag is raised without a notification: it is looked at every few milliseconds.
            changed.wait_for(lock, 5ms);
            if (std::chrono::steady_clock::now() > limit)
                return false;
        }
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
};

/** An observer that writes "<name> <call>" into a shared journal. */
class Named : public MasterObserver
{
public:
    Named(std::string name, Journal& journal) : name(std::move(name)), journal(journal) {}
    void mastered(MasterResult) override { journal.add(name + " mastered"); }
    void settled(SettledResult) override { journal.add(name + " settled"); }
    void damaged(DamageResult) override { journal.add(name + " damaged"); }
    void stopped(StopResult r) override { journal.add(name + " stopped " + std::to_string(r.kept)); }
    void fitted(FitResult r) override { journal.add(name + " fitted " + std::to_string(int(r.outcome))); }
    void failed(std::string text, FailReason reason) override
    {
        {
            const std::lock_guard lock(mutex);
            failThreads.push_back(std::this_thread::get_id());
        }
        journal.add(name + " failed " + text + " " + std::to_string(int(reason)));
    }

    const std::string name;
    std::mutex mutex;
    std::vector<std::thread::id> failThreads;

private:
    Journal& journal;
};

/** What a scripted plain master does. */
struct Plain {
    bool delivered = true;
    Gate* gate = nullptr;
    std::string throwOnMaster;
    std::string throwOnGrade;
};

/**
    Jobs for the pool that do what the test scripted, found by observer: plain masters journal
    "<name> master" (with " measured" when the source's measurement was done by then), "<name>
    ended" and "<name> grade"; takes are scripted by drive (knee fits) or made plainly.
*/
struct Scripted {
    Journal journal;
    std::mutex mutex;
    std::map<const MasterObserver*, Plain> plains;
    std::map<double, Script> byDrive;
    Script damageStop;
    std::vector<MasterPool::JobInputs> inputs;
    /** "plain <name>", "take <target>" (a first master), "gentler <target>" (a damage stop's
        gentler try, which the stop may make ahead of the grade that decides on it) or
        "drive <dB>". */
    std::vector<std::string> made;

    std::shared_ptr<Named> observer(const std::string& name, Plain plain = {})
    {
        auto named = std::make_shared<Named>(name, journal);
        const std::lock_guard lock(mutex);
        plains[named.get()] = plain;
        return named;
    }

    class Job : public MasterPool::PlainJob
    {
    public:
        Job(Scripted& owner, MasterPool::JobInputs in, Plain plain, std::string name)
            : owner(owner), in(std::move(in)), plain(plain), name(std::move(name))
        {
        }
        bool master() override
        {
            owner.journal.add(name + " master" + (in.measured && in.measured->done() ? " measured" : ""));
            if (!plain.throwOnMaster.empty())
                throw std::runtime_error(plain.throwOnMaster);
            bool ok = plain.delivered;
            if (plain.gate)
                ok = plain.gate->pass(*in.flag) && ok;
            owner.journal.add(name + " ended");
            return ok;
        }
        void grade() override
        {
            owner.journal.add(name + " grade");
            if (!plain.throwOnGrade.empty())
                throw std::runtime_error(plain.throwOnGrade);
        }

    private:
        Scripted& owner;
        MasterPool::JobInputs in;
        Plain plain;
        std::string name;
    };

    MasterPool::Jobs jobs()
    {
        MasterPool::Jobs out;
        out.plain = [this](MasterPool::JobInputs in) -> std::unique_ptr<MasterPool::PlainJob> {
            Plain plain;
            std::string name;
            {
                const std::lock_guard lock(mutex);
                plain = plains[in.observer.get()];
                name = static_cast<Named&>(*in.observer).name;
                made.push_back("plain " + name);
                inputs.push_back(in);
            }
            return std::make_unique<Job>(*this, std::move(in), plain, name);
        };
        out.take = [this](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
            Script script = damageStop;
            std::string name = (std::isfinite(in.ceiling) ? "gentler " : "take ") + in.order.target;
            {
                const std::lock_guard lock(mutex);
                if (in.order.driveDb)
                {
                    script = byDrive[*in.order.driveDb];
                    name = "drive " + std::to_string(*in.order.driveDb);
                }
                made.push_back(name);
                inputs.push_back(in);
            }
            return std::make_unique<ScriptedTake>(name, script, in.observer, journal);
        };
        return out;
    }
};

MasterOrder order(std::string target)
{
    MasterOrder o;
    o.target = std::move(target);
    return o;
}

THREADED_TEST(MasterPool, WorkerCountComesFromTheAskOrTheProcessors)
{
    struct Case {
        int asked;
        unsigned processors;
        std::size_t workers;
    };
    const Case cases[] = {{0, 8, 7}, {0, 2, 1}, {0, 0, 1}, {0, 1, 1}, {0, 3, 2}, {-4, 8, 7}, {3, 1, 3}, {3, 64, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(MasterPool::workerCount(c.asked, c.processors), c.workers) << c.asked << " " << c.processors;

    Scripted scripted;
    MasterPool pool(3, scripted.jobs());
    EXPECT_EQ(pool.workers(), 3u);
}

THREADED_TEST(MasterPool, BoundToOneProcessorThePoolHasOneWorker)
{
    // As under `taskset -c 0`, on a thread of its own so that the other tests keep their mask.
    std::size_t workers = 0;
    bool bound = false;
    std::thread([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        bound = sched_setaffinity(0, sizeof set, &set) == 0;
        Scripted scripted;
        MasterPool pool(0, scripted.jobs());
        workers = pool.workers();
    }).join();
    ASSERT_TRUE(bound);
    EXPECT_EQ(workers, 1u);
}

THREADED_TEST(MasterPool, EachSourceIsMeasuredOnceBeforeItsMastersInOrder)
{
    const auto source = tone();
    {
        Scripted scripted;
        Gate gate;
        MasterPool pool(1, scripted.jobs());
        EXPECT_EQ(pool.enqueue(source, order("maxClean"), scripted.observer("a", Plain{true, &gate})), 2u);
        EXPECT_EQ(pool.enqueue(source, "maxClean", scripted.observer("b")), 3u);
        EXPECT_EQ(pool.enqueue(source, order("maxClean"), scripted.observer("c")), 4u);
        gate.open();
        ASSERT_TRUE(scripted.journal.await("c ended"));
        std::vector<std::string> masters;
        for (const std::string& line : scripted.journal.lines())
            if (line.find(" grade") == std::string::npos)
                masters.push_back(line);
        EXPECT_EQ(masters,
                  (std::vector<std::string>{"a master measured", "a ended", "b master measured", "b ended",
                                            "c master measured", "c ended"}));
        ASSERT_EQ(scripted.inputs.size(), 3u);
        EXPECT_EQ(scripted.inputs[0].measured, scripted.inputs[1].measured) << "one measurement for the source";
        EXPECT_EQ(scripted.inputs[0].measured, scripted.inputs[2].measured);
        EXPECT_EQ(scripted.inputs[0].measured->source(), source);
        EXPECT_NE(scripted.inputs[0].flag, scripted.inputs[1].flag) << "a flag per master";
        EXPECT_TRUE(std::isnan(scripted.inputs[0].ceiling));
        // A key-only order asks for grading and nothing else.
        EXPECT_TRUE(scripted.inputs[1].order.gradeDamage);
        EXPECT_FALSE(scripted.inputs[1].order.damageMax || scripted.inputs[1].order.driveDb ||
                     scripted.inputs[1].order.lufs || scripted.inputs[1].order.clippedConsent);
    }
    {
        Scripted scripted;
        MasterPool pool(1, scripted.jobs());
        pool.prepare(nullptr);
        pool.prepare(source);
        EXPECT_EQ(pool.enqueue(source, order("maxClean"), scripted.observer("a")), 2u);
        ASSERT_TRUE(scripted.journal.await("a ended"));
        EXPECT_EQ(scripted.journal.lines().front(), "a master measured");
    }
    {
        // Another source object is another measurement, even for the same audio.
        Scripted scripted;
        MasterPool pool(1, scripted.jobs());
        const auto copy = std::make_shared<const SourceAudio>(*source);
        EXPECT_EQ(pool.enqueue(source, order("maxClean"), scripted.observer("a")), 2u);
        EXPECT_EQ(pool.enqueue(copy, order("maxClean"), scripted.observer("b")), 4u);
        ASSERT_TRUE(scripted.journal.await("b ended"));
        EXPECT_NE(scripted.inputs[0].measured, scripted.inputs[1].measured);
    }
}

THREADED_TEST(MasterPool, ASourceWithAKnownAnalysisIsNotMeasuredAgain)
{
    const auto source = tone();
    const auto known = std::make_shared<const korvane::session::SourceAnalysis>();
    Scripted scripted;
    MasterPool pool(1, scripted.jobs());
    const std::shared_ptr<MeasuredSource> measured = pool.prepare(source, known);
    ASSERT_NE(measured, nullptr);
    EXPECT_TRUE(measured->done()) << "born finished, with nothing queued";
    const std::atomic<bool> never{false};
    EXPECT_EQ(measured->await(never, {}), known);
    // Asked again, with or without an analysis, the source keeps the measurement it has.
    EXPECT_EQ(pool.prepare(source), measured);
    EXPECT_EQ(pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>()), measured);
    EXPECT_EQ(pool.prepare(nullptr, known), nullptr);

    EXPECT_EQ(pool.enqueue(source, order("maxClean"), scripted.observer("a")), 1u) << "no measurement took an id";
    ASSERT_TRUE(scripted.journal.await("a ended"));
    EXPECT_EQ(scripted.journal.lines().front(), "a master measured");
    ASSERT_EQ(scripted.inputs.size(), 1u);
    EXPECT_EQ(scripted.inputs[0].measured, measured);
    EXPECT_EQ(measured->fraction(), 0.0) << "the source was never measured";

    // Without a known analysis the source is measured on a worker before its first master.
    const auto other = std::make_shared<const SourceAudio>(*source);
    const std::shared_ptr<MeasuredSource> fresh = pool.prepare(other);
    ASSERT_NE(fresh, measured);
    pool.enqueue(other, order("maxClean"), scripted.observer("b"));
    ASSERT_TRUE(scripted.journal.await("b ended"));
    EXPECT_TRUE(fresh->done());
    EXPECT_GT(fresh->fraction(), 0.0);
    EXPECT_NE(fresh->await(never, {}), nullptr);

    // Asked to measure again, the pool forgets the known analysis: later masters get the new one.
    const std::shared_ptr<MeasuredSource> again = pool.prepareAgain(source);
    ASSERT_NE(again, measured);
    EXPECT_EQ(pool.prepare(source), again);
    EXPECT_EQ(pool.prepareAgain(nullptr), nullptr);
    pool.enqueue(source, order("maxClean"), scripted.observer("c"));
    ASSERT_TRUE(scripted.journal.await("c ended"));
    ASSERT_EQ(scripted.inputs.size(), 3u);
    EXPECT_EQ(scripted.inputs[2].measured, again);
    EXPECT_GT(again->fraction(), 0.0) << "measured this time";
    EXPECT_NE(again->await(never, {}), known);
}

THREADED_TEST(MasterPool, CancelDropsQueuedWorkAndRaisesTheFlagOfRunningWork)
{
    Scripted scripted;
    Gate gate;
    const auto first = tone();
    const auto second = std::make_shared<const SourceAudio>(*first);
    MasterPool pool(1, scripted.jobs());
    const auto runningObserver = scripted.observer("x", Plain{true, &gate});
    const std::uint64_t running = pool.enqueue(first, order("maxClean"), runningObserver);
    const auto queuedObserver = scripted.observer("b");
    const std::uint64_t queued = pool.enqueue(first, order("maxClean"), queuedObserver);
    const auto otherObserver = scripted.observer("c");
    const std::uint64_t other = pool.enqueue(second, order("maxClean"), otherObserver);
    ASSERT_TRUE(scripted.journal.await("x master measured"));

    pool.cancel(queued);
    pool.cancel(other);
    // Told at once, on the cancelling thread.
    EXPECT_EQ(scripted.journal.count("b failed cancelled 0"), 1);
    EXPECT_EQ(scripted.journal.count("c failed cancelled 0"), 1);
    EXPECT_EQ(queuedObserver->failThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(otherObserver->failThreads, std::vector<std::thread::id>{std::this_thread::get_id()});

    // Ids never given out change nothing; nor does cancelling twice.
    pool.cancel(0);
    pool.cancel(999);
    pool.cancel(queued);
    EXPECT_EQ(scripted.journal.count("b failed cancelled 0"), 1);

    // The running master's flag is raised; it ends on its own and the pool tells nothing.
    pool.cancel(running);
    ASSERT_TRUE(scripted.journal.await("x ended"));
    EXPECT_TRUE(scripted.inputs[0].flag->load());

    // The second source's measurement was not cancelled with its master: a later master of that
    // source finds it done.
    pool.enqueue(second, order("maxClean"), scripted.observer("d"));
    ASSERT_TRUE(scripted.journal.await("d ended"));
    EXPECT_EQ(scripted.journal.count("d master measured"), 1);
    EXPECT_EQ(scripted.journal.count("b master measured") + scripted.journal.count("c master measured"), 0);
    EXPECT_EQ(scripted.journal.count("x failed cancelled 0"), 0);
    pool.cancel(running); // ended: nothing happens
    EXPECT_EQ(scripted.journal.count("x failed cancelled 0"), 0);
}

THREADED_TEST(MasterPool, GradingWaitsBehindJobsAndPreferOrCancelReorderIt)
{
    Scripted scripted;
    Gate hold;
    Gate busy;
    const auto source = tone();
    MasterPool pool(1, scripted.jobs());
    pool.enqueue(source, order("maxClean"), scripted.observer("hold", Plain{false, &hold}));
    const std::uint64_t a = pool.enqueue(source, order("maxClean"), scripted.observer("a"));
    const std::uint64_t b = pool.enqueue(source, order("maxClean"), scripted.observer("b"));
    const std::uint64_t c = pool.enqueue(source, order("maxClean"), scripted.observer("c"));
    MasterOrder quiet = order("maxClean");
    quiet.gradeDamage = false;
    pool.enqueue(source, quiet, scripted.observer("n"));
    pool.enqueue(source, order("maxClean"), scripted.observer("busy", Plain{false, &busy}));
    hold.open();
    // Every master runs before any grading; then the busy one holds the worker.
    ASSERT_TRUE(scripted.journal.await("busy master measured"));
    EXPECT_EQ(scripted.journal.count("a grade") + scripted.journal.count("b grade"), 0);

    pool.prefer(c);
    pool.prefer(c); // already first
    pool.prefer(999);
    pool.cancel(a); // its grading waits: removed, nobody told
    busy.open();
    ASSERT_TRUE(scripted.journal.await("b grade"));

    const Journal& j = scripted.journal;
    EXPECT_LT(j.find("busy ended"), j.find("c grade"));
    EXPECT_LT(j.find("c grade"), j.find("b grade"));
    EXPECT_EQ(j.count("a grade"), 0);
    EXPECT_EQ(j.count("a failed cancelled 0"), 0);
    EXPECT_EQ(j.count("n grade"), 0) << "no grading asked";
    EXPECT_EQ(j.count("hold grade") + j.count("busy grade"), 0) << "not delivered";
    (void)b;
}

THREADED_TEST(MasterPool, DestroyingThePoolCancelsQueuedWorkAfterTheWorkersEnd)
{
    Scripted scripted;
    Gate gate;
    const auto source = tone();
    std::shared_ptr<Named> b, c, f;
    {
        MasterPool pool(1, scripted.jobs());
        pool.enqueue(source, order("maxClean"), scripted.observer("a"));
        pool.enqueue(source, order("maxClean"), scripted.observer("x", Plain{true, &gate}));
        b = scripted.observer("b");
        c = scripted.observer("c");
        f = scripted.observer("f");
        pool.enqueue(source, order("maxClean"), b);
        pool.fit(source, FitOrder{order("curve4Dense"), Rule4Take{2.0, -14.0, {}, false}, -9.0, -1.0}, f);
        pool.enqueue(source, order("maxClean"), c);
        ASSERT_TRUE(scripted.journal.await("x master measured"));
    }
    const Journal& j = scripted.journal;
    // The running master saw its flag; the queued ones were told after it ended, in queue order.
    EXPECT_LT(j.find("x ended"), j.find("b failed cancelled 0"));
    EXPECT_LT(j.find("b failed cancelled 0"), j.find("f failed cancelled 0"));
    EXPECT_LT(j.find("f failed cancelled 0"), j.find("c failed cancelled 0"));
    for (const auto& observer : {b, c, f})
        EXPECT_EQ(observer->failThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(j.count("a grade"), 0) << "queued gradings never run";
    EXPECT_EQ(j.count("x failed cancelled 0"), 0);
    EXPECT_EQ(j.count("a failed cancelled 0"), 0);
}

// Seconds of a stereo 44.1 kHz programme: tones beating over noise.
std::shared_ptr<const SourceAudio> programme(double seconds)
{
    auto source = std::make_shared<SourceAudio>();
    const auto frames = static_cast<std::size_t>(seconds * 44100.0);
    source->channels.assign(2, std::vector<float>(frames));
    std::uint32_t noise = 3;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < 2; ++c)
        {
            noise = noise * 1664525u + 1013904223u;
            const double beat = (i % 22050) < 2205 ? 1.0 : 0.3;
            const double tone = std::sin(2.0 * M_PI * (110.0 + 55.0 * double(c)) * double(i) / 44100.0);
            source->channels[c][i] =
                static_cast<float>(0.4 * tone * beat + 0.1 * (double(noise >> 8) / 8388608.0 - 1.0));
        }
    source->sampleRate = 44100;
    source->bits = 16;
    source->name = "programme.wav";
    return source;
}

/** Waits until the measurement's fraction passes `above` or it is done; false after the patience. */
bool reaches(const MeasuredSource& measured, double above)
{
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (measured.fraction() <= above && !measured.done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

THREADED_TEST(MasterPool, TheSourceAnalysersRunOnTheWorkersAndEndWithThePool)
{
    // The race run's short programme measures ten seconds.
    const auto source = programme(shortProgramme() ? 10.0 : 30.0);
    const std::atomic<bool> never{false};
    MeasuredSource alone(source);
    alone.measure(never, {});
    const MeasuredSource::Analysis own = alone.await(never, {});
    ASSERT_NE(own, nullptr);

    // Measured by the pool, its analysers spread over the workers: the same analysis.
    {
        Scripted scripted;
        MasterPool pool(4, scripted.jobs());
        const std::shared_ptr<MeasuredSource> measured = pool.prepare(source);
        ASSERT_NE(measured, nullptr);
        const MeasuredSource::Analysis analysis = measured->await(never, {});
        ASSERT_NE(analysis, nullptr);
        EXPECT_EQ(korvane::session::tests::resultBits(analysis->results()),
                  korvane::session::tests::resultBits(own->results()));
    }

    // Destroyed while the analysers run: every unit stops, the pool's workers end, no analysis.
    std::shared_ptr<MeasuredSource> measured;
    {
        Scripted scripted;
        MasterPool pool(4, scripted.jobs());
        // A long source, so that its analysers are still running when the pool goes.
        measured = pool.prepare(programme(60.0));
        // Past the first stage's share of the bar the analysers are running as units.
        ASSERT_TRUE(reaches(*measured, 0.2));
        ASSERT_FALSE(measured->done()) << "the measurement ended before the pool could stop it";
    }
    EXPECT_TRUE(measured->done());
    EXPECT_EQ(measured->await(never, {}), nullptr);
    EXPECT_LT(measured->fraction(), 1.0);
}

/** A named observer that also journals "<name> measuring" for each report of the source's
    measurement, and keeps the walks and bars told. */
class Watching : public Named
{
public:
    Watching(std::string name, Journal& journal) : Named(name, journal), log(journal) {}
    void progress(const MasterProgress& p) override
    {
        if (p.stage != Stage::measuringSource)
            return;
        {
            const std::lock_guard lock(mutex);
            walks.push_back(p.walk);
            bars.push_back(p.bar);
        }
        log.add(name + " measuring");
    }

    std::vector<double> walks, bars;

private:
    Journal& log;
};

THREADED_TEST(MasterPool, WithOneWorkerTheQueuedMastersAreToldTheMeasurementsProgress)
{
    Scripted scripted;
    std::vector<std::shared_ptr<Watching>> watching;
    for (const char* name : {"a", "b"})
    {
        auto w = std::make_shared<Watching>(name, scripted.journal);
        scripted.plains[w.get()] = Plain{};
        watching.push_back(w);
    }
    {
        MasterPool pool(1, scripted.jobs());
        // The race run's short programme measures twenty seconds, still told several times.
        const auto source = programme(shortProgramme() ? 20.0 : 60.0);
        pool.enqueue(source, order("maxClean"), watching[0]);
        pool.enqueue(source, order("maxClean"), watching[1]);
        ASSERT_TRUE(scripted.journal.await("b ended"));
    }
    // Told from the measurement's start, while queued, and never once the master runs.
    const std::vector<std::string> lines = scripted.journal.lines();
    const auto aBegins = std::find(lines.begin(), lines.end(), "a master measured");
    ASSERT_NE(aBegins, lines.end()) << "the measurement runs before its first master";
    for (const char* name : {"a", "b"})
        EXPECT_EQ(std::find(aBegins, lines.end(), std::string(name) + " measuring"), lines.end()) << name;
    for (const auto& w : watching)
    {
        ASSERT_GE(w->walks.size(), 2u) << w->name;
        EXPECT_GT(w->walks.back(), 0.0);
        EXPECT_TRUE(std::is_sorted(w->walks.begin(), w->walks.end()));
        EXPECT_EQ(*std::max_element(w->bars.begin(), w->bars.end()), 0.0) << "the job's own bar starts when it runs";
    }
    // "a" is queued with the measurement; "b" may come once it has begun.
    EXPECT_EQ(watching[0]->walks.front(), 0.0);
}

/** Tasks handed to a worker's loan: the threads they ran on, and a wait for all of them. */
struct Lent
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread::id> threads;

    void ran()
    {
        {
            const std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        changed.notify_all();
    }
    bool await(std::size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return threads.size() >= n; });
    }
};

/** A plain master that hands `tasks` tasks to its worker's loan, and with `wait` waits for them. */
class Lending final : public MasterPool::PlainJob
{
public:
    Lending(Lent& lent, int tasks, bool wait) : lent(lent), tasks(tasks), wait(wait) {}
    bool master() override
    {
        const WorkerLoan::Spread& loan = WorkerLoan::ofThisThread();
        if (!loan)
            return false;
        for (int i = 0; i < tasks; ++i)
            loan([&lent = lent] { lent.ran(); });
        return !wait || lent.await(static_cast<std::size_t>(tasks));
    }
    void grade() override {}

private:
    Lent& lent;
    const int tasks;
    const bool wait;
};

THREADED_TEST(MasterPool, WorkOnAWorkerIsLentThePoolsWorkersEvenWhenNoneIsFree)
{
    EXPECT_FALSE(WorkerLoan::ofThisThread()) << "only pool work has a loan";
    for (const int workers : {4, 1})
    {
        SCOPED_TRACE(workers);
        Lent lent;
        Journal journal;
        MasterPool::Jobs jobs;
        jobs.plain = [&](MasterPool::JobInputs) -> std::unique_ptr<MasterPool::PlainJob> {
            // With one worker the tasks can only run after the master that lent them.
            return std::make_unique<Lending>(lent, 3, workers > 1);
        };
        auto observer = std::make_shared<Named>("a", journal);
        {
            MasterPool pool(workers, jobs);
            const auto source = tone();
            pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
            pool.enqueue(source, order("maxClean"), observer);
            ASSERT_TRUE(lent.await(3));
        }
        EXPECT_TRUE(observer->failThreads.empty());
        const std::lock_guard lock(lent.mutex);
        for (const std::thread::id t : lent.threads)
            EXPECT_NE(t, std::this_thread::get_id());
    }
}

/** Set on a thread while a scripted master waits there for a shared measurement. */
thread_local bool waitingHere = false;

/** Two workers, three masters: one waits for a measurement that another, lending units, ends;
    what the units saw, and whether the third master ever ran inside the wait. */
struct Helped
{
    MeasuredSource shared{nullptr};
    std::atomic<std::thread::id> waiter{};
    std::atomic<int> onWaiter{0};
    std::atomic<int> steps{0};
    std::atomic<int> together{0};
    std::atomic<bool> crewed{false};
    std::atomic<bool> thirdInsideWait{false};
    std::atomic<bool> waiterDone{false};
    std::array<std::atomic<int>, 4> inside{};
};

/** How the lender's units end: on their own once one ran on the waiting master's thread, by
    the lender's cancel, or once the cancelled waiting master has left them. */
enum class Ending { alone, lenderCancelled, waiterCancelled };

class HelpedJob final : public MasterPool::PlainJob
{
public:
    HelpedJob(Helped& h, MasterPool::JobInputs in, Ending ending) : h(h), in(std::move(in)), ending(ending) {}
    bool master() override
    {
        const std::string name = static_cast<Named&>(*in.observer).name;
        if (name == "waiter")
        {
            h.waiter = std::this_thread::get_id();
            waitingHere = true;
            h.shared.await(*in.flag, {});
            waitingHere = false;
            h.waiterDone = true;
            return true;
        }
        if (name == "third")
        {
            h.thirdInsideWait = waitingHere;
            return true;
        }
        // The lender: four units that go on until one was stepped on the waiting master's thread
        // (or, for the cancelled lender, until the cancel), then the measurement ends.
        const auto until = std::chrono::steady_clock::now() + kPatience;
        const UnitCrew crew = UnitCrew::ofThisThread(3);
        h.crewed = crew.run(
            4,
            [&](std::int32_t unit) -> korvane::units::StepResult {
                std::atomic<int>& in = h.inside[static_cast<std::size_t>(unit)];
                if (++in > 1)
                    ++h.together;
                ++h.steps;
                if (std::this_thread::get_id() == h.waiter.load())
                    ++h.onWaiter;
                std::this_thread::sleep_for(100us);
                --in;
                const bool over = ending == Ending::alone             ? h.onWaiter.load() > 0
                                  : ending == Ending::waiterCancelled ? h.waiterDone.load()
                                                                      : false;
                return over || std::chrono::steady_clock::now() > until ? korvane::units::StepResult::done
                                                                        : korvane::units::StepResult::running;
            },
            [flag = in.flag] { return flag->load(); });
        h.shared.finish(nullptr);
        return true;
    }
    void grade() override {}

private:
    Helped& h;
    MasterPool::JobInputs in;
    const Ending ending;
};

THREADED_TEST(MasterPool, AMasterWaitingForAMeasurementDoesLentUnitsMeanwhileButNoQueuedMaster)
{
    for (const Ending ending : {Ending::alone, Ending::lenderCancelled, Ending::waiterCancelled})
    {
        SCOPED_TRACE(static_cast<int>(ending));
        Helped h;
        Journal journal;
        MasterPool::Jobs jobs;
        jobs.plain = [&](MasterPool::JobInputs in) -> std::unique_ptr<MasterPool::PlainJob> {
            return std::make_unique<HelpedJob>(h, std::move(in), ending);
        };
        auto waiter = std::make_shared<Named>("waiter", journal);
        auto lender = std::make_shared<Named>("lender", journal);
        auto third = std::make_shared<Named>("third", journal);
        {
            MasterPool pool(2, jobs);
            const auto source = tone();
            pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
            const std::uint64_t waiting = pool.enqueue(source, order("maxClean"), waiter);
            while (h.waiter.load() == std::thread::id{})
                std::this_thread::sleep_for(1ms);
            // Both workers are taken: the lender's units have only the waiting master's thread.
            const std::uint64_t lent = pool.enqueue(source, order("maxClean"), lender);
            pool.enqueue(source, order("maxClean"), third);
            const auto limit = std::chrono::steady_clock::now() + kPatience;
            while (h.onWaiter.load() == 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
            EXPECT_GT(h.onWaiter.load(), 0) << "no unit ran on the waiting master's thread";
            if (ending == Ending::lenderCancelled)
                pool.cancel(lent);
            if (ending == Ending::waiterCancelled)
            {
                // The cancelled master leaves the unit it steps between two steps, so its wait ends
                // although the units go on until it has gone.
                pool.cancel(waiting);
                const auto left = std::chrono::steady_clock::now() + 10s;
                while (!h.waiterDone.load() && std::chrono::steady_clock::now() < left)
                    std::this_thread::sleep_for(1ms);
                ASSERT_TRUE(h.waiterDone.load()) << "the cancelled master stayed inside the units it helped with";
            }
            ASSERT_TRUE(h.shared.await(std::atomic<bool>{false}, {}) == nullptr);
        }
        // The pool is gone: nothing steps a unit any more.
        const int steps = h.steps.load();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(h.steps.load(), steps);
        EXPECT_EQ(h.together.load(), 0) << "a unit was stepped by two threads at once";
        EXPECT_EQ(h.crewed.load(), ending != Ending::lenderCancelled);
        EXPECT_FALSE(h.thirdInsideWait.load()) << "a queued master ran inside another's wait";
    }
}

THREADED_TEST(MasterPool, AMasterWithADamageMaximumGoesThroughTheDamageStop)
{
    const TargetCatalog& catalog = TargetCatalog::instance();
    ASSERT_TRUE(catalog.damageMax("curve4Dense", {}).has_value());
    ASSERT_FALSE(catalog.damageMax("curve4Nuke", {}).has_value());

    struct Case {
        const char* name;
        MasterOrder order;
        bool stop;
    };
    MasterOrder driven = order("curve4Dense");
    driven.driveDb = 1.0;
    MasterOrder byEar = order("maxClean");
    byEar.damageMax = 1.0;
    MasterOrder ownMax = order("curve4Nuke");
    ownMax.damageMax = 0.5;
    MasterOrder noGrading = order("curve4Dense");
    noGrading.gradeDamage = false;
    const Case cases[] = {
        {"a rule-4 key with the catalogue's maximum", order("curve4Dense"), true},
        {"the same order with a drive", driven, false},
        {"a key outside the test, even with a maximum", byEar, false},
        {"curve4Nuke with no maximum anywhere", order("curve4Nuke"), false},
        {"curve4Nuke with its own maximum", ownMax, true},
        {"a damage stop grades even when grading is not asked", noGrading, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scripted scripted;
        scripted.damageStop = Script{};
        scripted.damageStop.lufs = -9.0;
        scripted.damageStop.damage = 0.1;
        scripted.damageStop.start = -14.0;
        scripted.damageStop.ceiling = -9.0;
        MasterPool pool(2, scripted.jobs());
        pool.enqueue(tone(), c.order, scripted.observer("m"));
        if (c.stop)
        {
            ASSERT_TRUE(scripted.journal.await("m stopped 0"));
            // The first try, made ahead while the first master is graded, is let go unseen.
            std::vector<std::string> made;
            {
                const std::lock_guard lock(scripted.mutex);
                made = scripted.made;
            }
            std::erase(made, "gentler " + c.order.target);
            EXPECT_EQ(made, std::vector<std::string>{"take " + c.order.target});
            // Every gentler take built is let go, a take still held by its worker as soon as it ends.
            const int built = scripted.journal.count("gentler " + c.order.target + " built");
            EXPECT_TRUE(scripted.journal.await("gentler " + c.order.target + " dropped", built));
            EXPECT_EQ(scripted.journal.count("take " + c.order.target + " grade"), 1);
            ASSERT_TRUE(scripted.journal.await("take " + c.order.target + " dropped"));
            std::vector<std::string> told;
            for (const std::string& line : scripted.journal.lines())
                if (line.rfind("m ", 0) == 0)
                    told.push_back(line);
            EXPECT_EQ(told, (std::vector<std::string>{"m mastered", "m settled", "m damaged", "m stopped 0"}));
        }
        else
        {
            ASSERT_TRUE(scripted.journal.await("m ended"));
            EXPECT_EQ(scripted.made, std::vector<std::string>{"plain m"});
        }
    }
}

/** Which of a damage stop's tries lends its units first while the search waits for the first
    gentler try (the claimed one): it, before a sibling made ahead; the sibling, whose unit the
    search's thread is stepping when the claimed try lends; or the sibling, and the stop is then
    cancelled. */
enum class Turn { claimedFirst, siblingFirst, cancelled };

/** The tries' meeting points, seen from any thread. */
struct Claim
{
    Journal journal;
    Turn turn = Turn::claimedFirst;
    std::atomic<std::thread::id> search{};
    /** The sibling's steps on the search's thread; the count when the claimed try lent its
        units, and when the first of them was stepped. */
    std::atomic<int> siblingSteps{0};
    std::atomic<int> stepsAtLending{-1};
    std::atomic<int> stepsAtFirstUnit{-1};
    std::atomic<int> claimedUnits{0};
};

/** First master over the maximum; the first gentler try and its child over the maximum. */
constexpr double kClaimedCeiling = -11.5;
constexpr double kSiblingCeiling = -12.75;

bool waitFor(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

/** A stop's take that lends units where the test needs it: the claimed try lends three units that
    only other threads can step (its own thread leads until they are done), the sibling two that
    go on until it is let go; the first master's grading holds the search until both run. */
class LendingTake final : public ScriptedTake
{
public:
    LendingTake(Claim& c, std::string name, Script script, MasterPool::JobInputs in)
        : ScriptedTake(std::move(name), std::move(script), in.observer, c.journal), c(c), in(std::move(in))
    {
    }
    bool make() override
    {
        if (in.ceiling == kClaimedCeiling)
            return claimed() && ScriptedTake::make();
        if (in.ceiling == kSiblingCeiling)
            return sibling();
        return ScriptedTake::make();
    }

private:
    bool claimed()
    {
        c.journal.add("claimed begun");
        if (c.turn == Turn::claimedFirst)
        {
            // Lends while the sibling runs, so that no worker is idle to take its units.
            EXPECT_TRUE(c.journal.await("sibling begun"));
        }
        else
        {
            EXPECT_TRUE(waitFor([&] { return c.siblingSteps.load() > 0 || in.flag->load(); }));
            if (c.turn == Turn::cancelled)
            {
                EXPECT_TRUE(waitFor([&] { return in.flag->load(); }));
                return false;
            }
        }
        c.stepsAtLending = c.siblingSteps.load();
        const auto own = std::this_thread::get_id();
        const UnitCrew crew = UnitCrew::ofThisThread(3);
        const auto limit = std::chrono::steady_clock::now() + kPatience;
        return crew.run(
            3,
            [&](std::int32_t) {
                int unset = -1;
                c.stepsAtFirstUnit.compare_exchange_strong(unset, c.siblingSteps.load());
                EXPECT_NE(std::this_thread::get_id(), own);
                ++c.claimedUnits;
                return korvane::units::StepResult::done;
            },
            [&] { return in.flag->load(); }, {},
            [&] {
                if (c.journal.count("claimed lends") == 0)
                    c.journal.add("claimed lends");
                if (c.claimedUnits.load() == 3)
                    return korvane::units::StepResult::done;
                std::this_thread::sleep_for(1ms);
                return std::chrono::steady_clock::now() < limit ? korvane::units::StepResult::waiting
                                                                : korvane::units::StepResult::failed;
            });
    }
    bool sibling()
    {
        c.journal.add("sibling begun");
        if (c.turn == Turn::claimedFirst)
            EXPECT_TRUE(c.journal.await("claimed lends"));
        const UnitCrew crew = UnitCrew::ofThisThread(2);
        const auto limit = std::chrono::steady_clock::now() + kPatience;
        const auto over = [&] { return in.flag->load() || std::chrono::steady_clock::now() > limit; };
        crew.run(
            2,
            [&](std::int32_t) {
                if (std::this_thread::get_id() == c.search.load())
                    ++c.siblingSteps;
                std::this_thread::sleep_for(100us);
                return over() ? korvane::units::StepResult::done : korvane::units::StepResult::running;
            },
            [&] { return in.flag->load(); }, {},
            [&] {
                if (c.journal.count("sibling lends") == 0)
                    c.journal.add("sibling lends");
                std::this_thread::sleep_for(1ms);
                return over() ? korvane::units::StepResult::done : korvane::units::StepResult::waiting;
            });
        // Made only to be let go.
        return false;
    }

    Claim& c;
    const MasterPool::JobInputs in;
};

THREADED_TEST(MasterPool, TheTryTheSearchWaitsForTakesTheThreadsBeforeTheTriesMadeAhead)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "one processor: no try is made ahead";
    for (const Turn turn : {Turn::claimedFirst, Turn::siblingFirst, Turn::cancelled})
    {
        SCOPED_TRACE(static_cast<int>(turn));
        Claim c;
        c.turn = turn;
        MasterPool::Jobs jobs;
        // The claimed try and its sibling are both made ahead during the first master's grading.
        jobs.mostHeldAhead = 2;
        jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
            Script script;
            std::string name = in.ceiling == kClaimedCeiling   ? "claimed"
                               : in.ceiling == kSiblingCeiling ? "sibling"
                                                               : "try " + std::to_string(in.ceiling);
            if (!std::isfinite(in.ceiling))
            {
                name = "first";
                script.lufs = -9.0;
                script.damage = 2.0;
                script.start = -14.0;
                script.ceiling = -9.0;
                // On the search's thread, once the damage graded so far has begun the tries
                // ahead, before the search claims the first gentler try.
                script.duringGrade = [&c] {
                    c.search = std::this_thread::get_id();
                    EXPECT_TRUE(c.journal.await("sibling lends") && c.journal.await("claimed begun"));
                };
            }
            else
            {
                // Every gentler try lands at its ceiling within the maximum.
                script.lufs = in.ceiling;
                script.damage = 0.0;
            }
            return std::make_unique<LendingTake>(c, std::move(name), std::move(script), std::move(in));
        };
        auto observer = std::make_shared<Named>("m", c.journal);
        {
            // Three workers: the search, the claimed try and the sibling; no thread is idle.
            MasterPool pool(3, jobs);
            const auto source = tone();
            pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
            MasterOrder stop = order("curve4Nuke");
            stop.damageMax = 1.0;
            const std::uint64_t id = pool.enqueue(source, stop, observer);
            if (turn == Turn::cancelled)
            {
                ASSERT_TRUE(waitFor([&] { return c.siblingSteps.load() > 0; }));
                pool.cancel(id);
            }
            else
            {
                ASSERT_TRUE(c.journal.await("m stopped 4"));
            }
            // Every take built is let go, none left to a worker: the cancelled stop's too.
            ASSERT_TRUE(waitFor([&] {
                int built = 0;
                for (const std::string& line : c.journal.lines())
                {
                    if (line.size() > 6 && line.compare(line.size() - 6, 6, " built") == 0)
                        ++built;
                    if (line.size() > 8 && line.compare(line.size() - 8, 8, " dropped") == 0)
                        --built;
                }
                return built == 0;
            }));
        }
        std::vector<std::string> told;
        for (const std::string& line : c.journal.lines())
            if (line.rfind("m ", 0) == 0)
                told.push_back(line);
        if (turn == Turn::cancelled)
        {
            EXPECT_EQ(told, (std::vector<std::string>{"m mastered", "m settled", "m damaged"}));
            continue;
        }
        EXPECT_EQ(told, (std::vector<std::string>{"m mastered", "m settled", "m damaged", "m stopped 4"}));
        // The claimed try's units were stepped off its own thread, which no idle worker could do:
        // the search's thread took them before the sibling's (which were queued after them), or
        // handed back the sibling's unit it was stepping within a step of their lending.
        EXPECT_EQ(c.claimedUnits.load(), 3);
        if (turn == Turn::claimedFirst)
            EXPECT_EQ(c.stepsAtFirstUnit.load(), 0) << "the search's thread stepped the sibling first";
        else
            EXPECT_LE(c.stepsAtFirstUnit.load() - c.stepsAtLending.load(), 1);
    }
}

/** Who stepped the lent units of the try the search waits for, with the threads of the stop. */
struct Yielding
{
    Journal journal;
    std::atomic<bool> done{false};
    std::atomic<std::thread::id> search{};
    std::atomic<std::thread::id> hurried{};
    std::atomic<std::thread::id> ahead{};
    std::mutex mutex;
    std::vector<std::thread::id> unitThreads;
};

/** Steps on, pausing between its steps as a master job does, until `y` is done or `flag` is
    raised (or the patience runs out). */
void pauseUntilDone(const Yielding& y, const std::atomic<bool>& flag)
{
    const auto limit = std::chrono::steady_clock::now() + kPatience;
    while (!y.done.load() && !flag.load() && std::chrono::steady_clock::now() < limit)
    {
        WorkerLoan::pause();
        std::this_thread::sleep_for(1ms);
    }
}

/** A stop's take: the first gentler try, begun ahead during the first master's grading and
    claimed by the search, lends a round of two units while every worker is busy and leads until
    two other threads step them at once; its child, the one try made ahead, steps on, pausing
    between its steps as a master job does. */
class YieldingTake final : public ScriptedTake
{
public:
    YieldingTake(Yielding& y, std::string name, Script script, MasterPool::JobInputs in)
        : ScriptedTake(std::move(name), std::move(script), in.observer, y.journal), y(y), in(std::move(in))
    {
    }
    bool make() override
    {
        if (in.ceiling == kClaimedCeiling)
            return claimed();
        if (in.ceiling == kSiblingCeiling)
            return madeAhead();
        return ScriptedTake::make();
    }

private:
    bool claimed()
    {
        y.hurried = std::this_thread::get_id();
        y.journal.add(name + " begun");
        // The round waits until its child holds the third worker and the search waits for it.
        if (y.journal.await("try " + std::to_string(kSiblingCeiling) + " begun"))
            gradeRound();
        y.done = true;
        return false;
    }

    bool madeAhead()
    {
        y.ahead = std::this_thread::get_id();
        y.journal.add(name + " begun");
        pauseUntilDone(y, *in.flag);
        return false;
    }

    /** Two units, each stepped until both have a thread: the caller leads meanwhile, so the
        search's thread steps one and a thread that gives its worker up the other. */
    void gradeRound()
    {
        const UnitCrew crew = UnitCrew::ofThisThread(2);
        std::atomic<int> entered{0};
        std::atomic<int> finished{0};
        const auto limit = std::chrono::steady_clock::now() + patience(10s);
        const auto late = [&] { return std::chrono::steady_clock::now() > limit; };
        const bool ended = crew.run(
            2,
            [&](std::int32_t) {
                {
                    const std::lock_guard lock(y.mutex);
                    const auto self = std::this_thread::get_id();
                    if (std::find(y.unitThreads.begin(), y.unitThreads.end(), self) == y.unitThreads.end())
                    {
                        y.unitThreads.push_back(self);
                        ++entered;
                    }
                }
                if (entered.load() >= 2)
                {
                    ++finished;
                    return korvane::units::StepResult::done;
                }
                std::this_thread::sleep_for(1ms);
                return late() ? korvane::units::StepResult::failed : korvane::units::StepResult::running;
            },
            [&] { return in.flag->load(); }, {},
            [&] {
                if (finished.load() == 2)
                    return korvane::units::StepResult::done;
                std::this_thread::sleep_for(1ms);
                return late() ? korvane::units::StepResult::failed : korvane::units::StepResult::waiting;
            });
        y.journal.add(ended ? "round ended" : "round failed");
    }

    Yielding& y;
    const MasterPool::JobInputs in;
};

THREADED_TEST(MasterPool, TheUnitsOfTheTryTheSearchWaitsForTakeTheWorkerOfATryMadeAheadBetweenItsSteps)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "one processor: no try is made ahead";
    Yielding y;
    MasterPool::Jobs jobs;
    jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        Script script;
        std::string name = "try " + std::to_string(in.ceiling);
        if (!std::isfinite(in.ceiling))
        {
            name = "first";
            script.lufs = -9.0;
            script.damage = 2.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            // Once the damage graded so far has begun the first gentler try ahead, the grading
            // ends only when a worker makes it: the search then claims it from that worker.
            script.duringGrade = [&] {
                y.search = std::this_thread::get_id();
                ASSERT_TRUE(y.journal.await("try " + std::to_string(kClaimedCeiling) + " begun"));
            };
        }
        return std::make_unique<YieldingTake>(y, std::move(name), std::move(script), std::move(in));
    };
    auto observer = std::make_shared<Named>("m", y.journal);
    {
        // Three workers: the search, the try it waits for and that try's child made ahead.
        MasterPool pool(3, jobs);
        const auto source = tone();
        pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
        MasterOrder stop = order("curve4Nuke");
        stop.damageMax = 1.0;
        const std::uint64_t id = pool.enqueue(source, stop, observer);
        ASSERT_TRUE(waitFor([&] { return y.journal.count("round ended") + y.journal.count("round failed") > 0; }));
        pool.cancel(id);
    }
    EXPECT_EQ(y.journal.count("round ended"), 1) << "the round's units found no worker";
    const std::lock_guard lock(y.mutex);
    ASSERT_EQ(y.unitThreads.size(), 2u);
    EXPECT_EQ(std::count(y.unitThreads.begin(), y.unitThreads.end(), y.hurried.load()), 0)
        << "the try the search waits for gave its worker up";
    EXPECT_EQ(std::count(y.unitThreads.begin(), y.unitThreads.end(), y.ahead.load()), 1)
        << "no unit ran on the try made ahead";
    EXPECT_EQ(std::count(y.unitThreads.begin(), y.unitThreads.end(), y.search.load()), 1)
        << "the search's thread did not step a unit while it waited";
}

/** A round of one unit lent while the caller leads it: the unit needs a thread other than the
    caller's. Notes the thread that steps it; true when it ended within the patience. */
bool lentRound(std::mutex& mutex, std::vector<std::thread::id>& threads)
{
    const UnitCrew crew = UnitCrew::ofThisThread(1);
    std::atomic<bool> stepped{false};
    const auto limit = std::chrono::steady_clock::now() + patience(10s);
    const std::atomic<bool> never{false};
    return crew.run(
        1,
        [&](std::int32_t) {
            {
                const std::lock_guard lock(mutex);
                threads.push_back(std::this_thread::get_id());
            }
            stepped = true;
            return korvane::units::StepResult::done;
        },
        [&] { return never.load(); }, {},
        [&] {
            if (stepped.load())
                return korvane::units::StepResult::done;
            std::this_thread::sleep_for(1ms);
            return std::chrono::steady_clock::now() > limit ? korvane::units::StepResult::failed
                                                            : korvane::units::StepResult::waiting;
        });
}

/** A take that steps, pausing between its steps as a master job does, until the first
    master's grading has ended (or its flag is raised), and is then not made. */
class PausingTake final : public ScriptedTake
{
public:
    PausingTake(Yielding& y, std::string name, Script script, MasterPool::JobInputs in)
        : ScriptedTake(std::move(name), std::move(script), in.observer, y.journal), y(y), in(std::move(in))
    {
    }
    bool make() override
    {
        y.ahead = std::this_thread::get_id();
        y.journal.add(name + " begun");
        pauseUntilDone(y, *in.flag);
        return ScriptedTake::make();
    }

private:
    Yielding& y;
    const MasterPool::JobInputs in;
};

THREADED_TEST(MasterPool, TheFirstGentlerTryMadeAheadHandsItsWorkerToTheFirstMastersGradingBetweenItsSteps)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "one processor: no try is made ahead";
    Yielding y;
    std::atomic<bool> ended{false};
    MasterPool::Jobs jobs;
    jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        Script script;
        const std::string name = "try " + std::to_string(in.ceiling);
        if (!std::isfinite(in.ceiling))
        {
            script.lufs = -9.0;
            script.damage = 2.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            // Over the maximum from its first window: the first gentler try is begun ahead on
            // the other worker, and the grading goes on with a round whose unit needs a worker.
            script.duringGrade = [&] {
                y.search = std::this_thread::get_id();
                ASSERT_TRUE(y.journal.await("try " + std::to_string(kClaimedCeiling) + " begun"));
                ended = lentRound(y.mutex, y.unitThreads);
                y.done = true;
            };
            return std::make_unique<ScriptedTake>("first", std::move(script), in.observer, y.journal);
        }
        if (in.ceiling != kClaimedCeiling)
        {
            script.lufs = in.ceiling;
            script.damage = 0.0;
            return std::make_unique<ScriptedTake>(name, std::move(script), in.observer, y.journal);
        }
        // The first gentler try steps, pausing between its steps as a master job does, until the
        // first master's grading has ended.
        script.made = false;
        return std::make_unique<PausingTake>(y, name, std::move(script), std::move(in));
    };
    auto observer = std::make_shared<Named>("m", y.journal);
    {
        // Two workers: the first master's grading and the first gentler try made ahead.
        MasterPool pool(2, jobs);
        const auto source = tone();
        pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
        MasterOrder stop = order("curve4Nuke");
        stop.damageMax = 1.0;
        const std::uint64_t id = pool.enqueue(source, stop, observer);
        ASSERT_TRUE(waitFor([&] { return y.done.load(); }));
        pool.cancel(id);
    }
    EXPECT_TRUE(ended) << "the grading's unit found no worker: the try made ahead kept it";
    const std::lock_guard lock(y.mutex);
    ASSERT_EQ(y.unitThreads.size(), 1u);
    EXPECT_EQ(y.unitThreads.front(), y.ahead.load()) << "the try made ahead did not step the grading's unit";
}

/** Where the unit of a try made ahead went on once a round of other work had ended. */
struct Ended
{
    Journal journal;
    std::atomic<std::thread::id> childThread{};
    std::atomic<std::thread::id> lentThread{};
    std::atomic<std::thread::id> steppedOn{};
};

/** A stop's take: the child made ahead of the first gentler try lends one of its two units,
    which the search's waiting thread steps; within one step of it the first gentler try (the
    try the search waits for) runs a round of its own whose lent tasks find every worker busy,
    and ends it alone, leaving them queued. */
class EndedRoundTake final : public ScriptedTake
{
public:
    EndedRoundTake(Ended& e, std::string name, Script script, MasterPool::JobInputs in)
        : ScriptedTake(std::move(name), std::move(script), in.observer, e.journal), e(e), in(std::move(in))
    {
    }
    bool make() override
    {
        if (in.ceiling == kClaimedCeiling)
            return claimed();
        if (in.ceiling == kSiblingCeiling)
            return child();
        return ScriptedTake::make();
    }

private:
    bool claimed()
    {
        e.journal.add("claimed begun");
        if (e.journal.await("child unit lent"))
        {
            const UnitCrew crew = UnitCrew::ofThisThread(2);
            // The lead ends at once: the caller steps both units before a task can start.
            crew.run(
                2, [](std::int32_t) { return korvane::units::StepResult::done; }, [&] { return in.flag->load(); },
                {}, [] { return korvane::units::StepResult::done; });
            e.journal.add("round ended");
            // Holds its worker until the child's unit went on, so that no worker takes the tasks.
            e.journal.await("child unit done");
        }
        return false;
    }

    bool child()
    {
        e.childThread = std::this_thread::get_id();
        const UnitCrew crew = UnitCrew::ofThisThread(1);
        std::atomic<std::int32_t> lentUnit{-1};
        crew.run(
            2,
            [&](std::int32_t unit) {
                const auto self = std::this_thread::get_id();
                if (lentUnit.load() < 0 && self != e.childThread.load())
                {
                    // The lent unit's first step lasts until the round has ended.
                    lentUnit = unit;
                    e.lentThread = self;
                    e.journal.add("child unit lent");
                    EXPECT_TRUE(e.journal.await("round ended"));
                    return korvane::units::StepResult::running;
                }
                if (unit == lentUnit.load())
                {
                    e.steppedOn = self;
                    e.journal.add("child unit done");
                    return korvane::units::StepResult::done;
                }
                // The child's own unit runs until the round of the other try has ended.
                if (e.journal.count("round ended") == 0 && !in.flag->load())
                {
                    std::this_thread::sleep_for(1ms);
                    return korvane::units::StepResult::running;
                }
                return korvane::units::StepResult::done;
            },
            [&] { return in.flag->load(); });
        // Made only to be let go.
        return false;
    }

    Ended& e;
    const MasterPool::JobInputs in;
};

THREADED_TEST(MasterPool, ALentUnitOfATryMadeAheadKeepsItsThreadOnceTheRoundThatCalledForItHasEnded)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "one processor: no try is made ahead";
    Ended e;
    MasterPool::Jobs jobs;
    jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        Script script;
        std::string name = "try " + std::to_string(in.ceiling);
        if (!std::isfinite(in.ceiling))
        {
            name = "first";
            script.lufs = -9.0;
            script.damage = 2.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            // The search claims the first gentler try from the worker that makes it.
            script.duringGrade = [&] { ASSERT_TRUE(e.journal.await("claimed begun")); };
        }
        return std::make_unique<EndedRoundTake>(e, std::move(name), std::move(script), std::move(in));
    };
    auto observer = std::make_shared<Named>("m", e.journal);
    {
        // Three workers: the search, the try it waits for and that try's child made ahead.
        MasterPool pool(3, jobs);
        const auto source = tone();
        pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
        MasterOrder stop = order("curve4Nuke");
        stop.damageMax = 1.0;
        const std::uint64_t id = pool.enqueue(source, stop, observer);
        ASSERT_TRUE(e.journal.await("child unit done"));
        pool.cancel(id);
    }
    ASSERT_NE(e.lentThread.load(), std::thread::id{});
    EXPECT_NE(e.lentThread.load(), e.childThread.load());
    EXPECT_EQ(e.steppedOn.load(), e.lentThread.load())
        << "the lent unit was handed back for the tasks of a round that had ended";
}

/** Who gave a unit of a try made ahead up, and who ran the task of other work it was given
    up for. */
struct Claims
{
    Journal journal;
    std::atomic<std::thread::id> helper{};
    std::atomic<std::thread::id> search{};
    std::atomic<std::thread::id> child{};
    std::atomic<std::thread::id> otherTask{};
    std::mutex mutex;
    /** The threads that stepped the unit the search's thread took. */
    std::vector<std::thread::id> searchUnitThreads;
};

/** A stop's take: the first gentler try, claimed by the search, holds its worker; its child,
    the one try made ahead, runs a round of three units, two of them lent: one to a helping
    thread of other work, one to the search's waiting thread, whose step lasts until the test
    lets it go on. */
class ClaimTake final : public ScriptedTake
{
public:
    ClaimTake(Claims& c, std::string name, Script script, MasterPool::JobInputs in)
        : ScriptedTake(std::move(name), std::move(script), in.observer, c.journal), c(c), in(std::move(in))
    {
    }
    bool make() override
    {
        if (in.ceiling == kClaimedCeiling)
        {
            c.journal.add("claimed begun");
            c.journal.await("done");
            return false;
        }
        if (in.ceiling == kSiblingCeiling)
            return child();
        return ScriptedTake::make();
    }

private:
    bool child()
    {
        c.child = std::this_thread::get_id();
        c.journal.add("child begun");
        if (!c.journal.await("helper ready"))
            return false;
        const UnitCrew crew = UnitCrew::ofThisThread(2);
        std::atomic<int> finished{0};
        std::mutex mutex;
        std::map<std::int32_t, std::thread::id> firstThread;
        const auto limit = std::chrono::steady_clock::now() + kPatience;
        crew.run(
            3,
            [&](std::int32_t unit) {
                const auto self = std::this_thread::get_id();
                std::thread::id first;
                {
                    const std::lock_guard lock(mutex);
                    first = firstThread.emplace(unit, self).first->second;
                }
                if (first == c.search.load())
                {
                    {
                        const std::lock_guard lock(c.mutex);
                        c.searchUnitThreads.push_back(self);
                    }
                    if (self == c.search.load() && c.journal.count("search stepping") == 0)
                    {
                        // Within this step the other work's task is lent and the helper gives
                        // its unit up for it.
                        c.journal.add("search stepping");
                        c.journal.await("recounted");
                        return korvane::units::StepResult::running;
                    }
                    ++finished;
                    return korvane::units::StepResult::done;
                }
                if (first == c.helper.load() && self == first)
                {
                    if (c.journal.count("helper stepping") == 0)
                        c.journal.add("helper stepping");
                    std::this_thread::sleep_for(1ms);
                    return std::chrono::steady_clock::now() > limit ? korvane::units::StepResult::failed
                                                                    : korvane::units::StepResult::running;
                }
                if (first == c.helper.load())
                {
                    ++finished;
                    return korvane::units::StepResult::done;
                }
                // The child's own unit runs until the other two are done; once both lent units
                // have a thread it waits, so that its thread steps the units handed back.
                if (finished.load() < 2 && std::chrono::steady_clock::now() < limit && !in.flag->load())
                {
                    std::this_thread::sleep_for(1ms);
                    const bool bothLent =
                        c.journal.count("helper stepping") > 0 && c.journal.count("search stepping") > 0;
                    return bothLent ? korvane::units::StepResult::waiting : korvane::units::StepResult::running;
                }
                return korvane::units::StepResult::done;
            },
            [&] { return in.flag->load(); });
        c.journal.add("child round ended");
        return false;
    }

    Claims& c;
    const MasterPool::JobInputs in;
};

THREADED_TEST(MasterPool, AUnitOfATryMadeAheadIsGivenUpOnceForEachTaskOfOtherWorkThatWaits)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "one processor: no try is made ahead";
    Claims c;
    MasterPool::Jobs jobs;
    jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        Script script;
        std::string name = "try " + std::to_string(in.ceiling);
        if (!std::isfinite(in.ceiling))
        {
            name = "first";
            script.lufs = -9.0;
            script.damage = 2.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            script.duringGrade = [&] {
                c.search = std::this_thread::get_id();
                ASSERT_TRUE(c.journal.await("claimed begun"));
            };
        }
        return std::make_unique<ClaimTake>(c, std::move(name), std::move(script), std::move(in));
    };
    auto observer = std::make_shared<Named>("m", c.journal);
    {
        // Four workers: the search, the try it waits for, that try's child made ahead, and a
        // task of other work that helps.
        MasterPool pool(4, jobs);
        const auto lend = pool.lend();
        const auto source = tone();
        pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
        MasterOrder stop = order("curve4Nuke");
        stop.damageMax = 1.0;
        const std::uint64_t id = pool.enqueue(source, stop, observer);
        // Lent once the child is made ahead (tries are made ahead only while the stop is alone):
        // on the idle fourth worker it runs one lent unit of the child through the pool's help,
        // then waits, outside the pool, until the queue has been counted again.
        ASSERT_TRUE(c.journal.await("child begun"));
        std::function<void()> helper;
        helper = [&] {
            // The search's waiting thread may take it first: it goes to the idle worker again.
            if (std::this_thread::get_id() == c.search.load())
            {
                lend(helper);
                return;
            }
            c.helper = std::this_thread::get_id();
            const WorkerLoan::Help& help = WorkerLoan::helpOfThisThread();
            c.journal.add("helper ready");
            const auto limit = std::chrono::steady_clock::now() + kPatience;
            while (help && !help([] { return false; }) && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(1ms);
            c.journal.add("helper back");
            c.journal.await("other task ran");
        };
        lend(helper);
        ASSERT_TRUE(c.journal.await("helper stepping"));
        ASSERT_TRUE(c.journal.await("search stepping"));
        // Every worker busy: a task of other work waits, and the helper's unit is given up for it.
        lend([&] {
            c.otherTask = std::this_thread::get_id();
            c.journal.add("other task ran");
        });
        ASSERT_TRUE(c.journal.await("helper back"));
        // A task whose round is over is counted out again; the task given up for may not be
        // counted back in.
        lend(WorkerLoan::Task([] {}, std::make_shared<std::atomic<bool>>(true)));
        c.journal.add("recounted");
        ASSERT_TRUE(c.journal.await("child round ended"));
        ASSERT_TRUE(c.journal.await("other task ran"));
        c.journal.add("done");
        pool.cancel(id);
    }
    EXPECT_EQ(c.otherTask.load(), c.helper.load())
        << "the task of other work did not run on the thread that gave its unit up for it";
    const std::lock_guard lock(c.mutex);
    EXPECT_FALSE(c.searchUnitThreads.empty());
    EXPECT_EQ(std::count(c.searchUnitThreads.begin(), c.searchUnitThreads.end(), c.search.load()),
              static_cast<std::ptrdiff_t>(c.searchUnitThreads.size()))
        << "a second unit was given up for the one task that waited";
}

/** Queues master "m" of `source` under a damage maximum its scripted first master is over, and
    waits for its stop to end. */
bool aStopEnds(MasterPool& pool, const std::shared_ptr<const SourceAudio>& source, Journal& journal)
{
    pool.prepare(source, std::make_shared<const korvane::session::SourceAnalysis>());
    MasterOrder stop = order("curve4Nuke");
    stop.damageMax = 1.0;
    pool.enqueue(source, stop, std::make_shared<Named>("m", journal));
    return waitFor([&] {
        for (const std::string& line : journal.lines())
            if (line.rfind("m stopped", 0) == 0)
                return true;
        return false;
    });
}

THREADED_TEST(MasterPool, ADamageStopMakesATryAheadOnlyWhereItsOwnersCountOfMemoryHoldsIt)
{
    if (!AheadTry::pays())
        GTEST_SKIP() << "tries ahead need more than one processor";
    struct Case {
        const char* name;
        bool owner;
        bool room;
    };
    const Case cases[] = {
        {"no owner's count: the pool's own checks", false, true},
        {"the owner's count holds the tries", true, true},
        {"the owner's count has no room for them", true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Journal journal;
        std::mutex mutex;
        const std::atomic<bool>* masterFlag = nullptr;
        int madeAhead = 0;
        int madeBySearch = 0;
        std::atomic<int> asked{0};
        const std::shared_ptr<const SourceAudio> source = tone();
        MasterPool::Jobs jobs;
        jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
            Script script;
            std::string name = "gentler";
            const std::lock_guard lock(mutex);
            if (!std::isfinite(in.ceiling))
            {
                // Over the maximum from its first graded window on: the stop is sure to search.
                name = "first";
                script.lufs = -9.0;
                script.damage = 2.0;
                script.start = -14.0;
                script.ceiling = -9.0;
                // A try made ahead begins on an idle worker while the first master is graded.
                script.duringGrade = [&journal, room = c.room] {
                    const bool begun = journal.await("gentler built", 1, room ? kPatience : patience(1s));
                    EXPECT_EQ(begun, room);
                };
                masterFlag = in.flag.get();
            }
            else
            {
                script.lufs = in.ceiling;
                script.damage = 0.0;
                // The search makes its own tries under the master's flag, a try ahead under its own.
                (in.flag.get() == masterFlag ? madeBySearch : madeAhead) += 1;
            }
            return std::make_unique<ScriptedTake>(name, script, in.observer, journal);
        };
        {
            MasterPool pool(3, std::move(jobs));
            if (c.owner)
                pool.askRoomAhead([&, room = c.room](const SourceAudio& asker) {
                    EXPECT_EQ(&asker, source.get());
                    ++asked;
                    return room;
                });
            ASSERT_TRUE(aStopEnds(pool, source, journal));
        }
        const std::lock_guard lock(mutex);
        EXPECT_EQ(madeAhead > 0, c.room);
        EXPECT_GT(madeAhead + madeBySearch, 0);
        EXPECT_EQ(asked.load() > 0, c.owner);
    }
}

THREADED_TEST(MasterPool, AGradingKeepsItsRenderingsOnlyWhereItsOwnersCountHoldsThemAsARaiseOfTheirOwn)
{
    // Tries ahead are refused, so every gentler try is one the search waits for: each may keep.
    struct Case {
        const char* name;
        bool owner;
        bool room;
        double rate;
    };
    const Case cases[] = {
        {"no owner's count: none keeps", false, true, 48000},
        {"the owner's count holds them: the search's tries keep", true, true, 48000},
        {"the owner's count has no room for them: none keeps", true, false, 48000},
        {"a source under 44.1 kHz: none keeps, nothing asked", true, true, 32000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Journal journal;
        std::mutex mutex;
        // Each take's grading: whether it is the first master, and whether it may keep.
        std::vector<std::pair<bool, bool>> graded;
        std::vector<double> asked;
        auto audio = std::make_shared<SourceAudio>(*tone());
        audio->sampleRate = c.rate;
        const std::shared_ptr<const SourceAudio> source = audio;
        MasterPool::Jobs jobs;
        jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
            Script script;
            const bool first = !std::isfinite(in.ceiling);
            // The first master is over the maximum: the stop searches, its tries within.
            script.lufs = first ? -9.0 : in.ceiling;
            script.damage = first ? 2.0 : 0.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            script.duringGrade = [&, first, keep = in.keepRenderings] {
                const bool keeps = keep && keep();
                const std::lock_guard lock(mutex);
                graded.emplace_back(first, keeps);
            };
            return std::make_unique<ScriptedTake>(first ? "first" : "gentler", script, in.observer, journal);
        };
        {
            MasterPool pool(3, std::move(jobs));
            pool.askRoomAhead([](const SourceAudio&) { return false; });
            if (c.owner)
                pool.askRoomToKeep([&, room = c.room](const SourceAudio& asker, double bytes) {
                    EXPECT_EQ(&asker, source.get());
                    const std::lock_guard lock(mutex);
                    asked.push_back(bytes);
                    return room;
                });
            ASSERT_TRUE(aStopEnds(pool, source, journal));
        }
        const std::lock_guard lock(mutex);
        const bool keeps = c.owner && c.room && c.rate >= 44100;
        const auto gentler = std::count_if(graded.begin(), graded.end(), [](const auto& g) { return !g.first; });
        ASSERT_GT(gentler, 0) << "the stop made no gentler try";
        for (const auto& [first, kept] : graded)
            EXPECT_EQ(kept, !first && keeps) << (first ? "the first master" : "a gentler try");
        // Asked once for the stop, for the bytes of one grading's renderings.
        const bool asks = c.owner && c.rate >= 44100;
        ASSERT_EQ(asked.size(), asks ? 1u : 0u);
        if (asks)
            EXPECT_DOUBLE_EQ(asked[0], AheadTry::keptBytesOf(decodedBytes(*source)));
    }
}

THREADED_TEST(MasterPool, AStopIsToldToItsOwnerOnceAsItsSearchBeginsAndNeverWhereItStaysWithin)
{
    struct Case {
        const char* name;
        double damage;
        int told;
    };
    const Case cases[] = {
        {"the first master over the maximum: the stop searches", 2.0, 1},
        {"the first master within: no search", 0.5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Journal journal;
        std::atomic<int> told{0};
        std::atomic<int> gentler{0};
        std::atomic<int> toldBeforeATry{-1};
        const std::shared_ptr<const SourceAudio> source = tone();
        MasterPool::Jobs jobs;
        jobs.take = [&](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
            Script script;
            const bool first = !std::isfinite(in.ceiling);
            if (!first && gentler++ == 0)
                toldBeforeATry = told.load();
            script.lufs = first ? -9.0 : in.ceiling;
            script.damage = first ? c.damage : 0.0;
            script.start = -14.0;
            script.ceiling = -9.0;
            return std::make_unique<ScriptedTake>(first ? "first" : "gentler", script, in.observer, journal);
        };
        {
            MasterPool pool(3, std::move(jobs));
            // Tries ahead refused: the search's first try is made once it begins.
            pool.askRoomAhead([](const SourceAudio&) { return false; });
            pool.tellSearches([&](const SourceAudio& asker) {
                EXPECT_EQ(&asker, source.get());
                ++told;
            });
            ASSERT_TRUE(aStopEnds(pool, source, journal));
        }
        EXPECT_EQ(told.load(), c.told);
        EXPECT_EQ(gentler.load() > 0, c.told > 0);
        if (c.told > 0)
            EXPECT_EQ(toldBeforeATry.load(), 1) << "the search's first try began before its owner was told";
    }
}

THREADED_TEST(MasterPool, AThrowingJobIsToldToItsObserverAndTheWorkerLives)
{
    Scripted scripted;
    MasterPool pool(1, scripted.jobs());
    const auto source = tone();
    pool.enqueue(source, order("maxClean"), scripted.observer("m", Plain{true, nullptr, "master broke", ""}));
    pool.enqueue(source, order("maxClean"), scripted.observer("g", Plain{true, nullptr, "", "grading broke"}));
    scripted.damageStop.throwOnMake = "first try broke";
    pool.enqueue(source, order("curve4Dense"), scripted.observer("s"));
    pool.enqueue(source, order("maxClean"), scripted.observer("after"));
    ASSERT_TRUE(scripted.journal.await("after grade"));
    ASSERT_TRUE(scripted.journal.await("g failed grading broke 0"));
    EXPECT_EQ(scripted.journal.count("m failed master broke 0"), 1);
    EXPECT_EQ(scripted.journal.count("m grade"), 0);
    EXPECT_EQ(scripted.journal.count("s failed first try broke 0"), 1);
}

// A fit whose damage jumps over the last half dB of drive: it steps back to the master at 1.75.
void steepAtTheTop(Scripted& scripted)
{
    auto at = [](double lufs, double damage) {
        Script s;
        s.lufs = lufs;
        s.damage = damage;
        return s;
    };
    scripted.byDrive[1.5] = at(-9.0, 0.34);
    scripted.byDrive[1.0] = at(-9.5, 0.32);
    scripted.byDrive[0.5] = at(-10.0, 0.30);
    scripted.byDrive[1.75] = at(-8.75, 0.36);
}

FitOrder steepFit()
{
    MasterOrder o = order("curve4Dense");
    o.gradeDamage = false;
    return FitOrder{o, Rule4Take{2.0, -14.0, {}, false}, -8.5, -1.5};
}

THREADED_TEST(MasterPool, AKneeFitRunsItsMastersOnTheWorkersAndEnds)
{
    Scripted scripted;
    steepAtTheTop(scripted);
    MasterPool pool(3, scripted.jobs());
    const std::uint64_t id = pool.fit(tone(), steepFit(), scripted.observer("f"));
    EXPECT_EQ(id, 2u);
    ASSERT_TRUE(scripted.journal.await("f fitted 0"));
    EXPECT_EQ(scripted.journal.count("f mastered"), 1);
    EXPECT_EQ(scripted.journal.count("f damaged"), 1);
    ASSERT_EQ(scripted.inputs.size(), 4u);
    for (const MasterPool::JobInputs& in : scripted.inputs)
    {
        EXPECT_TRUE(in.order.gradeDamage) << "every master of a fit is graded";
        EXPECT_EQ(in.flag, scripted.inputs[0].flag) << "one flag for the whole fit";
        EXPECT_EQ(in.measured, scripted.inputs[0].measured);
    }
    pool.cancel(id); // the fit has ended: nothing happens
    EXPECT_EQ(scripted.journal.count("f failed cancelled 0"), 0);
}

THREADED_TEST(MasterPool, ACancelledFitEndsThroughItsQueuedContinuations)
{
    Scripted scripted;
    steepAtTheTop(scripted);
    Gate gate;
    MasterPool pool(1, scripted.jobs());
    const auto source = tone();
    const std::uint64_t id = pool.fit(source, steepFit(), scripted.observer("f"));
    pool.enqueue(source, order("maxClean"), scripted.observer("x", Plain{true, &gate}));
    // The fit made its first master and posted the others behind the busy master.
    ASSERT_TRUE(scripted.journal.await("x master measured"));
    pool.cancel(id);
    EXPECT_EQ(scripted.journal.count("f failed cancelled 0"), 0) << "a running fit tells for itself";
    gate.open();
    ASSERT_TRUE(scripted.journal.await("f failed cancelled 0"));
    EXPECT_EQ(scripted.made, (std::vector<std::string>{"drive 1.500000", "plain x"}));
    EXPECT_EQ(scripted.journal.count("f fitted 0") + scripted.journal.count("f fitted 2"), 0);
}


THREADED_TEST(MasterPool, DestroyingThePoolDropsAFitsQueuedContinuationsAndItsMasters)
{
    Scripted scripted;
    steepAtTheTop(scripted);
    Gate gate;
    const auto source = tone();
    {
        MasterPool pool(1, scripted.jobs());
        pool.fit(source, steepFit(), scripted.observer("f"));
        pool.enqueue(source, order("maxClean"), scripted.observer("x", Plain{true, &gate}));
        ASSERT_TRUE(scripted.journal.await("x master measured"));
        EXPECT_EQ(scripted.journal.count("drive 1.500000 dropped"), 0) << "the fit holds its first master";
    }
    const Journal& j = scripted.journal;
    EXPECT_EQ(j.count("drive 1.500000 dropped"), 1);
    EXPECT_EQ(scripted.made, (std::vector<std::string>{"drive 1.500000", "plain x"}));
    for (const std::string& line : j.lines())
        EXPECT_NE(line.rfind("f ", 0), 0u) << "a fit whose continuations never run tells nothing: " << line;
}


THREADED_TEST(MasterPool, AFitWhoseContinuationThrowsFailsOnceAndTheWorkerGoesOn)
{
    Scripted scripted;
    steepAtTheTop(scripted);
    scripted.byDrive[1.75].throwOnHandOver = "the delivery broke";
    MasterPool pool(1, scripted.jobs());
    const auto source = tone();
    const std::uint64_t id = pool.fit(source, steepFit(), scripted.observer("f"));
    ASSERT_TRUE(scripted.journal.await("f failed the delivery broke 0"));
    pool.enqueue(source, order("maxClean"), scripted.observer("after"));
    ASSERT_TRUE(scripted.journal.await("after ended"));
    pool.cancel(id); // the fit has ended: nothing more is told
    std::vector<std::string> told;
    for (const std::string& line : scripted.journal.lines())
        if (line.rfind("f ", 0) == 0)
            told.push_back(line);
    EXPECT_EQ(told, std::vector<std::string>{"f failed the delivery broke 0"});
}

} // namespace
