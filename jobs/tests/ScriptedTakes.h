#pragma once

// Scripted stand-ins for master jobs and a recording observer, shared by the rounds' and the
// pool's tests. A scripted take answers what its script says and writes every call into a
// journal that the tests read in order.

#include "jobs/MasterRecords.h"
#include "jobs/tests/Patience.h"
#include "tools/testing/PatientWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvello::vantrel::testing {

using namespace std::chrono_literals;

/** A generous limit for anything that waits on another thread. */
inline const std::chrono::milliseconds kPatience = patience(60s);

/** Lines written from any thread, readable in order, with waits for a line to appear. */
class Journal
{
public:
    void add(std::string line)
    {
        {
            const std::lock_guard lock(mutex);
            entries.push_back(std::move(line));
        }
        changed.notify_all();
    }

    std::vector<std::string> lines() const
    {
        const std::lock_guard lock(mutex);
        return entries;
    }

    int count(const std::string& line) const
    {
        const std::lock_guard lock(mutex);
        int n = 0;
        for (const std::string& e : entries)
            n += e == line ? 1 : 0;
        return n;
    }

    /** Waits until `line` has been written `times` times, giving up after `patience` of the
        time the process could run (see waitPatiently). */
    bool await(const std::string& line, int times = 1, std::chrono::milliseconds patience = kPatience) const
    {
        std::unique_lock lock(mutex);
        return waitPatiently(changed, lock, patience, [&] {
            int n = 0;
            for (const std::string& e : entries)
                n += e == line ? 1 : 0;
            return n >= times;
        });
    }

    /** The position of the first `line`, or -1. */
    int find(const std::string& line) const
    {
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i] == line)
                return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> entries;
};

/** Records every observer call as a journal line, and keeps the results it was given. */
class RecordingObserver : public MasterObserver
{
public:
    void progress(const MasterProgress& p) override
    {
        {
            const std::lock_guard lock(mutex);
            progresses.push_back(p);
        }
        journal.add("progress");
    }
    void mastered(MasterResult r) override
    {
        {
            const std::lock_guard lock(mutex);
            masters.push_back(std::move(r));
        }
        journal.add("mastered");
    }
    void settled(SettledResult) override { journal.add("settled"); }
    void damaged(DamageResult) override { journal.add("damaged"); }
    void stopped(StopResult r) override
    {
        const int kept = r.kept;
        {
            const std::lock_guard lock(mutex);
            stops.push_back(std::move(r));
        }
        journal.add("stopped " + std::to_string(kept));
    }
    void fitted(FitResult r) override
    {
        const int outcome = static_cast<int>(r.outcome);
        {
            const std::lock_guard lock(mutex);
            fits.push_back(std::move(r));
        }
        journal.add("fitted " + std::to_string(outcome));
    }
    void failed(std::string text, FailReason reason) override
    {
        {
            const std::lock_guard lock(mutex);
            failThreads.push_back(std::this_thread::get_id());
        }
        journal.add("failed " + text + " " + std::to_string(static_cast<int>(reason)));
    }

    /** The calls but progress, in order. */
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        for (const std::string& line : journal.lines())
            if (line != "progress")
                out.push_back(line);
        return out;
    }

    Journal journal;
    mutable std::mutex mutex;
    std::vector<MasterProgress> progresses;
    std::vector<MasterResult> masters;
    std::vector<StopResult> stops;
    std::vector<FitResult> fits;
    std::vector<std::thread::id> failThreads;
};

/** What a scripted take answers. */
struct Script {
    double lufs = kUnknown;
    double damage = kUnknown;
    bool made = true;
    bool graded = true;
    bool exempt = false;
    double start = kUnknown;
    double ceiling = kUnknown;
    /** Thrown from make() when set. */
    std::string throwOnMake;
    /** Thrown from handOver() when set. */
    std::string throwOnHandOver;
    /** Raised inside gradeHeld() when set. */
    std::shared_ptr<std::atomic<bool>> raiseOnGrade;
    /** Told inside gradeHeld() as the damage graded so far, before duringGrade, when a watch
        is set; the script's damage when not set. */
    std::optional<double> soFar;
    /** Called inside gradeHeld() when set, as the grading runs. */
    std::function<void()> duringGrade;
    /** Told to the observer by a failing make(). */
    std::string failure;
};

/**
    A master that does what its script says. Every call is journalled as "<name> <call>", and
    the observer hears what a real job would tell: the hand-over's mastered and settled, the
    damage, the stop (with a master whose integrated loudness is the script's when it is kept
    later than try 0) and a failure from a failed make().
*/
class ScriptedTake : public DamageTake
{
public:
    ScriptedTake(std::string name, Script script, std::shared_ptr<MasterObserver> observer, Journal& journal)
        : name(std::move(name)), script(std::move(script)), observer(std::move(observer)), journal(journal)
    {
        journal.add(this->name + " built");
    }
    ~ScriptedTake() override { journal.add(name + " dropped"); }

    bool make() override
    {
        journal.add(name + " make");
        if (!script.throwOnMake.empty())
            throw std::runtime_error(script.throwOnMake);
        MasterProgress p;
        p.bar = 0.5;
        p.walk = 0.3;
        p.stage = Stage::rendering;
        p.pass = 2;
        p.passes = 3;
        observer->progress(p);
        if (!script.made && !script.failure.empty())
            observer->failed(script.failure, FailReason::told);
        return script.made;
    }
    bool gradeHeld() override
    {
        journal.add(name + " grade");
        if (script.raiseOnGrade)
            script.raiseOnGrade->store(true);
        if (const double soFar = script.soFar.value_or(script.damage); watch && std::isfinite(soFar))
            watch(soFar);
        if (script.duringGrade)
            script.duringGrade();
        MasterProgress p;
        p.bar = 1;
        p.stage = Stage::gradingDamage;
        p.grading = 0.5;
        p.step = 1;
        p.steps = 2;
        observer->progress(p);
        return script.graded;
    }
    void watchDamage(std::function<void(double)> w) override { watch = std::move(w); }
    bool exempt() const override { return script.exempt; }
    double startLufs() const override { return script.start; }
    double ceilingLufs() const override { return script.ceiling; }
    double lufs() const override { return script.lufs; }
    double damage() const override { return script.damage; }
    void note(std::string line) override
    {
        notes.push_back(line);
        journal.add(name + " note " + line);
    }
    void handOver() override
    {
        journal.add(name + " handOver");
        if (!script.throwOnHandOver.empty())
            throw std::runtime_error(script.throwOnHandOver);
        MasterResult result;
        result.integratedLufs = script.lufs;
        observer->mastered(std::move(result));
        observer->settled({});
    }
    void tellDamage() override
    {
        journal.add(name + " tellDamage");
        observer->damaged({});
    }
    void endStop(int kept, std::vector<std::string> lines) override
    {
        journal.add(name + " endStop " + std::to_string(kept));
        StopResult result;
        result.kept = kept;
        std::vector<LogLine> log;
        for (const std::string& line : notes)
            log.push_back(LogLine{0, line});
        for (std::string& line : lines)
            log.push_back(LogLine{0, std::move(line)});
        if (kept >= 1)
        {
            MasterResult master;
            master.integratedLufs = script.lufs;
            master.log = std::move(log);
            result.master = std::move(master);
            result.damage = DamageResult{};
        }
        else
        {
            result.log = std::move(log);
        }
        observer->stopped(std::move(result));
    }

    const std::string name;
    const Script script;
    std::vector<std::string> notes;

private:
    const std::shared_ptr<MasterObserver> observer;
    Journal& journal;
    std::function<void(double)> watch;
};

} // namespace orvello::vantrel::testing
