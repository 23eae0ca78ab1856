#pragma once

#include "core/session/records/master/ProbeMemo.h"
#include "jobs/AheadTry.h"
#include "jobs/MasterRecords.h"
#include "jobs/MeasuredSource.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace orvello::vantrel {

/**
    The worker threads on which every master is made. Callers hand it masters (MasterOrder),
    knee fits (FitOrder) and source measurements; each source is measured once for all of its
    masters, a master with a damage maximum runs as a damage stop, and damage grading waits as
    background work behind every queued job.

    Results never pass through the pool: each job reports to its order's observer on the worker
    that runs it. The pool itself tells an observer only that its queued work was cancelled, or
    that its work threw. Destroying the pool stops all of its work at once.

    Built, driven and destroyed on one owner thread.
*/
class MasterPool
{
public:
    /** What one master job is made of. */
    struct JobInputs {
        std::shared_ptr<const SourceAudio> source;
        MasterOrder order;
        std::shared_ptr<MasterObserver> observer;
        std::shared_ptr<const std::atomic<bool>> flag;
        std::shared_ptr<MeasuredSource> measured;
        /** The rule-4 loudness ceiling, LUFS; NaN for the order's own. */
        double ceiling = kUnknown;
        /** Where the job's log clock reads 0. */
        std::chrono::steady_clock::time_point start;
        /** The saturation probes shared by the tries of one damage stop; none when null. */
        std::shared_ptr<korvane::session::ProbeMemo> probes;
        /** Asked as the take's grading begins: true where that grading may keep its first
            renderings, their memory being counted (AheadTry::keptBytesOf); none: never. */
        std::function<bool()> keepRenderings;
    };

    /** A master made whole: master() on a worker, then maybe grade() as background work. */
    class PlainJob
    {
    public:
        virtual ~PlainJob() = default;
        /** True when the master was delivered and settled; a failure was told otherwise. */
        virtual bool master() = 0;
        /** Grades the delivered master's damage. */
        virtual void grade() = 0;
    };

    /** How the pool makes its jobs: plain masters, and the takes of damage stops and knee fits. */
    struct Jobs {
        std::function<std::unique_ptr<PlainJob>(JobInputs)> plain;
        std::function<std::unique_ptr<DamageTake>(JobInputs)> take;
        /** The most tries made ahead one damage stop holds at once (AheadTry::fits). */
        int mostHeldAhead = AheadTry::kMostHeld;
    };

    /** Starts `workers` threads (0 or below: one fewer than the processors this process may
        use, at least one) that make every master with a MasterJob. */
    explicit MasterPool(int workers);

    /** Starts `workers` threads (see workerCount) that make their jobs with `jobs`. */
    MasterPool(int workers, Jobs jobs);

    /** Cancels all work, joins the workers, and tells the observer of each master and fit still
        queued that it was cancelled. */
    ~MasterPool();

    MasterPool(const MasterPool&) = delete;
    MasterPool& operator=(const MasterPool&) = delete;

    /** The worker count for an asked count and the processors the process may use
        (UsableProcessors): the asked count when above 0, else one fewer than the processors, at
        least one. */
    static std::size_t workerCount(int asked, unsigned processors);

    /** From now on the sources' measurements leave out the waveform index, which no master
        reads: for an owner that never shows or keeps a measurement (the command line), so that
        its masters do not keep the index's pages resident. */
    void leaveOutWaveforms();

    /** Asked on a worker before a damage stop of `source` makes a try ahead, once the pool's own
        checks pass (the stop's master has the pool alone, the free memory holds the try): true
        when the owner's count of the memory its run may take holds the source's masters with
        the tries ahead their stop may hold, which the owner then counts until they end. */
    using AheadRoom = std::function<bool(const SourceAudio& source)>;

    /** From now on a damage stop makes tries ahead only where `room` answers true: for an owner
        that accepts its work by the memory it may take (the command line), so that no try ahead
        takes memory that owner did not count. Empty: the pool's own checks alone. */
    void askRoomAhead(AheadRoom room);

    /** Asked on a worker, at most once per damage stop, as the grading of a gentler try the
        search waits for begins on a source of AheadTry::keeps: true when the owner's count of the
        memory its run may take holds `bytes` more (AheadTry::keptBytesOf) beside everything it
        counts, which the owner then counts until the source's masters end. That grading and the
        stop's later ones then keep their first renderings instead of rendering them twice. */
    using KeepRoom = std::function<bool(const SourceAudio& source, double bytes)>;

    /** From now on a grading keeps its renderings only where `room` answers true (see KeepRoom).
        Never asked: no grading keeps them, as no owner counts their memory. */
    void askRoomToKeep(KeepRoom room);

    /** From now on `told` hears, on a worker, each damage stop of `source` that begins its
        search: the stop then holds its graded first master beside each try it makes, memory an
        owner that counts its run's memory counts from then on. Empty: nobody is told. */
    using SearchTold = std::function<void(const SourceAudio& source)>;
    void tellSearches(SearchTold told);

    /** Makes sure the source's measurement exists and answers it (nothing for no source). A
        source met for the first time is measured on a worker, unless `known` is given: a
        finished analysis of the same audio, which the source's masters then adopt as it is. */
    std::shared_ptr<MeasuredSource> prepare(std::shared_ptr<const SourceAudio> source,
                                            MeasuredSource::Analysis known = nullptr);

    /** Forgets the source's measurement and measures the source afresh on a worker, for the
        masters queued from now on (those queued before keep theirs): for a measurement that was
        handed in as `known` and turned out not to be the source's. Answers the new one. */
    std::shared_ptr<MeasuredSource> prepareAgain(std::shared_ptr<const SourceAudio> source);

    /** Queues one master of the source; answers its id. */
    std::uint64_t enqueue(std::shared_ptr<const SourceAudio> source, MasterOrder order,
                          std::shared_ptr<MasterObserver> observer);

    /** Queues one master with the default order for the target key. */
    std::uint64_t enqueue(std::shared_ptr<const SourceAudio> source, std::string target,
                          std::shared_ptr<MasterObserver> observer);

    /** Queues one knee fit of the source; answers its id. */
    std::uint64_t fit(std::shared_ptr<const SourceAudio> source, FitOrder order,
                      std::shared_ptr<MasterObserver> observer);

    /** Drops the id's queued master, fit or grading, and raises the cancel flag of its running
        work. The observer of a dropped master or fit is told "cancelled" on this thread. */
    void cancel(std::uint64_t id);

    /** Moves the id's background grading to the front of the background queue. */
    void prefer(std::uint64_t id);

    /** The number of worker threads. */
    std::size_t workers() const;

    /** Lends the pool's workers to a thread off the pool (the command line's mix check), as the
        pool lends them to its own work: each task handed to the loan goes ahead of the queued
        jobs, under an id and a cancel flag of the loan's own, and may start late or never. The
        loan must not be used once the pool is destroyed. */
    std::function<void(std::function<void()>)> lend();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace orvello::vantrel
