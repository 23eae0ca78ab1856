#include "cli/master/MasterRun.h"

#include "cli/Echoed.h"
#include "cli/OneLine.h"

#include "cli/MemoryAccount.h"
#include "cli/MemoryBudget.h"
#include "cli/master/MasterFiles.h"
#include "jobs/KneeRounds.h"
#include "jobs/LateRelease.h"
#include "jobs/MasterDelivery.h"
#include "jobs/MasterPool.h"
#include "measure/UsableProcessors.h"
#include "measure/sources/SourceReader.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetKeys.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <unistd.h>

namespace orvello::cli::master {

namespace {

using vantrel::MasterBoard;

/** How often a wait looks at a stop: a stopped call ends within about this. */
constexpr std::chrono::milliseconds kWaitSlice{100};
/** How often a source's decoding looks at a stop and tells the run's progress. */
constexpr std::chrono::milliseconds kReadLook{50};
/** The threads a run starts besides the pool's workers: the one that lets large blocks go. */
constexpr std::size_t kLaterThreads = 1;

bool modeKey(const std::string& key)
{
    return key == "curve4Nuke"
        || std::find(vantrel::kRule4Modes.begin(), vantrel::kRule4Modes.end(), key) != vantrel::kRule4Modes.end();
}

juce::File resolved(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

std::string displayName(const TargetNames& names, const std::string& key)
{
    const auto choice = names.choice(key);
    return choice ? choice->name : key;
}

/** Whether a finished master of `key` is knee-fitted: a mode or a target with numbers, with its
    rule-4 record (not a fixed drive) and a damage score. */
bool fitsKnee(const std::string& key, const vantrel::MasterOutcome& outcome)
{
    return (modeKey(key) || vantrel::hasTargetNumbers(key)) && outcome.result && outcome.result->rule4
        && !outcome.result->rule4->fixedDrive && outcome.damage && outcome.damage->score;
}

/** Waits on the board in slices until every job has ended; true when `stop` ended the wait,
    after every id of the phase was cancelled in order. `between` runs after every slice, told
    whether every job has ended. */
bool waitOrStop(MasterBoard& board, MasterRun::Engine& pool, const std::vector<std::uint64_t>& ids,
                const std::function<bool(const MasterBoard&)>& stop, const std::function<void(bool)>& between = {})
{
    for (;;) {
        const bool all = board.waitForAll(kWaitSlice);
        if (!all && stop && stop(board)) {
            for (const auto id : ids)
                pool.cancel(id);
            return true;
        }
        if (between)
            between(all);
        if (all)
            return false;
    }
}

/** The master pool as a run's engine. */
class PoolEngine : public MasterRun::Engine
{
public:
    // The command line shows and keeps no measurement: the masters' shared one goes without
    // its waveform index.
    explicit PoolEngine(int workers) : pool(workers) { pool.leaveOutWaveforms(); }

    std::uint64_t enqueue(std::shared_ptr<const vantrel::SourceAudio> source, vantrel::MasterOrder order,
                          std::shared_ptr<vantrel::MasterObserver> observer) override
    {
        return pool.enqueue(std::move(source), std::move(order), std::move(observer));
    }
    std::uint64_t fit(std::shared_ptr<const vantrel::SourceAudio> source, vantrel::FitOrder order,
                      std::shared_ptr<vantrel::MasterObserver> observer) override
    {
        return pool.fit(std::move(source), std::move(order), std::move(observer));
    }
    void cancel(std::uint64_t id) override { pool.cancel(id); }
    void askRoomAhead(std::function<bool(const vantrel::SourceAudio&)> room) override { pool.askRoomAhead(std::move(room)); }
    void askRoomToKeep(std::function<bool(const vantrel::SourceAudio&, double)> room) override
    {
        pool.askRoomToKeep(std::move(room));
    }
    void tellSearches(std::function<void(const vantrel::SourceAudio&)> told) override
    {
        pool.tellSearches(std::move(told));
    }

private:
    vantrel::MasterPool pool;
};

/** What a master's file is written ahead from: its target, rate and bits, and its samples, moved
    out of `result`. */
vantrel::MasterResult samplesOutOf(vantrel::MasterResult& result)
{
    vantrel::MasterResult ahead;
    ahead.targetName = result.targetName;
    ahead.sampleRate = result.sampleRate;
    ahead.bitDepth = result.bitDepth;
    vantrel::moveSamples(result, ahead);
    vantrel::dropSamples(result);
    return ahead;
}

void releaseAudio(vantrel::MasterResult& result)
{
    vantrel::dropSamples(result);
}

// The share of a run's time that each part takes, in units of one source's shared measurement,
// as timed on 3-minute programmes mastered on two cores under load: a source is decoded in a
// twentieth of its measurement; a master for a target that lands in one render (a standard, a
// service) renders in a fifth of it and grades its damage in about as long as the measurement;
// a master that lands in passes takes nearly twice the measurement to render and as long again
// to grade. Every target of the engine is graded, for its damage stop.
constexpr double kReadCost = 0.05;
constexpr double kOneRenderCost = 0.2;
constexpr double kOneRenderGrading = 1.0;
constexpr double kPassesCost = 1.9;
constexpr double kPassesGrading = 1.9;
/** A master delivered as its source is (no render, no grading): its hand-over, its late readings
    and its file take about a tenth of the measurement. */
constexpr double kAsIsCost = 0.1;
/** How far from its target a source may measure and still be delivered as it is, LU. */
constexpr double kAsIsWithinLu = 0.1;

/** oneRender: the cost of a master that turned out to land in one render, whatever its target. */
double jobCost(const std::string& key, bool damage, bool oneRender = false)
{
    const bool stopped = modeKey(key) || vantrel::hasTargetNumbers(key);
    const bool graded = damage || stopped;
    return vantrel::landsInOneRender(key) || oneRender ? kOneRenderCost + (graded ? kOneRenderGrading : 0.0)
                                      : kPassesCost + (graded ? kPassesGrading : 0.0);
}

/** Of jobCost, the part its damage grading takes. */
double gradingCost(const std::string& key, bool damage, bool oneRender = false)
{
    const bool graded = damage || modeKey(key) || vantrel::hasTargetNumbers(key);
    return graded ? (vantrel::landsInOneRender(key) || oneRender ? kOneRenderGrading : kPassesGrading) : 0.0;
}

/** Where a job's first master ends its own work on its bar, past its hand-over: 1 when the
    meter told no end or one at or before the hand-over. */
double firstEndOf(double handOver, double firstEnd)
{
    return firstEnd > handOver && firstEnd < 1.0 ? firstEnd : 1.0;
}

/** Of a damage stop's gentler masters, the part of the run they take once the stop searches: as
    much as their share of the job's bar (past the first master's end) gives them of its grading.
    Nothing while the stop has not searched, as most stops keep their first master. */
double triesCost(double grading, double handOver, double firstEnd, bool searching)
{
    const double end = firstEndOf(handOver, firstEnd);
    if (!searching || grading <= 0 || !(handOver > 0) || handOver >= 1.0 || end >= 1.0)
        return 0.0;
    return grading * (1.0 - end) / (1.0 - handOver);
}

/** How much of a job's cost (and its gentler masters' `tries`) its bar has done. Its meter hands
    the master over at `handOver` of its bar and fills the rest with the grading up to
    `firstEnd`, and past that with a damage stop's gentler tries, shares that follow the master's
    own time; the run weighs the parts by their costs instead, since a grading takes as long as a
    source measurement whatever the render took before it. A stop that keeps its first master ends
    at the first master's end, so the grading takes its whole part up to there. */
double doneOf(double cost, double grading, double bar, double handOver, double firstEnd = 1.0, double tries = 0.0)
{
    const double b = std::clamp(bar, 0.0, 1.0);
    if (grading <= 0 || !(handOver > 0) || handOver >= 1.0)
        return cost * b;
    const double end = firstEndOf(handOver, firstEnd);
    const double gentler = end < 1.0 ? tries * std::max(0.0, (b - end) / (1.0 - end)) : 0.0;
    return (cost - grading) * std::min(1.0, b / handOver)
        + grading * std::clamp((b - handOver) / (end - handOver), 0.0, 1.0) + gentler;
}

/** Of a precise run, the share of the bar its knee fits fill when every master is fitted. */
constexpr double kFitsShare = 0.75;

/** Whether the knee fit may still make masters for job `key`, as far as its outcome tells so far:
    not for a target the fit never takes, a master that failed or was given its drive, or one
    whose drive leaves the fit nothing to try below it (the fit's plan depends on the drive alone,
    so the master's damage, graded later, does not change it). */
bool fitMayMaster(const std::string& key, const vantrel::MasterOutcome& outcome, bool finished,
                  std::optional<double> toldDrive = std::nullopt)
{
    if (!modeKey(key) && !vantrel::hasTargetNumbers(key))
        return false;
    if (!outcome.result && (finished || !toldDrive))
        return !finished;
    if (!outcome.result) {
        // The drive the render settled on, told long before the hand-over, is all the fit's plan
        // reads: a drive with nothing to try below it leaves the fit nothing to make.
        vantrel::FitOrder order;
        order.take.driveDb = *toldDrive;
        return !vantrel::KneeRounds::firstDrives(order).empty();
    }
    if (!outcome.result->rule4 || outcome.result->rule4->fixedDrive)
        return false;
    if (finished && !(outcome.damage && outcome.damage->score))
        return false;
    vantrel::FitOrder order;
    order.take = *outcome.result->rule4;
    order.lufs = outcome.result->integratedLufs;
    order.odg = outcome.damage && outcome.damage->score ? outcome.damage->score->odg : 0.0;
    return !vantrel::KneeRounds::firstDrives(order).empty();
}

} // namespace

bool autoLoudness(const TargetNames& names, const std::string& key)
{
    if (modeKey(key))
        return true;
    const auto choice = names.choice(key);
    return choice && choice->autoLoudness;
}

MasterRun::MasterRun(MasterAsk asked, Engines made) : ask(std::move(asked)), engines(std::move(made))
{
    if (ask.precise)
        ask.damage = true;
    const TargetNames names(TargetNames::offered());
    const bool several = ask.sources.size() > 1;
    reads.assign(ask.sources.size(), 0.0);
    for (std::size_t i = 0; i < ask.sources.size(); ++i) {
        const std::string file = several ? resolved(ask.sources[i]).getFileName().toStdString() : std::string();
        for (const auto& key : ask.targets) {
            jobs.push_back({i, key});
            jobCosts.push_back(jobCost(key, ask.damage));
            oneRenderCosts.push_back(jobCost(key, ask.damage, true));
            asIs.push_back(false);
            const std::string name = displayName(names, key);
            labels.push_back(several ? oneLine(echoed(file)) + " " + name : name);
        }
    }
}

/** One master request in flight: the run's sources, boards and the record of every job, from the
    reading of the sources to the collection of the made masters. */
class MasterRun::Flight
{
public:
    Flight(MasterRun& run, MasterBoard::Listener* listener, const std::function<bool(const MasterBoard&)>& stop)
        : run(run), listener(listener), stop(stop), names(TargetNames::offered()),
          masters(run.jobs.size(), run.ask.damage, listener), sources(run.ask.sources.size()),
          records(run.jobs.size()),
          atOnce(vantrel::MasterPool::workerCount(run.ask.workers, UsableProcessors::count())),
          budget(MemoryBudget::available(atOnce + kLaterThreads, MemoryBudget::kMappedPerCounted)),
          account(std::make_shared<MemoryAccount>(budget))
    {
        for (std::size_t i = 0; i < run.jobs.size(); ++i)
            sources[run.jobs[i].source].jobs.push_back(i);
        for (std::size_t i = 0; i < run.jobs.size(); ++i) {
            const auto choice = vantrel::TargetCatalog::instance().choice(run.jobs[i].key);
            records[i].nameKey = masterNameKey(run.ask, sourcePath(i), choice ? choice->name : std::string(), false);
        }
    }

    /** Queues every job's master, source after source as the pool has room for them, and waits
        for them, writing finished masters meanwhile. */
    void master(Engine& pool);
    /** Queues the knee fit of every fitted master and waits for them. */
    void fit(Engine& pool);
    /** One MasterMade per job, every kept master written (or, after a stop, none left). */
    std::vector<MasterMade> collect();
    /** Leaves the decoded sources of a stopped run to be let go off this thread. */
    void letGoLater();

    bool stopped = false;
    /** The first write the disk refused (no room, a read-only or failing disk): the run stops
        there, as every later write would fail alike; empty while none did. */
    std::string diskFailure;

private:
    /** What the run holds for one job besides its outcome on the boards. */
    struct JobRecord {
        /** The job's order, kept for its knee fit. */
        vantrel::MasterOrder order;
        /** The name key its master is foretold to take. */
        std::string nameKey;
        // While other jobs still run, each master's file is written as soon as its job has
        // finished and every earlier job whose master could take the same name has been written
        // (so that clashing names are numbered in job order, as one write after another at the
        // end would), and its audio is dropped then. A stop is looked at between these writes and
        // takes their files back at the end; what is left once every master is made is written at
        // the end, each write reached by a stop.
        bool tried = false;
        /** Written, or finished without a file to write. */
        bool settled = false;
        /** Finished with a master named otherwise than its key foretold: written at the end. */
        bool atEnd = false;
        std::string file, format, problem;
        // A master handed over while its job still runs (its damage grading, its late
        // measurements) is written ahead into a temporary in its folder and its audio dropped, so
        // that a run of many masters does not hold each one's audio until its job is final; the
        // temporary takes its name when the job is final, in the order above. A master replaced by
        // a damage stop's kept try, or one whose staging failed, is written whole as before.
        StagedMaster staged;
        bool stageTried = false;
        // A damage stop's gentler try, told while the stop still makes louder tries, is written
        // ahead the same way, each try kept in place of the one before; the stop's end names it.
        StagedMaster stagedTry;
        /** The count of the kept try whose audio was last taken to be written ahead. */
        std::uint32_t tryStagedOf = 0;
    };

    /** One source file of the ask: its jobs, its decoded audio while they need it, and why it
        was not read. */
    struct SourceRecord {
        std::vector<std::size_t> jobs;
        std::shared_ptr<const vantrel::SourceAudio> audio;
        std::string error;
        /** Its jobs were queued (or failed) and their source is no longer held for them. */
        bool queued = false, released = false;
    };

    /** Reads the next source and queues its jobs, or fails them at once; false when the memory
        its masters take must wait for running masters to end. */
    bool queueSource(Engine& pool, std::vector<std::uint64_t>& ids);
    /** Fails every job of source s with `why`. */
    void failSource(std::size_t s, const std::string& reason);
    /** How many of source s's masters that land in passes, and how many that land in one
        render, the pool makes at once: the former first. */
    std::pair<std::size_t, std::size_t> atOnceOf(std::size_t s) const;
    /** Lets go of each source whose jobs have all finished and none of which a knee fit needs. */
    void releaseFinished();
    /** Jobs queued and not finished. */
    std::size_t inFlight() const;

    /** The full path of job i's source. */
    std::string sourcePath(std::size_t i) const
    {
        return resolved(run.ask.sources[run.jobs[i].source]).getFullPathName().toStdString();
    }
    bool stopAsked() const { return stop && stop(masters); }
    /** Why job i's master could not be written, found before any work on it; empty when it can. */
    std::string placeProblem(std::size_t i) const
    {
        const auto choice = vantrel::TargetCatalog::instance().choice(run.jobs[i].key);
        return masterPlaceProblem(run.ask, sourcePath(i), choice ? choice->name : run.jobs[i].key, run.ask.precise);
    }
    void stageHandedOver();
    /** Writes ahead the audio of each damage stop's try kept for now. */
    void stageKeptTries();
    /** Writes job i's master: its staged temporary (the first master's, or with `keptTry` the
        kept try's) when the outcome's audio went into one. */
    bool putFile(std::size_t i, vantrel::MasterResult& result, bool keptTry, const std::string& source,
                 std::string& file, std::string& format, std::string& problem,
                 const std::function<bool()>& cancelled);
    void writeFinished();
    /** Keeps a write's failure when it is the disk's and the first. */
    void noteWrite(std::size_t job, const std::string& problem)
    {
        if (!diskFailure.empty() || !vantrel::files::diskRefused(problem))
            return;
        diskFailure = problem;
        diskFailed = job;
    }
    /** The job whose write the disk refused. */
    std::size_t diskFailed = 0;

    MasterRun& run;
    MasterBoard::Listener* const listener;
    const std::function<bool(const MasterBoard&)>& stop;
    const TargetNames names;
    MasterBoard masters;
    std::unique_ptr<MasterBoard> fits;
    std::vector<SourceRecord> sources;
    std::vector<JobRecord> records;
    /** Masters the pool makes at once. */
    const std::size_t atOnce;
    /** The memory this run may take, as the computer had it free when it started. */
    const std::optional<double> budget;
    /** The estimates of the sources whose masters still run, raised for a source whose damage
        stop makes tries ahead; shared with the pool's workers, which ask it for their room. */
    const std::shared_ptr<MemoryAccount> account;
    std::size_t nextSource = 0;
    std::size_t queuedJobs = 0;
    /** The sources queued and not yet let go. */
    std::vector<std::size_t> holding;
};

void MasterRun::Flight::failSource(std::size_t s, const std::string& reason)
{
    auto& source = sources[s];
    // The reason names the source as the user gave it: cut there when very long.
    const std::string why = echoedIn(reason, run.ask.sources[s]);
    source.error = why;
    source.queued = source.released = true;
    run.reads[s] = 1.0;
    for (const auto i : source.jobs)
        masters.observer(i, false)->failed(why, vantrel::FailReason::told);
    queuedJobs += source.jobs.size();
}

std::pair<std::size_t, std::size_t> MasterRun::Flight::atOnceOf(std::size_t s) const
{
    const auto& jobs = sources[s].jobs;
    const auto plain = static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [&](std::size_t i) { return vantrel::landsInOneRender(run.jobs[i].key); }));
    const std::size_t count = std::min(jobs.size(), atOnce);
    const std::size_t landed = std::min(jobs.size() - plain, count);
    return {landed, count - landed};
}

bool MasterRun::Flight::queueSource(Engine& pool, std::vector<std::uint64_t>& ids)
{
    const auto& ask = run.ask;
    const std::size_t s = nextSource;
    const auto& path = ask.sources[s];
    auto& source = sources[s];
    if (source.jobs.empty()) {
        source.queued = source.released = true;
        ++nextSource;
        return true;
    }
    std::string error;
    auto opened = vantrel::shell::SourceReader::open(path, error);
    if (opened.reader.reader == nullptr) {
        failSource(s, error);
        ++nextSource;
        return true;
    }
    // A source too big for this computer's memory is refused before it is decoded: the decoded
    // source, its measurement and the working copies of the masters made of it at once. One that
    // fits beside nothing else waits until the masters before it have ended.
    const double decoded = MemoryBudget::decodedBytes(opened.form);
    const auto [landed, plain] = atOnceOf(s);
    if (auto refused = MemoryBudget::masteringRefusal(path, decoded, landed, plain, budget, run.workersOption);
        !refused.empty()) {
        failSource(s, refused);
        ++nextSource;
        return true;
    }
    const double estimate
        = MemoryBudget::masteringBytes(decoded, static_cast<double>(landed), static_cast<double>(plain));
    if (!account->fits(estimate))
        return false;
    // The decoding tells its share read and looks at a stop as often as the waits do, so that a
    // long source neither holds a stop nor leaves the run's progress standing while it is read.
    auto lastLook = std::chrono::steady_clock::now();
    source.audio = vantrel::shell::SourceReader::decode(opened, path, error, [&](double share) {
        run.reads[s] = share;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook < kReadLook)
            return false;
        lastLook = now;
        return stopped = stopAsked();
    });
    ++nextSource;
    run.reads[s] = 1.0;
    if (stopped)
        return true;
    if (!source.audio) {
        failSource(s, error);
        return true;
    }
    account->hold(source.audio.get(), estimate,
                  MemoryBudget::peakBytes(decoded, static_cast<double>(landed), static_cast<double>(plain)));
    source.queued = true;
    holding.push_back(s);
    for (const auto i : source.jobs) {
        const auto& job = run.jobs[i];
        ++queuedJobs;
        // A master that could not be written is refused before any work on it.
        if (const std::string problem = placeProblem(i); !problem.empty()) {
            masters.observer(i, false)->failed(problem, vantrel::FailReason::told);
            continue;
        }
        auto& order = records[i].order;
        order.target = job.key;
        if (ask.lufs && !autoLoudness(names, job.key))
            order.lufs = ask.lufs;
        order.tp = ask.tp;
        order.gradeDamage = ask.damage;
        order.clippedConsent = ask.force;
        order.warm = modeKey(job.key) && ask.warm;
        ids.push_back(pool.enqueue(source.audio, order, masters.observer(i, false)));
    }
    return true;
}

std::size_t MasterRun::Flight::inFlight() const
{
    // A job not yet queued is running on the board until it is queued.
    return masters.runningCount() - (run.jobs.size() - queuedJobs);
}

void MasterRun::Flight::releaseFinished()
{
    std::erase_if(holding, [&](std::size_t s) { return sources[s].released; });
    for (const auto s : holding) {
        auto& source = sources[s];
        bool ended = true;
        bool fitted = false;
        for (const auto i : source.jobs) {
            ended = ended && masters.finished(i);
            if (ended && run.ask.precise)
                masters.inspect(i, [&](const vantrel::MasterOutcome& outcome) {
                    fitted = fitted || fitsKnee(run.jobs[i].key, outcome);
                });
        }
        if (!ended)
            continue;
        source.released = true;
        account->letGo(source.audio.get());
        if (!fitted)
            source.audio.reset();
    }
}

void MasterRun::Flight::stageHandedOver()
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& record = records[i];
        if (record.stageTried || record.settled || masters.finished(i))
            continue;
        vantrel::MasterResult ahead;
        masters.update(i, [&](vantrel::MasterOutcome& outcome) {
            if (outcome.result && vantrel::hasSamples(*outcome.result))
                ahead = samplesOutOf(*outcome.result);
        });
        if (!vantrel::hasSamples(ahead))
            continue;
        record.stageTried = true;
        std::string problem;
        if (stageMasterFile(run.ask, ahead, sourcePath(i), false, record.staged, [&] { return stopAsked(); },
                            &problem))
            continue;
        noteWrite(i, problem);
        // Not staged: the master goes back to its outcome, unless a kept try took its place.
        masters.update(i, [&](vantrel::MasterOutcome& outcome) {
            if (outcome.result && !vantrel::hasSamples(*outcome.result))
                vantrel::moveSamples(ahead, *outcome.result);
        });
    }
}

void MasterRun::Flight::stageKeptTries()
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& record = records[i];
        if (record.settled || masters.finished(i))
            continue;
        vantrel::MasterResult ahead;
        std::uint32_t count = 0;
        masters.update(i, [&](vantrel::MasterOutcome& outcome) {
            if (!outcome.keptAudio || outcome.keptAudioCount == record.tryStagedOf
                || !vantrel::hasSamples(*outcome.keptAudio))
                return;
            count = outcome.keptAudioCount;
            ahead = samplesOutOf(*outcome.keptAudio);
        });
        if (!vantrel::hasSamples(ahead))
            continue;
        record.tryStagedOf = count;
        std::string problem;
        if (stageMasterFile(run.ask, ahead, sourcePath(i), false, record.stagedTry, [&] { return stopAsked(); },
                            &problem))
            continue;
        noteWrite(i, problem);
        // Not staged: the audio goes back to the outcome, unless a louder kept try took its place.
        masters.update(i, [&](vantrel::MasterOutcome& outcome) {
            if (outcome.keptAudio && outcome.keptAudioCount == count && !vantrel::hasSamples(*outcome.keptAudio))
                vantrel::moveSamples(ahead, *outcome.keptAudio);
        });
    }
}

bool MasterRun::Flight::putFile(std::size_t i, vantrel::MasterResult& result, bool keptTry,
                                const std::string& source, std::string& file, std::string& format,
                                std::string& problem, const std::function<bool()>& cancelled)
{
    auto& staged = keptTry ? records[i].stagedTry : records[i].staged;
    if (staged.file && !vantrel::hasSamples(result))
        return placeMasterFile(run.ask, result, source, false, staged, file, format, problem, cancelled);
    records[i].staged.file.reset();
    records[i].stagedTry.file.reset();
    return run.writeFile(result, source, false, file, format, problem, cancelled);
}

void MasterRun::Flight::writeFinished()
{
    for (std::size_t i = 0; i < records.size() && diskFailure.empty(); ++i) {
        auto& w = records[i];
        if (w.settled || w.atEnd || !masters.finished(i))
            continue;
        // An earlier master named otherwise than foretold could take any name: all wait for it.
        bool waits = false;
        for (std::size_t j = 0; j < i && !waits; ++j)
            waits = !records[j].settled && (records[j].atEnd || records[j].nameKey == w.nameKey);
        if (waits)
            continue;
        // The job's observers are done with its outcome: only this thread reads it now.
        auto& outcome = masters.outcomes()[i];
        const std::string source = sourcePath(i);
        if (outcome.result && outcome.reason != vantrel::FailReason::clippedSource
            && masterNameKey(run.ask, source, outcome.result->targetName, false) != w.nameKey) {
            // Named otherwise than the catalogue names its key: written at the end, in order.
            w.atEnd = true;
            continue;
        }
        w.settled = true;
        if (!outcome.result || outcome.reason == vantrel::FailReason::clippedSource)
            continue;
        w.tried = true;
        putFile(i, *outcome.result, outcome.keptTry >= 1, source, w.file, w.format, w.problem, {});
        noteWrite(i, w.problem);
        w.staged.file.reset();
        w.stagedTry.file.reset();
        releaseAudio(*outcome.result);
    }
}

void MasterRun::Flight::master(Engine& pool)
{
    std::vector<std::uint64_t> ids;
    // A damage stop makes a try ahead only where this run's count of memory holds its source with
    // the tries: none takes memory that a source read after it was accepted by.
    pool.askRoomAhead([account = account](const vantrel::SourceAudio& source) { return account->holdAhead(&source); });
    // A grading keeps its renderings only where this count holds them too, as a raise of its own.
    pool.askRoomToKeep([account = account](const vantrel::SourceAudio& source, double) {
        return account->keeps(&source, vantrel::decodedBytes(source));
    });
    // A stop that searches holds its first master beside its tries: counted from then on, so
    // that the sources read after it start only where they fit beside it.
    pool.tellSearches([account = account](const vantrel::SourceAudio& source) {
        account->searches(&source, vantrel::decodedBytes(source));
    });
    auto lastLook = std::chrono::steady_clock::now();
    for (;;) {
        // The sources are read as the pool has room for their masters, each once and in order,
        // and let go as soon as their masters have ended, so that a run of many files holds only
        // the sources of the masters it is making. A stop is looked at between the reads as
        // between the waits, once a wait's slice has passed since the last look.
        while (nextSource < sources.size() && inFlight() < atOnce) {
            if (std::chrono::steady_clock::now() - lastLook >= kWaitSlice
                && (lastLook = std::chrono::steady_clock::now(), stopAsked())) {
                for (const auto id : ids)
                    pool.cancel(id);
                stopped = true;
                return;
            }
            releaseFinished();
            const bool queued = queueSource(pool, ids);
            if (stopped) {
                for (const auto id : ids)
                    pool.cancel(id);
                return;
            }
            if (!queued)
                break;
        }
        // With sources still to read, the wait ends as soon as one more master has ended.
        const std::size_t unqueued = run.jobs.size() - queuedJobs;
        const std::size_t flying = inFlight();
        const std::size_t most = nextSource < sources.size() && flying > 0 ? unqueued + flying - 1 : 0;
        const bool all = masters.waitForRunning(most, kWaitSlice);
        lastLook = std::chrono::steady_clock::now();
        if (!all && stopAsked()) {
            for (const auto id : ids)
                pool.cancel(id);
            stopped = true;
            return;
        }
        if (all)
            return;
        stageHandedOver();
        stageKeptTries();
        writeFinished();
        if (!diskFailure.empty()) {
            for (const auto id : ids)
                pool.cancel(id);
            return;
        }
        releaseFinished();
    }
}

void MasterRun::Flight::fit(Engine& pool)
{
    fits = std::make_unique<MasterBoard>(run.jobs.size(), true, listener);
    std::vector<std::uint64_t> fitIds;
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
        const auto& job = run.jobs[i];
        const auto& source = sources[job.source];
        bool fitted = false;
        vantrel::FitOrder order;
        masters.inspect(i, [&](const vantrel::MasterOutcome& outcome) {
            fitted = fitsKnee(job.key, outcome) && source.audio;
            if (!fitted)
                return;
            order.order = records[i].order;
            order.take = *outcome.result->rule4;
            order.lufs = outcome.result->integratedLufs;
            order.odg = outcome.damage->score->odg;
        });
        if (!fitted) {
            fits->observer(i, true)->fitted(vantrel::FitResult{vantrel::FitOutcome::none, {}, -1});
            continue;
        }
        fitIds.push_back(pool.fit(source.audio, order, fits->observer(i, true)));
    }
    // A write the disk refused meanwhile ends the fits as a stop does, the masters kept.
    const std::function<bool(const MasterBoard&)> ends = [&](const MasterBoard& board) {
        return !diskFailure.empty() || (stop && stop(board));
    };
    stopped = waitOrStop(*fits, pool, fitIds, ends, [&](bool) { writeFinished(); }) && diskFailure.empty();
}

std::vector<MasterMade> MasterRun::Flight::collect()
{
    const auto& ask = run.ask;
    std::vector<MasterMade> made(run.jobs.size());
    // A stop asked while the files are written reaches each write; what this run already wrote is
    // then removed, so that a stopped run leaves no file, as a stop before the writes does.
    const auto cancelled = [&] { return stopAsked(); };
    for (std::size_t i = 0; i < run.jobs.size(); ++i) {
        const auto& job = run.jobs[i];
        auto& outcome = masters.outcomes()[i];
        auto& record = records[i];
        auto& m = made[i];
        m.source = sourcePath(i);
        m.key = job.key;
        m.name = displayName(names, job.key);
        if (ask.lufs && autoLoudness(names, job.key))
            m.note = kAutoLoudness;
        if (ask.warm && !modeKey(job.key))
            m.note += (m.note.empty() ? "" : "; ") + kNeutralTarget;
        if (outcome.result)
            m.result = std::move(outcome.result);
        if (outcome.damage)
            m.damage = std::move(outcome.damage);

        if (record.tried) {
            m.file = std::move(record.file);
            m.format = std::move(record.format);
            m.problem = std::move(record.problem);
        }
        if (stopped)
            m.problem = "cancelled";
        else if (outcome.reason == vantrel::FailReason::clippedSource) {
            m.clipped = true;
            m.problem = kClippedSource;
        } else if (m.result) {
            if (!record.tried && diskFailure.empty()) {
                putFile(i, *m.result, outcome.keptTry >= 1, m.source, m.file, m.format, m.problem, cancelled);
                noteWrite(i, m.problem);
            }
        } else
            m.problem = outcome.failure.empty() ? std::string("no master was made") : outcome.failure;
        // After a write the disk refused, nothing more is written: a master not written by then,
        // or cut short by the stop, says why.
        if (!stopped && !diskFailure.empty() && m.file.empty() && !m.clipped
            && (m.problem.empty() || m.problem == "cancelled"))
            m.problem = i == diskFailed ? diskFailure : "stopped: " + diskFailure;
        record.staged.file.reset();
        record.stagedTry.file.reset();
        if (m.result)
            releaseAudio(*m.result);

        if (ask.precise && m.result && !stopped && fits && diskFailure.empty()) {
            PreciseMade precise;
            auto& second = fits->outcomes()[i];
            if (second.fit) {
                precise.outcome = second.fit->outcome;
                precise.points = std::move(second.fit->points);
                precise.chosen = second.fit->kept;
                if (precise.outcome == vantrel::FitOutcome::steppedBack && second.result) {
                    precise.result = std::move(second.result);
                    precise.damage = std::move(second.damage);
                    run.writeFile(*precise.result, m.source, true, precise.file, precise.format, precise.problem,
                                  cancelled);
                    noteWrite(i, precise.problem);
                    releaseAudio(*precise.result);
                }
            }
            m.precise = std::move(precise);
        }
        stopped = stopped || m.problem == vantrel::files::kWriteCancelled
            || (m.precise && m.precise->problem == vantrel::files::kWriteCancelled);
    }
    if (stopped)
        for (auto& m : made) {
            for (auto const& written : writtenFiles(m))
                ::unlink(written.c_str());
            m.file.clear();
            if (m.precise)
                m.precise->file.clear();
            m.problem = "cancelled";
            if (m.precise)
                m.precise->problem = "cancelled";
        }
    // A folder only the staging made, left empty (a stop, failed writes), goes too.
    for (auto& record : records)
        for (StagedMaster* staged : {&record.staged, &record.stagedTry}) {
            staged->file.reset();
            if (!staged->madeFolder.empty())
                ::rmdir(staged->madeFolder.c_str());
        }
    return made;
}

void MasterRun::Flight::letGoLater()
{
    // A stopped call answers without waiting for a long source's pages to be given back.
    for (auto& source : sources)
        vantrel::releaseLater(std::move(source.audio));
}

std::vector<MasterMade> MasterRun::run(MasterBoard::Listener* listener,
                                       const std::function<bool(const MasterBoard&)>& stop)
{
    Flight flight(*this, listener, stop);
    {
        phase = 0;
        glide = Glide{};
        const std::unique_ptr<Engine> engine
            = engines ? engines(ask.workers) : std::make_unique<PoolEngine>(ask.workers);
        flight.master(*engine);
        if (ask.precise && !flight.stopped && flight.diskFailure.empty()) {
            phase = 1;
            flight.fit(*engine);
        }
    } // the engine stops here: no observer is called after this
    auto made = flight.collect();
    if (flight.stopped)
        flight.letGoLater();
    return made;
}

double MasterRun::overall(const MasterBoard& board) const
{
    if (phase != 0)
        return 1.0 - kFitsShare + kFitsShare * board.overall();
    const auto standings = board.standings();
    if (standings.size() != jobs.size() || jobs.empty())
        return ask.precise ? (1.0 - kFitsShare) * board.overall() : board.overall();
    // A source's measurement is shared by its masters: it stands as far as the furthest of them
    // was told, and takes one unit of the run's time.
    std::vector<double> measured(reads.size(), 0.0);
    double done = 0, whole = 0;
    std::size_t fitting = 0, searching = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto& standing = standings[i];
        auto& m = measured.at(jobs[i].source);
        m = std::max(m, standing.measured);
        // A master handed over from its first render, with no landing pass (a quiet reference's
        // gain and limiter), takes the time of a target that lands in one render.
        const bool one = standing.mastered && standing.pass == 0;
        const double cost = asIs[i] ? kAsIsCost : one ? oneRenderCosts[i] : jobCosts[i];
        const double grading = asIs[i] ? 0.0 : gradingCost(jobs[i].key, ask.damage, one);
        const double tries = triesCost(grading, standing.handOver, standing.firstEnd, standing.searching);
        done += doneOf(cost, grading, standing.bar, standing.handOver, standing.firstEnd, tries);
        whole += cost + tries;
        searching += standing.searching ? 1 : 0;
        if (ask.precise) {
            const bool finished = board.finished(i);
            board.inspect(i, [&](const vantrel::MasterOutcome& outcome) {
                fitting += !asIs[i] && fitMayMaster(jobs[i].key, outcome, finished, standing.driveDb) ? 1 : 0;
            });
        }
    }
    for (std::size_t s = 0; s < reads.size(); ++s) {
        done += kReadCost * reads[s] + measured[s];
        whole += kReadCost + 1.0;
    }
    const double mean = whole > 0 ? done / whole : 1.0;
    // The fits fill the last three quarters of a run whose every master is fitted; a master the
    // fit will not take leaves its part of them to the masters, so that a run with no fit to make
    // ends its masters at the whole. A damage stop that searches adds its gentler masters' part
    // to the run's. Where the run learns either while its masters run, the bar goes on from where
    // it stands towards the new end of the masters' part, rather than jumping there: it neither
    // leaps at the news nor falls back, and does not stand still after it.
    const double end = ask.precise
        ? 1.0 - kFitsShare * static_cast<double>(fitting) / static_cast<double>(jobs.size())
        : 1.0;
    if (glide.end < 0)
        glide = Glide{0.0, 0.0, end, searching};
    else if (end != glide.end || searching != glide.searching) {
        const double bar = std::max(glide.shown, glide.at(mean));
        glide = Glide{std::clamp(mean, 0.0, 1.0), bar, end, searching};
    }
    glide.shown = glide.at(mean);
    return glide.shown;
}

double MasterRun::Glide::at(double mean) const
{
    if (mean <= from || from >= 1.0)
        return bar;
    return bar + std::max(0.0, end - bar) * (std::min(mean, 1.0) - from) / (1.0 - from);
}

void MasterRun::foresee(std::size_t source, double lufs, double truePeak)
{
    // An own master of a source already at the asked loudness whose peaks the ceiling clears is
    // the source itself: nothing is rendered or graded after the source's measurement.
    const bool standing = ask.lufs && ask.tp && std::isfinite(lufs) && std::isfinite(truePeak)
        && std::abs(lufs - *ask.lufs) <= kAsIsWithinLu && truePeak <= *ask.tp;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].source == source && jobs[i].key == "own")
            asIs[i] = standing;
}

bool MasterRun::writeFile(vantrel::MasterResult& result, const std::string& source, bool precise, std::string& file,
                          std::string& format, std::string& problem, const std::function<bool()>& cancelled) const
{
    return writeMasterFile(ask, result, source, precise, file, format, problem, cancelled);
}

} // namespace orvello::cli::master
