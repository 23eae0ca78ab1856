/*
 * Runs knee fits on scripted takes instead of real masters. A fit starts from a chosen master's
 * drive, loudness and score, has gentler masters made through posted tasks, and then either keeps
 * the chosen one or hands over a gentler one. Takes answers the requests for masters, Rig holds
 * the observer, the cancel flag and the done signal, and the tasks run on threads (Workers) or on
 * the test's own thread (Queue). The callbacks point back into these objects, so they must outlive
 * the fit.
 */
#include "jobs/KneeRounds.h"
#include "jobs/tests/ScriptedTakes.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvello::vantrel;
using namespace orvello::vantrel::testing;

// The note lines use the minus sign U+2212 and a no-break space, not the ASCII characters. The
// tests compare whole lines, so a plain hyphen or space would not match.
const std::string kMinus = "\u2212";
const std::string kSpace = "\u00a0";

FitOrder fitOrder(double drive, double start, double lufs, double odg)
{
    FitOrder order;
    order.order.target = "curve4Dense";
    order.take.driveDb = drive;
    order.take.startLufs = start;
    order.lufs = lufs;
    order.odg = odg;
    return order;
}

/** Scripted takes by drive, named "d<drive>"; the drives asked for are kept in order. */
struct Takes {
    // Looked up by exact double. That works because the scripted drives are multiples of 0.25,
    // which binary floating point holds exactly. Fill it before run(), as the maker reads it
    // without the lock.
    std::map<double, Script> byDrive;
    Journal journal;
    std::mutex mutex;
    std::vector<double> drives;

    // The returned function keeps a pointer to this object and may be called from several threads
    // at once, hence the lock around `drives`. A drive without a script fails the test and yields
    // null.
    TakeMaker maker()
    {
        return [this](double drive, std::shared_ptr<MasterObserver> observer) -> std::unique_ptr<DamageTake> {
            {
                const std::lock_guard lock(mutex);
                drives.push_back(drive);
            }
            const auto found = byDrive.find(drive);
            EXPECT_NE(found, byDrive.end()) << "no script for drive " << drive;
            if (found == byDrive.end())
                return nullptr;
            return std::make_unique<ScriptedTake>(name(drive), found->second, std::move(observer), journal);
        };
    }

    // Two decimals tell the quarter steps apart (1.75 becomes "d1.75"). Journal lines start with
    // this name, so the searches in the tests depend on its format.
    static std::string name(double drive)
    {
        char text[32];
        std::snprintf(text, sizeof text, "d%.2f", drive);
        return text;
    }
};

Script at(double lufs, double damage)
{
    Script s;
    s.lufs = lufs;
    s.damage = damage;
    return s;
}

/** Runs posted tasks on threads of its own, as pool workers would. */
class Workers
{
public:
    KneeRounds::Post post()
    {
        return [this](std::function<void()> task) {
            const std::lock_guard lock(mutex);
            threads.emplace_back(std::move(task));
        };
    }
    // Joins until no thread is left. A task that posts another does so before its own thread ends,
    // so the new thread is in the queue before that join returns, and an empty queue means that
    // all work is over.
    ~Workers()
    {
        for (;;)
        {
            std::thread t;
            {
                const std::lock_guard lock(mutex);
                if (threads.empty())
                    return;
                // The thread is taken out under the lock but joined after it is released. Joining
                // while holding it would deadlock with a running task that calls post().
                t = std::move(threads.front());
                threads.pop_front();
            }
            t.join();
        }
    }

private:
    std::mutex mutex;
    std::deque<std::thread> threads;
};

struct Rig {
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
    std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false);
    Journal done;

    // Adds a line at each call, so that the tests can check that a fit signals its end exactly
    // once.
    std::function<void()> whenDone()
    {
        return [this] { done.add("done"); };
    }
};

TEST(KneeRounds, PlansOneToThreeDrivesBelowTheChosenOne)
{
    struct Case {
        double drive;
        std::vector<double> planned;
    };
    // Steps of 0.5 dB down from the chosen drive, three at most and none below 0: 1.4 gives 0.9
    // and 0.4, as the next would be -0.1. A drive of exactly 0.0 still counts, so 0.5 plans one
    // master while 0.3 plans none.
    const Case cases[] = {
        {0.8, {0.3}},
        {1.2, {0.7, 0.2}},
        {3.0, {2.5, 2.0, 1.5}},
        {1.4, {0.9, 0.4}},
        {0.5, {0.0}},
        {0.3, {}},
        {kUnknown, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.drive);
        const std::vector<double> planned = KneeRounds::firstDrives(fitOrder(c.drive, -14.0, -9.0, -1.5));
        ASSERT_EQ(planned.size(), c.planned.size());
        for (std::size_t i = 0; i < planned.size(); ++i)
            EXPECT_NEAR(planned[i], c.planned[i], 1e-12);
    }
    EXPECT_TRUE(KneeRounds::firstDrives(fitOrder(1.2, -14.0, kUnknown, -1.5)).empty());
    EXPECT_TRUE(KneeRounds::firstDrives(fitOrder(1.2, -14.0, -9.0, kUnknown)).empty());
}

// Scores run downwards from 0, damage upwards from 0 to 4: a score of 0.3 would give -0.3 and is
// held at 0, and -5.0 is held at 4. NaN passes through the clamp, so an unknown score stays
// unknown.
TEST(KneeRounds, DamageOfAScoreIsItsGradeNegatedAndClamped)
{
    EXPECT_EQ(KneeRounds::damageOf(-1.25), 1.25);
    EXPECT_EQ(KneeRounds::damageOf(0.3), 0.0);
    EXPECT_EQ(KneeRounds::damageOf(-5.0), 4.0);
    EXPECT_TRUE(std::isnan(KneeRounds::damageOf(kUnknown)));
}

TEST(KneeRounds, AFitWithNothingToProbeEndsAtOnce)
{
    struct Case {
        const char* name;
        FitOrder order;
        FitOutcome outcome;
        std::size_t points;
        int kept;
    };
    // Having nothing to probe is not the same as having nothing to go on. With drive 0.3 the
    // chosen master is the only point and is kept; an unknown number in the order leaves no points
    // and the index -1.
    const Case cases[] = {
        {"a chosen drive of 0.3 dB plans no drive", fitOrder(0.3, -14.0, -9.0, -1.5), FitOutcome::kept, 1, 0},
        {"a NaN drive opens no fit", fitOrder(kUnknown, -14.0, -9.0, -1.5), FitOutcome::none, 0, -1},
        {"a NaN loudness opens no fit", fitOrder(1.2, -14.0, kUnknown, -1.5), FitOutcome::none, 0, -1},
        {"a NaN score opens no fit", fitOrder(1.2, -14.0, -9.0, kUnknown), FitOutcome::none, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Takes takes;
        Rig rig;
        auto rounds = std::make_shared<KneeRounds>(c.order, rig.observer, rig.flag, takes.maker());
        // run() has to finish within this call: the checks below follow without waiting, and any
        // posted task fails the test.
        rounds->run([](std::function<void()>) { ADD_FAILURE() << "nothing to post"; }, rig.whenDone());
        EXPECT_TRUE(takes.drives.empty()) << "no master is made";
        EXPECT_EQ(rig.done.count("done"), 1);
        ASSERT_EQ(rig.observer->fits.size(), 1u);
        const FitResult& fit = rig.observer->fits[0];
        EXPECT_EQ(fit.outcome, c.outcome);
        EXPECT_EQ(fit.points.size(), c.points);
        EXPECT_EQ(fit.kept, c.kept);
        if (c.points == 1)
        {
            EXPECT_EQ(fit.points[0].drive, 0.3);
            // 0 stands for the chosen master itself, which the fit did not make; those it makes
            // count from 1.
            EXPECT_EQ(fit.points[0].made, 0);
            EXPECT_EQ(fit.points[0].damage, 1.5);
        }
        EXPECT_EQ(rig.observer->calls().size(), 1u);
    }
}

// A chosen master at drive 2 whose damage jumps over the last half dB: the fit steps back.
void steepAtTheTop(Takes& takes)
{
    takes.byDrive[1.5] = at(-9.0, 0.34);
    takes.byDrive[1.0] = at(-9.5, 0.32);
    takes.byDrive[0.5] = at(-10.0, 0.30);
    takes.byDrive[1.75] = at(-8.75, 0.36);
    // The step-back test does not ask for this drive. Without the entry, a fit that did ask would
    // fail in Takes::maker().
    takes.byDrive[0.0] = at(-10.5, 0.29);
}

/** Keeps posted tasks until the test runs them, on its own thread, as one pool worker would. */
struct Queue {
    std::deque<std::function<void()>> tasks;

    KneeRounds::Post post()
    {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    // Each task is taken out before it runs, since it may post more while running; those are run
    // in the same call, until none is left.
    void runAll()
    {
        while (!tasks.empty())
        {
            std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

std::string lufsText(const char* magnitude)
{
    return kMinus + magnitude + kSpace + "LUFS";
}

std::string dbText(const char* value)
{
    return std::string(value) + kSpace + "dB";
}

THREADED_TEST(KneeRounds, AStepBackDeliversTheGentlerMasterWithItsLines)
{
    Takes takes;
    steepAtTheTop(takes);
    // Takes and Rig are declared outside the block and Workers inside it, so that all threads are
    // joined before the checks read `drives` without its lock, and before either object goes away.
    Rig rig;
    {
        Workers workers;
        auto rounds = std::make_shared<KneeRounds>(fitOrder(2.0, -14.0, -8.5, -1.5), rig.observer, rig.flag,
                                                   takes.maker());
        rounds->run(workers.post(), rig.whenDone());
        ASSERT_TRUE(rig.done.await("done"));
    }
    EXPECT_EQ(rig.done.count("done"), 1);

    // The planned masters in any order, then the one the fit asked for between the kept point
    // and the chosen master.
    ASSERT_EQ(takes.drives.size(), 4u);
    // Three masters are made on racing threads, so only their set is certain. The fourth request
    // has a fixed place, as its drive is chosen from the results of the first three.
    std::vector<double> planned(takes.drives.begin(), takes.drives.begin() + 3);
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned, (std::vector<double>{0.5, 1.0, 1.5}));
    EXPECT_EQ(takes.drives[3], 1.75);

    EXPECT_EQ(rig.observer->calls(), (std::vector<std::string>{"mastered", "settled", "damaged", "fitted 0"}));
    ASSERT_EQ(rig.observer->masters.size(), 1u);
    EXPECT_EQ(rig.observer->masters[0].integratedLufs, -8.75) << "the master made at 1.75 dB is delivered";

    const FitResult& fit = rig.observer->fits.at(0);
    EXPECT_EQ(fit.outcome, FitOutcome::steppedBack);
    // An index into the points, which are sorted by drive, and not a master number: index 3 is
    // drive 1.75, made as master 4.
    EXPECT_EQ(fit.kept, 3);
    std::vector<double> drives;
    std::vector<int> made;
    for (const FitPoint& p : fit.points)
    {
        drives.push_back(p.drive);
        made.push_back(p.made);
    }
    EXPECT_EQ(drives, (std::vector<double>{0.5, 1.0, 1.5, 1.75, 2.0}));
    // Master m is the m-th the fit took: the planned ones in plan order, then the one asked later.
    EXPECT_EQ(made, (std::vector<int>{3, 2, 1, 4, 0}));
    // `passed` judges the step from a point up to the next one. From 1.75 to 2.0 damage leaps from
    // 0.36 to 1.5 within 0.25 LU, so point 3 fails; it is still the one kept, being the last
    // before that leap.
    EXPECT_FALSE(fit.points[3].passed);
    EXPECT_TRUE(fit.points[2].passed);

    const std::string head = "d1.75 note ";
    std::vector<std::string> notes;
    // rfind with position 0 matches only at the start of a line. The notes are looked for on the
    // delivered master alone, since its record is the one that carries the story of the fit.
    for (const std::string& line : takes.journal.lines())
        if (line.rfind(head, 0) == 0)
            notes.push_back(line.substr(head.size()));
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "Knee fit, master 3: drive " + dbText("0.50") + ", " + lufsText("10.00") +
                      ", damage 0.300, the step up 0.046 a LU (threshold 0.150, passed)",
                  "Knee fit, master 2: drive " + dbText("1.00") + ", " + lufsText("9.50") +
                      ", damage 0.320, the step up 0.046 a LU (threshold 0.142, passed)",
                  "Knee fit, master 1: drive " + dbText("1.50") + ", " + lufsText("9.00") +
                      ", damage 0.340, the step up 0.046 a LU (threshold 0.136, passed)",
                  "Knee fit, master 4: drive " + dbText("1.75") + ", " + lufsText("8.75") +
                      ", damage 0.360, the step up 4.576 a LU (threshold 0.137, too dear)",
                  "Knee fit, the chosen master: drive " + dbText("2.00") + ", " + lufsText("8.50") + ", damage 1.500",
                  "Knee fit: stepped back to master 4, before the steep break"}));
    // Lines first, then the hand-over, then the damage; every master is let go before fitted.
    const Journal& j = takes.journal;
    EXPECT_LT(j.find("d1.75 note Knee fit: stepped back to master 4, before the steep break"), j.find("d1.75 handOver"));
    EXPECT_LT(j.find("d1.75 handOver"), j.find("d1.75 tellDamage"));
    for (const char* name : {"d0.50", "d1.00", "d1.50", "d1.75"})
        EXPECT_EQ(j.count(std::string(name) + " dropped"), 1) << name;

    for (const MasterProgress& p : rig.observer->progresses)
    {
        EXPECT_EQ(p.tryNumber, 0);
        EXPECT_FALSE(p.handedOver);
        EXPECT_LE(p.bar, 0.99);
    }
}

THREADED_TEST(KneeRounds, FitsThatDeliverNothingEndWithFitted)
{
    struct Case {
        const char* name;
        std::map<double, Script> scripts;
        FitOutcome outcome;
    };
    // This text must not reach the observer: the relay swallows a single master's failure, and the
    // fit answers with its outcome instead.
    Script failing;
    failing.made = false;
    failing.failure = "the master failed";
    // Same loudness and damage as the healthy script for this drive, so that only the missing
    // grade can change the outcome.
    Script ungraded = at(-9.5, 0.32);
    ungraded.graded = false;
    Script throwing;
    throwing.throwOnMake = "out of memory";
    // The three broken cases script the planned drives alone, so a fit that went on to ask for
    // another master would fail in Takes::maker(). The gentle case also has 0.0, one step below
    // the plan.
    const Case cases[] = {
        {"gentle all the way down keeps the chosen master",
         {{1.5, at(-9.0, 0.34)}, {1.0, at(-9.5, 0.32)}, {0.5, at(-10.0, 0.30)}, {0.0, at(-10.5, 0.29)}},
         FitOutcome::kept},
        {"a planned master that fails",
         {{1.5, at(-9.0, 0.34)}, {1.0, failing}, {0.5, at(-10.0, 0.30)}},
         FitOutcome::none},
        {"a planned master that cannot be graded",
         {{1.5, at(-9.0, 0.34)}, {1.0, ungraded}, {0.5, at(-10.0, 0.30)}},
         FitOutcome::none},
        {"a planned master that throws",
         {{1.5, at(-9.0, 0.34)}, {1.0, throwing}, {0.5, at(-10.0, 0.30)}},
         FitOutcome::none},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Takes takes;
        takes.byDrive = c.scripts;
        Rig rig;
        {
            Workers workers;
            // The score -0.36 makes the top step gentle: damage goes from 0.34 to 0.36 over 0.5
            // LU, about 0.04 a LU, where the step-back test has a leap to 1.5.
            auto rounds = std::make_shared<KneeRounds>(fitOrder(2.0, -14.0, -8.5, -0.36), rig.observer, rig.flag,
                                                       takes.maker());
            rounds->run(workers.post(), rig.whenDone());
            ASSERT_TRUE(rig.done.await("done"));
        }
        EXPECT_EQ(rig.done.count("done"), 1);
        EXPECT_EQ(rig.observer->calls(), (std::vector<std::string>{"fitted " + std::to_string(int(c.outcome))}));
        // Three planned masters and at most one asked for later.
        EXPECT_LE(takes.drives.size(), 4u);
        for (const std::string& line : takes.journal.lines())
        {
            EXPECT_EQ(line.find(" note "), std::string::npos) << line;
            EXPECT_EQ(line.find(" handOver"), std::string::npos) << line;
        }
        const FitResult& fit = rig.observer->fits.at(0);
        EXPECT_FALSE(fit.points.empty());
        // Even with the outcome `none`, a fit that was opened reports its points and a valid
        // index, unlike one refused for a NaN in its order.
        EXPECT_GE(fit.kept, 0);
    }
}

TEST(KneeRounds, AContinuationThatThrowsEndsTheFitWithOneFailure)
{
    Takes takes;
    steepAtTheTop(takes);
    takes.byDrive[1.75].throwOnHandOver = "the delivery broke";
    Rig rig;
    Queue queue;
    auto rounds = std::make_shared<KneeRounds>(fitOrder(2.0, -14.0, -8.5, -1.5), rig.observer, rig.flag,
                                               takes.maker());
    rounds->run(queue.post(), rig.whenDone());
    // Three drives are planned but two tasks are posted: run() takes up the first master itself,
    // on the calling thread.
    EXPECT_EQ(queue.tasks.size(), 2u);
    EXPECT_EQ(rig.done.count("done"), 0);
    // The last planned master runs the rest of the fit in its continuation, which throws.
    queue.runAll();
    // The exception must not escape through the task. It becomes the fit's only call to the
    // observer, with no `fitted` after it, and done still follows once.
    EXPECT_EQ(rig.observer->calls(), (std::vector<std::string>{"failed the delivery broke 0"}));
    EXPECT_EQ(rig.done.count("done"), 1);
}

TEST(KneeRounds, ARaisedFlagSkipsTheRestAndEndsCancelled)
{
    Takes takes;
    steepAtTheTop(takes);
    Rig rig;
    Queue queue;
    auto rounds = std::make_shared<KneeRounds>(fitOrder(2.0, -14.0, -8.5, -1.5), rig.observer, rig.flag,
                                               takes.maker());
    rounds->run(queue.post(), rig.whenDone());
    // Raised after run() has asked for 1.5 but before the queued tasks for 1.0 and 0.5 start, so
    // those two find it set and make nothing.
    rig.flag->store(true);
    queue.runAll();
    EXPECT_EQ(takes.drives, (std::vector<double>{1.5})) << "masters not yet made are skipped";
    EXPECT_EQ(rig.observer->calls(), (std::vector<std::string>{"failed cancelled 0"}));
    EXPECT_EQ(rig.done.count("done"), 1);
    // A master already made is let go on cancelling too, not kept by the fit.
    EXPECT_EQ(takes.journal.count("d1.50 dropped"), 1);
}

// Covers the relay between one master's job and the real observer. Until goDirect() its progress
// is merged into the FitBar, and its failure, stop or fit result is held back, because one
// master's end is not the end of the fit.
TEST(KneeRounds, AJobsFailureOnlyEndsItsShareOfTheBar)
{
    auto observer = std::make_shared<RecordingObserver>();
    auto bar = std::make_shared<FitBar>(observer);
    KneeRounds::Relay relay(bar, observer, 0);
    MasterProgress p;
    p.stage = Stage::rendering;
    p.bar = 0.4;
    p.tryNumber = 2;
    relay.progress(p);
    relay.failed("no file", FailReason::told);
    relay.stopped({});
    relay.fitted({});
    EXPECT_EQ(observer->calls(), std::vector<std::string>{});
    ASSERT_EQ(observer->progresses.size(), 1u);
    EXPECT_EQ(observer->progresses[0].tryNumber, 0) << "merged";

    // Once delivered, a point's progress goes straight to the observer.
    relay.goDirect();
    relay.progress(p);
    ASSERT_EQ(observer->progresses.size(), 2u);
    // The try number now arrives as sent, where the merged report above had it cleared to 0.
    EXPECT_EQ(observer->progresses[1].tryNumber, 2);
    relay.mastered({});
    relay.settled({});
    relay.damaged({});
    EXPECT_EQ(observer->calls(), (std::vector<std::string>{"mastered", "settled", "damaged"}));
}

} // namespace
