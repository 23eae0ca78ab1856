#pragma once

#include "jobs/MasterRecords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel {

/** What one job on a board came to; filled only through the board. */
struct MasterOutcome {
    /** The master as delivered, replaced by a damage stop's kept master. */
    std::optional<MasterResult> result;
    std::optional<DamageResult> damage;
    /** The try a damage stop kept (0: the first master). */
    std::int32_t keptTry = 0;
    /** The audio of the gentler try a damage stop keeps for now, told before the stop ends; the
        run writes it ahead (its samples then go), and what is left of it joins the kept master
        when the stop ends. `keptAudioCount` counts the tries told. */
    std::optional<MasterResult> keptAudio;
    std::uint32_t keptAudioCount = 0;
    std::optional<FitResult> fit;
    std::string failure;
    FailReason reason = FailReason::told;
    /** Board times, seconds. */
    double masteredAt = 0;
    double settledAt = 0;
    double damagedAt = 0;
};

/**
    Where the reports of many master jobs land: one outcome, one progress value and one done
    mark per job. It decides from the calls it has seen when a job has finished, lets the run's
    thread wait for all of them, and tells its listener of every report as it comes.

    One mutex guards everything; the listener is called with it held, so a listener needs no
    lock of its own and must not call back into the board.
*/
class MasterBoard
{
public:
    /** Hears the jobs of a board, always under the board's mutex. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A progress report of a job. */
        virtual void moved(std::size_t job, const MasterProgress& progress) = 0;
        /** An event of a job in words. */
        virtual void said(std::size_t job, const std::string& text) = 0;
    };

    /** The pool's observer of one job. */
    class Observer : public MasterObserver
    {
    public:
        Observer(MasterBoard& board, std::size_t index, bool fitting);

        void progress(const MasterProgress& progress) override;
        void mastered(MasterResult result) override;
        void settled(SettledResult result) override;
        void damaged(DamageResult result) override;
        void stopped(StopResult result) override;
        void fitted(FitResult result) override;
        void failed(std::string text, FailReason reason) override;
        bool takesKeptAudio() const override;
        void keptAudio(MasterResult master) override;

    private:
        MasterBoard& board;
        const std::size_t index;
        /** Knee-fit observers end only at fitted or failed. */
        const bool fitting;
        /** Set by mastered when a damage stop will follow the master. */
        std::atomic<bool> awaitsStop{false};
    };

    /** A board of `jobs` jobs. With `gradesDamage` a job's settled call does not finish it: its
        damage grade (or a stop or failure) does. The listener may be null. */
    MasterBoard(std::size_t jobs, bool gradesDamage, Listener* listener);

    MasterBoard(const MasterBoard&) = delete;
    MasterBoard& operator=(const MasterBoard&) = delete;

    /** A new observer of job `index`. */
    std::shared_ptr<MasterObserver> observer(std::size_t index, bool fitting);

    /** Seconds since the board was made. */
    double seconds() const;

    /** Stores the report's bar as the job's progress and passes the report on; wakes nobody. */
    void moved(std::size_t index, const MasterProgress& progress);

    /** Changes the job's outcome, tells the listener `text`, and finishes the job when
        `finishes` (once only); then wakes the waiters. */
    void record(std::size_t index, const std::function<void(MasterOutcome&)>& change, bool finishes,
                const std::string& text);

    /** Blocks until no job is running. */
    void waitForAll();
    /** Waits at most `limit`; true when no job is running. */
    bool waitForAll(std::chrono::milliseconds limit);

    /** Waits at most `limit` until at most `most` jobs are running (a job not yet queued counts as
        running); true when none is. */
    bool waitForRunning(std::size_t most, std::chrono::milliseconds limit);

    /** The number of jobs not finished (a job not yet queued counts). */
    std::size_t runningCount() const;

    /** Whether job `index` has finished: its observers will not change its outcome again. */
    bool finished(std::size_t index) const;

    /** The mean of the jobs' progress values; 1 without jobs. */
    double overall() const;

    /** Where one job stands: its bar, how far the shared measurement of its source had come
        as the job last told it (1 once the job is past it or has ended), whether its master was
        handed over, and the last landing pass its first master's render told before that (-1
        when it told none of its render). */
    struct Standing {
        double bar = 0;
        double measured = 0;
        bool mastered = false;
        std::int32_t pass = -1;
        /** Where the first master's bar stands at its hand-over, as its meter told it. */
        double handOver = 1;
        /** The drive the first master's render settled on, once told before its hand-over. */
        std::optional<double> driveDb;
        /** Where the first master's own work ends on its bar, as its meter told it. */
        double firstEnd = 1;
        /** A damage stop's gentler master has told its progress: the stop searches. */
        bool searching = false;
    };
    /** Every job's standing, in job order. */
    std::vector<Standing> standings() const;

    /** Calls `look` with the job's outcome under the board's mutex, for a read while the pool
        may still report. */
    void inspect(std::size_t index, const std::function<void(const MasterOutcome&)>& look) const;

    /** Calls `change` with the job's outcome under the board's mutex, telling nobody: for what
        the run's thread takes from an outcome while the pool may still report. */
    void update(std::size_t index, const std::function<void(MasterOutcome&)>& change);

    /** The jobs' outcomes: read them only once every job's observers have gone quiet. */
    std::vector<MasterOutcome>& outcomes() { return records; }

private:
    void mastered(std::size_t index, MasterResult result);

    std::vector<MasterOutcome> records;
    std::vector<double> progressValues;
    std::vector<double> measuredValues;
    std::vector<std::int32_t> passValues;
    std::vector<double> handOverValues;
    std::vector<std::optional<double>> driveValues;
    std::vector<double> firstEndValues;
    std::vector<bool> searchingValues;
    std::vector<bool> done;
    std::size_t running;
    const bool gradesDamage;
    Listener* const listener;
    const std::chrono::steady_clock::time_point start;
    mutable std::mutex mutex;
    std::condition_variable changed;
};

namespace shell {

/** Writes a board's reports as time-stamped lines to a C stream: an unchanged stage of a job
    at most every 3 s, a new stage and every event at once. */
class ConsolePrinter : public MasterBoard::Listener
{
public:
    /** One label per job, in job order. */
    ConsolePrinter(std::vector<std::string> names, FILE* file);

    void moved(std::size_t job, const MasterProgress& progress) override;
    void said(std::size_t job, const std::string& text) override;

    /** Seconds since the printer was made. */
    double seconds() const;

private:
    const std::string& label(std::size_t job) const;

    std::vector<std::string> names;
    FILE* file;
    std::vector<std::string> lastStage;
    std::vector<std::chrono::steady_clock::time_point> lastShown;
    const std::chrono::steady_clock::time_point start;
};

/** A printer and a board that prints through it, for as many jobs as there are labels. */
class ConsoleBoard
{
public:
    ConsoleBoard(std::vector<std::string> names, FILE* file, bool gradesDamage);

    ConsolePrinter printer;
    MasterBoard board;
};

} // namespace shell

} // namespace orvello::vantrel
