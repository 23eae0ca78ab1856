#pragma once

#include "cli/master/MasterBoard.h"
#include "cli/master/MasterRecords.h"
#include "cli/master/TargetNames.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <vector>

namespace orvello::cli::master {

/** True when the target's loudness is set by its rule (the modes, and targets flagged auto): an
    asked loudness number is not passed on to it. */
bool autoLoudness(const TargetNames& names, const std::string& key);

/**
    Carries out one master request: every asked target of every source file is mastered at once
    on the master pool, followed on a board, knee-fitted when the ask is precise, and written
    under a free name. Prints nothing: progress goes to the board's listener, and everything a
    report needs comes back as one MasterMade per job.
*/
class MasterRun
{
public:
    /** One master: a file of the ask and a target key. */
    struct Job {
        std::size_t source = 0; ///< index into the ask's sources
        std::string key;
    };

    /** What the run queues its work on: the master pool, or a stand-in in tests. Destroying it
        stops all of its work, and no observer is called after that. */
    class Engine
    {
    public:
        virtual ~Engine() = default;
        virtual std::uint64_t enqueue(std::shared_ptr<const vantrel::SourceAudio> source, vantrel::MasterOrder order,
                                      std::shared_ptr<vantrel::MasterObserver> observer) = 0;
        virtual std::uint64_t fit(std::shared_ptr<const vantrel::SourceAudio> source, vantrel::FitOrder order,
                                  std::shared_ptr<vantrel::MasterObserver> observer) = 0;
        virtual void cancel(std::uint64_t id) = 0;
        /** From now on a damage stop makes tries ahead only where `room` answers true
            (vantrel::MasterPool::askRoomAhead); an engine that makes none ignores it. */
        virtual void askRoomAhead(std::function<bool(const vantrel::SourceAudio&)> room) { (void)room; }
        /** From now on a grading keeps its renderings only where `room` answers true for their
            bytes (vantrel::MasterPool::askRoomToKeep); an engine that keeps none ignores it. */
        virtual void askRoomToKeep(std::function<bool(const vantrel::SourceAudio&, double)> room) { (void)room; }
        /** From now on `told` hears each damage stop that begins its search
            (vantrel::MasterPool::tellSearches); an engine that tells none ignores it. */
        virtual void tellSearches(std::function<void(const vantrel::SourceAudio&)> told) { (void)told; }
    };
    /** Makes the engine of one run for the asked worker count. */
    using Engines = std::function<std::unique_ptr<Engine>(int workers)>;

    /** Builds the jobs, source-major, and their progress labels; the run masters on a master
        pool, or on what `engines` makes when given. */
    explicit MasterRun(MasterAsk ask, Engines engines = {});

    /** Masters, fits and writes; blocks until every job has ended or `stop`, asked with the
        board being waited on about every 100 ms, answers true. The listener may be null. */
    std::vector<MasterMade> run(vantrel::MasterBoard::Listener* listener,
                                const std::function<bool(const vantrel::MasterBoard&)>& stop);

    /** The run's progress 0..1 from the board that `stop` was given: the reading of the sources,
        their shared measurements and the masters, each by the share of the run's time it takes;
        with a knee fit the masters fill the first quarter and the fits the rest, less the part
        of the masters the fit turns out not to take. */
    double overall(const vantrel::MasterBoard& board) const;

    /** Tells the run, before it runs, the loudness (LUFS) and true peak (dBTP) that source
        `source` is known to measure (a reference run's reference among its sources). Where that
        stands at the asked loudness under the asked ceiling, the source's own masters are
        delivered as they are once it is measured, and the run's progress weighs them so. */
    void foresee(std::size_t source, double lufs, double truePeak);

    /** Writes one master under a free name beside its source or in the asked folder; a write that
        `cancelled` stops leaves nothing and answers "cancelled". */
    bool writeFile(vantrel::MasterResult& result, const std::string& source, bool precise, std::string& file,
                   std::string& format, std::string& problem, const std::function<bool()>& cancelled) const;

    MasterAsk ask;
    std::vector<Job> jobs;
    /** One progress label per job. */
    std::vector<std::string> labels;
    /** 0 while the masters are made, 1 while the knee fits run. */
    int phase = 0;
    /** Whether the asker can set how many masters are made at once (the command line's
        --workers): a memory refusal names it only then. An MCP call cannot. */
    bool workersOption = true;

private:
    class Flight;

    Engines engines;
    /** Of every source, the share decoded so far. Written and read on the run's thread only. */
    std::vector<double> reads;
    /** The time each job's master takes, in units of one source measurement. */
    std::vector<double> jobCosts;
    /** The same, were the master to land in one render. */
    std::vector<double> oneRenderCosts;
    /** Per job: its master is foreseen to be its source as it is (see foresee). */
    std::vector<bool> asIs;
    /** The run's bar through its masters, from the masters' share of their part done: from
        (`from`, `bar`), where the run last learnt which masters the fit takes (`end`, 1 without a
        fit) or how many damage stops search, on to `end` when every master is done. `end` is
        negative before the first reading; `shown` is the bar last given. Kept by overall, on the
        run's thread. */
    struct Glide {
        double from = 0;
        double bar = 0;
        double end = -1;
        std::size_t searching = 0;
        double shown = 0;
        double at(double mean) const;
    };
    mutable Glide glide;
};

} // namespace orvello::cli::master
