#include "jobs/MasterPool.h"

// The engine configuration (through the catalogue) names the landing's experiment namespace
// relative to the session's, so it is read before the session's experiments are declared.
#include "targets/TargetCatalog.h"

#include "jobs/DamageRounds.h"
#include "jobs/KneeRounds.h"
#include "jobs/MasterJob.h"
#include "jobs/StopProbes.h"
#include "jobs/WorkerLoan.h"
#include "measure/SpokenLanguage.h"
#include "measure/UsableProcessors.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace orvello::vantrel {

namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;
/** True while a damage stop's try is made ahead of the search's need (AheadTry); null for all
    other work. */
using Ahead = std::shared_ptr<const std::atomic<bool>>;

bool madeAhead(const Ahead& ahead)
{
    return ahead && ahead->load();
}

/** Background work runs at a lower scheduling class than jobs, and the worker returns to the
    normal class afterwards. Switching between these two needs no privilege. */
void backgroundClass(bool background)
{
#if defined(__linux__)
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), background ? SCHED_BATCH : SCHED_OTHER, &param);
#elif defined(__APPLE__)
    pthread_set_qos_class_self_np(background ? QOS_CLASS_UTILITY : QOS_CLASS_USER_INITIATED, 0);
#else
    (void)background;
#endif
}

/** A plain master made whole by a MasterJob. */
class WholeMaster final : public MasterPool::PlainJob
{
public:
    explicit WholeMaster(MasterPool::JobInputs in)
        : job(std::move(in.source), std::move(in.order), std::move(in.observer), std::move(in.flag),
              std::move(in.measured), in.ceiling, in.start)
    {
    }
    bool master() override { return job.master(); }
    void grade() override { job.grade(); }

private:
    MasterJob job;
};

MasterPool::Jobs masterJobs()
{
    MasterPool::Jobs jobs;
    jobs.plain = [](MasterPool::JobInputs in) -> std::unique_ptr<MasterPool::PlainJob> {
        return std::make_unique<WholeMaster>(std::move(in));
    };
    jobs.take = [](MasterPool::JobInputs in) -> std::unique_ptr<DamageTake> {
        auto job = std::make_unique<MasterJob>(std::move(in.source), std::move(in.order), std::move(in.observer),
                                               std::move(in.flag), std::move(in.measured), in.ceiling, in.start,
                                               std::move(in.probes));
        job->keepRenderingsWhere(std::move(in.keepRenderings));
        return job;
    };
    return jobs;
}

} // namespace

struct MasterPool::Impl {
    /** One entry of the job queue: a continuation has a task, a knee fit a fit order, a master
        an observer; an entry with none of them is a source measurement. */
    struct Waiting {
        std::uint64_t id = 0;
        std::shared_ptr<const SourceAudio> source;
        MasterOrder order;
        std::shared_ptr<MasterObserver> observer;
        std::shared_ptr<MeasuredSource> measured;
        std::shared_ptr<FitOrder> fitOrder;
        std::function<void()> task;
        Flag flag;
        /** A task lent through a worker's loan: a waiting worker may run it (helpOnce). */
        bool lent = false;
        /** Of a lent task, whether its work is a try made ahead. */
        Ahead ahead;
    };

    struct Deferred {
        std::uint64_t id = 0;
        std::function<void()> task;
        Flag flag;
        /** Whether the task is a try made ahead. */
        Ahead ahead;
    };

    struct SourceSlot {
        /** Only recognises the source; the slot does not keep it alive. */
        std::weak_ptr<const SourceAudio> source;
        std::shared_ptr<MeasuredSource> measured;
    };

    struct Running {
        std::uint64_t id = 0;
        Flag flag;
    };

    explicit Impl(Jobs jobs) : makers(std::move(jobs)) {}

    void work();
    void master(Waiting& entry, const Flag& flag);
    void fit(Waiting& entry, const Flag& flag);
    void measure(Waiting& entry, const Flag& flag);
    std::shared_ptr<MeasuredSource> measurementOf(const std::shared_ptr<const SourceAudio>& source,
                                                  MeasuredSource::Analysis known = nullptr);
    void defer(std::uint64_t id, std::function<void()> task, const Flag& flag, Ahead ahead = nullptr);
    /** Grades a mastered job in the background; a grading that throws is told as a failure. */
    template <typename Graded>
    void deferGrade(std::uint64_t id, std::shared_ptr<Graded> job, std::shared_ptr<MasterObserver> observer,
                    const Flag& flag)
    {
        defer(id,
              [job = std::move(job), observer = std::move(observer)] {
                  try
                  {
                      job->grade();
                  }
                  catch (const std::exception& e)
                  {
                      observer->failed(e.what(), FailReason::told);
                  }
              },
              flag);
    }
    void runBackground(Deferred& entry);
    /** Whether the id's work is all the pool has: no other work runs or waits. A damage stop
        makes tries ahead only then, so that the memory they hold is never taken from other
        masters, whose own work keeps the workers busy meanwhile. */
    bool alone(std::uint64_t id);
    /** Tells the observers of the masters queued for `measured` that it is at `fraction`. */
    void relayMeasuring(const std::shared_ptr<MeasuredSource>& measured, double fraction);
    /** The loan of work `id` under `flag` (`ahead`: a try made ahead): its tasks go ahead of the
        queued jobs, those of a try made ahead behind them. */
    WorkerLoan::Spread loanOf(std::uint64_t id, const Flag& flag, const Ahead& ahead = nullptr);
    /** Runs on this thread the first lent task of the queue, if there is one, as a worker
        would, handing its unit back once `leave` answers true; true when it ran one. Queued
        jobs are never run here: a worker waiting inside its work only does units. */
    bool helpOnce(const std::function<bool()>& leave);
    /** Runs on this thread the first lent task of work other than tries made ahead, when one
        waits with no idle worker to take it; true when it ran one. */
    bool helpOther();
    /** Under the lock: takes out of the queue, and registers as running, the first lent task of
        work other than tries made ahead when one waits with no idle worker to take it. */
    std::optional<Waiting> takeOther();
    /** Runs the task this thread took when it gave up a unit of a try made ahead (yields), if
        it took one: once the task it left has ended. */
    void runClaimed();
    /** Runs a lent task taken out of the queue (and registered as running) on this thread, as
        a worker would, handing its unit back once `leave` answers true. */
    void runLent(Waiting& entry, const std::function<bool()>& leave);
    /** Queues a continuation of the id's work, at the back of the job queue or at its front. */
    void post(std::uint64_t id, const Flag& flag, std::function<void()> task, bool front = false,
              const Ahead& ahead = nullptr);
    /** Under the lock: the queue's next entry for a worker, or for a thread that only does lent
        tasks (`lentOnly`), taken out of the queue. Lent tasks of work other than tries made ahead
        come first, then queued jobs, then the lent tasks of tries made ahead; among each, the
        queue's order. */
    std::optional<Waiting> takeNext(bool lentOnly);
    /** Under the lock: counts anew the lent tasks that wait for a thread while the tries made
        ahead hold the workers (calls). */
    void recount();
    /** Under the lock: takes out of the queue the lent tasks whose round has ended (they would
        end at once), so that no thread hands its unit back for them; recounts when any went. */
    void dropOver();
    /** Between two steps of a lent task of `ahead`'s work: true when that work is a try made
        ahead and a lent task of other work waits with no idle worker to take it. That task is
        then this thread's: taken out of the queue at once, so that no other thread gives a unit
        up for it, and run once the thread has handed its unit back (runClaimed). */
    bool yields(const Ahead& ahead);
    /** The task a thread took in `yields`, run on it by runClaimed. */
    static thread_local std::optional<Waiting> claimed;
    void unfit(std::uint64_t id);

    const Jobs makers;
    std::mutex mutex;
    /** Held while a measurement's progress is told to queued masters' observers, never under
        `mutex`: a worker that takes a master waits for it, so that its observer is not called
        from two threads at once. */
    std::mutex relayMutex;
    std::condition_variable wake;
    std::deque<Waiting> jobs;
    std::deque<Deferred> background;
    std::vector<SourceSlot> sources;
    std::vector<Running> running;
    std::vector<Running> fitting;
    std::uint64_t lastId = 0;
    /** Workers waiting on `wake`. */
    int idle = 0;
    /** The lent tasks of work other than tries made ahead that wait in the queue, less the idle
        workers that will take them: while above 0, a thread that runs a try ahead's lent task
        takes one of them between two steps and hands its unit back (yields). Set under the
        lock; read without it only to skip the lock when it is 0. */
    std::atomic<int> calls{0};
    /** The sources' measurements keep the waveform index. */
    bool waveforms = true;
    /** The owner's count of memory, asked before a damage stop makes a try ahead (askRoomAhead). */
    std::shared_ptr<const AheadRoom> aheadRoom;
    /** The owner's count of memory, asked before a grading keeps its renderings (askRoomToKeep). */
    std::shared_ptr<const KeepRoom> keepRoom;
    /** Told as a damage stop begins its search (tellSearches). */
    std::shared_ptr<const SearchTold> searchTold;
    bool stopping = false;
    std::vector<std::thread> threads;
};

std::shared_ptr<MeasuredSource> MasterPool::Impl::measurementOf(const std::shared_ptr<const SourceAudio>& source,
                                                                MeasuredSource::Analysis known)
{
    // A slot whose source only its own measurement still holds can never be asked for again.
    std::erase_if(sources, [](const SourceSlot& slot) { return slot.source.use_count() <= 1; });
    for (const SourceSlot& slot : sources)
        if (slot.source.lock() == source)
            return slot.measured;
    auto measured = std::make_shared<MeasuredSource>(source, waveforms);
    sources.push_back(SourceSlot{source, measured});
    if (known)
    {
        measured->finish(std::move(known));
        return measured;
    }
    Waiting entry;
    entry.id = ++lastId;
    entry.source = source;
    entry.measured = measured;
    jobs.push_back(std::move(entry));
    return measured;
}

void MasterPool::Impl::work()
{
    for (;;)
    {
        std::optional<Waiting> job;
        std::optional<Deferred> deferred;
        Flag flag;
        std::uint64_t id = 0;
        {
            std::unique_lock lock(mutex);
            for (;;)
            {
                if (stopping)
                    return;
                if ((job = takeNext(false)))
                {
                    id = job->id;
                    flag = job->flag ? job->flag : std::make_shared<std::atomic<bool>>(false);
                    break;
                }
                if (!background.empty())
                {
                    deferred = std::move(background.front());
                    background.pop_front();
                    id = deferred->id;
                    flag = deferred->flag;
                    break;
                }
                ++idle;
                wake.wait(lock);
                --idle;
            }
            running.push_back(Running{id, flag});
        }
        if (job && job->observer && !job->task)
        {
            // A relay of a measurement's progress that was told this master while it was queued
            // ends before the master's own reports begin.
            const std::lock_guard relayed(relayMutex);
        }

        // The work's parallel parts run on the free workers, ahead of the queued jobs; while the
        // work waits (for a shared measurement) its worker does the lent tasks of other work.
        const WorkerLoan::Scope loan(loanOf(id, flag, deferred ? deferred->ahead : job->ahead),
                                     [this](const std::function<bool()>& leave) { return helpOnce(leave); });
        // A try made ahead hands its worker to the lent tasks of other work that wait between
        // two of its steps: a first master's grading, or the try the search waits for, takes
        // every worker before it.
        std::optional<WorkerLoan::Yield> yielding;
        if (deferred && deferred->ahead)
            yielding.emplace([this, ahead = deferred->ahead] {
                while (madeAhead(ahead) && helpOther())
                {
                }
            });
        // A lent task of a try made ahead gives its worker up to a task of other work that waits.
        const Ahead lentAhead = job && job->lent ? job->ahead : nullptr;
        const std::function<bool()> leave = [this, &lentAhead] { return yields(lentAhead); };
        std::optional<WorkerLoan::Leave> leaving;
        if (lentAhead)
            leaving.emplace(leave);
        // Nothing that a job lets out may end the process: the work's observer hears of it.
        try
        {
            if (deferred)
                runBackground(*deferred);
            else if (job->task)
                job->task();
            else if (job->fitOrder)
                fit(*job, flag);
            else if (job->observer)
                master(*job, flag);
            else
                measure(*job, flag);
        }
        catch (...)
        {
            // Every entry catches its own standard exceptions and tells them; what is left
            // has no text to tell, and the work simply ends.
        }

        {
            // Only this worker's own registration goes: continuations of the same fit may still
            // run on other workers under the same id.
            const std::lock_guard lock(mutex);
            const auto mine = std::find_if(running.begin(), running.end(),
                                           [&](const Running& r) { return r.id == id && r.flag == flag; });
            if (mine != running.end())
                running.erase(mine);
        }
        // The task of other work this worker took when its lent task of a try made ahead left.
        runClaimed();
        job.reset();
        deferred.reset();
    }
}

void MasterPool::Impl::relayMeasuring(const std::shared_ptr<MeasuredSource>& measured, double fraction)
{
    const std::lock_guard relaying(relayMutex);
    std::vector<std::shared_ptr<MasterObserver>> waiting;
    {
        const std::lock_guard lock(mutex);
        for (const Waiting& w : jobs)
            if (!w.task && !w.fitOrder && w.observer && w.measured == measured)
                waiting.push_back(w.observer);
    }
    // The job's own bar starts once it runs: the measurement done before it is not its work.
    MasterProgress progress;
    progress.stage = Stage::measuringSource;
    progress.walk = std::clamp(fraction, 0.0, 1.0);
    for (const std::shared_ptr<MasterObserver>& observer : waiting)
    {
        try
        {
            observer->progress(progress);
        }
        catch (...)
        {
            // An observer's progress is no part of the measurement.
        }
    }
}

void MasterPool::Impl::measure(Waiting& entry, const Flag& flag)
{
    try
    {
        // The masters queued behind the measurement show its progress from the start: with
        // every worker busy (or only one) none of them runs to wait for it and tell it.
        auto shown = std::chrono::steady_clock::now();
        relayMeasuring(entry.measured, 0.0);
        const auto relay = [this, &entry, &shown](double fraction) {
            const auto now = std::chrono::steady_clock::now();
            if (now - shown < std::chrono::milliseconds(250))
                return;
            shown = now;
            relayMeasuring(entry.measured, fraction);
        };
        // The source analysers run as work units on whichever workers are free, ahead of the
        // queued masters, which could only wait for the measurement.
        entry.measured->measure(*flag, relay, WorkerLoan::ofThisThread());
    }
    catch (...)
    {
        // The masters waiting for it then measure the source in their own sessions.
        entry.measured->finish(nullptr);
    }
}

void MasterPool::Impl::master(Waiting& entry, const Flag& flag)
{
    const std::shared_ptr<MasterObserver> observer = entry.observer;
    try
    {
        if (const std::optional<double> damageMax = DamageRounds::maximumOf(entry.order))
        {
            // All tries share one log clock.
            const auto start = std::chrono::steady_clock::now();
            // All tries share their saturation probes: they differ only in the ceiling.
            const auto probes = std::make_shared<StopProbes>();
            // The search's tries made ahead wait behind every job, as gradings do, each under a
            // flag of its own that a cancel of the master raises too.
            DamageRounds::Ahead ahead;
            // The owner's answer for the renderings the stop's gradings keep, asked once.
            struct KeepCount {
                std::shared_ptr<const KeepRoom> room;
                std::mutex mutex;
                std::optional<bool> held;
            };
            const auto kept = std::make_shared<KeepCount>();
            std::shared_ptr<const SearchTold> searches;
            {
                const std::lock_guard lock(mutex);
                kept->room = keepRoom;
                searches = searchTold;
            }
            if (searches && *searches)
                ahead.searches = [searches, source = std::weak_ptr<const SourceAudio>(entry.source)] {
                    if (const std::shared_ptr<const SourceAudio> audio = source.lock())
                        (*searches)(*audio);
                };
            if (AheadTry::pays())
            {
                ahead.spawn = [this, id = entry.id](std::function<void()> task, Flag own, Ahead standing) {
                    defer(id, std::move(task), own, std::move(standing));
                };
                std::shared_ptr<const AheadRoom> owner;
                {
                    const std::lock_guard lock(mutex);
                    owner = aheadRoom;
                }
                ahead.room = [this, id = entry.id, decoded = entry.source ? decodedBytes(*entry.source) : 0.0,
                              most = makers.mostHeldAhead, owner = std::move(owner),
                              source = std::weak_ptr<const SourceAudio>(entry.source)](int held) {
                    if (!alone(id) || !AheadTry::fits(decoded, held, most))
                        return false;
                    if (!owner || !*owner)
                        return true;
                    const std::shared_ptr<const SourceAudio> audio = source.lock();
                    return audio && (*owner)(*audio);
                };
            }
            ahead.makeTake = [take = makers.take, source = entry.source, order = entry.order, measured = entry.measured,
                              start, probes, kept](double ceiling, std::shared_ptr<MasterObserver> relay,
                                                   std::shared_ptr<const std::atomic<bool>> own,
                                                   std::shared_ptr<const std::atomic<bool>> standing) {
                JobInputs in{source, order, std::move(relay), std::move(own), measured, ceiling, start, probes, {}};
                // A gentler try the search waits for keeps its renderings for its grading where
                // the owner's count holds them; a try still made ahead grades in plain rounds, so
                // a stop holds one such grading at a time, which its one raise counts.
                if (std::isfinite(ceiling) && source && AheadTry::keeps(*source) && kept->room && *kept->room)
                    in.keepRenderings = [kept, standing = std::move(standing),
                                         audio = std::weak_ptr<const SourceAudio>(source)] {
                        if (standing && standing->load())
                            return false;
                        const std::lock_guard lock(kept->mutex);
                        if (!kept->held)
                        {
                            const std::shared_ptr<const SourceAudio> held = audio.lock();
                            kept->held = held && (*kept->room)(*held, AheadTry::keptBytesOf(decodedBytes(*held)));
                        }
                        return *kept->held;
                    };
                return take(std::move(in));
            };
            // The search's own tries end with the master's flag.
            TakeMaker factory = [make = ahead.makeTake, flag](double ceiling, std::shared_ptr<MasterObserver> relay) {
                return make(ceiling, std::move(relay), flag, nullptr);
            };
            auto rounds = std::make_shared<DamageRounds>(*damageMax, observer, flag, std::move(factory),
                                                         std::move(ahead));
            if (rounds->master())
            {
                deferGrade(entry.id, rounds, observer, flag);
            }
            return;
        }

        const bool grading = entry.order.gradeDamage;
        std::unique_ptr<PlainJob> job = makers.plain(JobInputs{entry.source, std::move(entry.order), observer, flag,
                                                               entry.measured, kUnknown,
                                                               std::chrono::steady_clock::now(), nullptr, {}});
        if (job->master() && grading)
        {
            deferGrade(entry.id, std::shared_ptr<PlainJob>(std::move(job)), observer, flag);
        }
    }
    catch (const std::exception& e)
    {
        observer->failed(e.what(), FailReason::told);
    }
}

WorkerLoan::Spread MasterPool::Impl::loanOf(std::uint64_t id, const Flag& flag, const Ahead& ahead)
{
    return [this, id, flag, ahead](std::function<void()> task) { post(id, flag, std::move(task), true, ahead); };
}

std::optional<MasterPool::Impl::Waiting> MasterPool::Impl::takeNext(bool lentOnly)
{
    dropOver();
    // Lent tasks stand at the front of the queue, continuations and jobs behind them.
    auto chosen = jobs.end();
    auto firstAhead = jobs.end();
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
    {
        if (!it->lent)
        {
            if (!lentOnly)
                chosen = it;
            break;
        }
        if (!madeAhead(it->ahead))
        {
            chosen = it;
            break;
        }
        if (firstAhead == jobs.end())
            firstAhead = it;
    }
    if (chosen == jobs.end())
        chosen = firstAhead;
    if (chosen == jobs.end())
        return std::nullopt;
    std::optional<Waiting> entry = std::move(*chosen);
    jobs.erase(chosen);
    recount();
    return entry;
}

void MasterPool::Impl::recount()
{
    int waiting = 0;
    for (const Waiting& w : jobs)
    {
        if (!w.lent)
            break;
        waiting += madeAhead(w.ahead) || WorkerLoan::over(w.task) ? 0 : 1;
    }
    calls.store(std::max(0, waiting - idle));
}

void MasterPool::Impl::dropOver()
{
    // Lent tasks stand at the front of the queue.
    const auto lent = std::find_if(jobs.begin(), jobs.end(), [](const Waiting& w) { return !w.lent; });
    const auto kept = std::remove_if(jobs.begin(), lent, [](const Waiting& w) { return WorkerLoan::over(w.task); });
    if (kept == lent)
        return;
    jobs.erase(kept, lent);
    recount();
}

bool MasterPool::Impl::yields(const Ahead& ahead)
{
    if (!madeAhead(ahead) || claimed)
        return false;
    if (calls.load(std::memory_order_relaxed) <= 0)
        return false;
    const std::lock_guard lock(mutex);
    if (stopping)
        return false;
    // Taken now, not when the thread next looks at the queue: a count made meanwhile would
    // call another thread's unit off for the same task.
    claimed = takeOther();
    return claimed.has_value();
}

std::optional<MasterPool::Impl::Waiting> MasterPool::Impl::takeOther()
{
    // A task counted may belong to a round that has ended since: it waits for nobody.
    dropOver();
    if (calls.load() <= 0)
        return std::nullopt;
    const auto other =
        std::find_if(jobs.begin(), jobs.end(), [](const Waiting& w) { return w.lent && !madeAhead(w.ahead); });
    // Lent tasks stand at the front of the queue: one behind a queued job is none.
    if (other == jobs.end() || std::any_of(jobs.begin(), other, [](const Waiting& w) { return !w.lent; }))
        return std::nullopt;
    std::optional<Waiting> entry = std::move(*other);
    jobs.erase(other);
    recount();
    running.push_back(Running{entry->id, entry->flag});
    return entry;
}

void MasterPool::Impl::runClaimed()
{
    if (!claimed)
        return;
    Waiting entry = std::move(*claimed);
    claimed.reset();
    runLent(entry, [] { return false; });
}

bool MasterPool::Impl::helpOnce(const std::function<bool()>& leave)
{
    Waiting entry;
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return false;
        std::optional<Waiting> next = takeNext(true);
        if (!next)
            return false;
        entry = std::move(*next);
        running.push_back(Running{entry.id, entry.flag});
    }
    runLent(entry, leave);
    return true;
}

bool MasterPool::Impl::helpOther()
{
    // Read without the lock first: between two steps of a try made ahead this is asked often,
    // and almost always answers no.
    if (calls.load(std::memory_order_relaxed) <= 0)
        return false;
    std::optional<Waiting> entry;
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return false;
        entry = takeOther();
    }
    if (!entry)
        return false;
    runLent(*entry, [] { return false; });
    return true;
}

void MasterPool::Impl::runLent(Waiting& entry, const std::function<bool()>& leave)
{
    {
        // The task is not the try made ahead that may have paused for it.
        const WorkerLoan::Yield none({});
        // As on a worker of its own: the task's work's loan, no help of its own; a task of a try
        // made ahead also leaves for a task of other work that waits.
        const WorkerLoan::Scope loan(loanOf(entry.id, entry.flag, entry.ahead));
        const std::function<bool()> either = [&] { return leave() || yields(entry.ahead); };
        const WorkerLoan::Leave leaving(either);
        try
        {
            entry.task();
        }
        catch (...)
        {
            // A lent task tells its own failures; nothing of it may end the helping work.
        }
    }
    {
        const std::lock_guard lock(mutex);
        const auto mine = std::find_if(running.begin(), running.end(),
                                       [&](const Running& r) { return r.id == entry.id && r.flag == entry.flag; });
        if (mine != running.end())
            running.erase(mine);
    }
    runClaimed();
}

void MasterPool::Impl::post(std::uint64_t id, const Flag& flag, std::function<void()> task, bool front,
                            const Ahead& ahead)
{
    {
        const std::lock_guard lock(mutex);
        if (stopping)
            return;
        Waiting entry;
        entry.id = id;
        entry.task = std::move(task);
        entry.flag = flag;
        entry.lent = front;
        entry.ahead = ahead;
        if (front)
            jobs.push_front(std::move(entry));
        else
            jobs.push_back(std::move(entry));
        recount();
    }
    wake.notify_one();
}

void MasterPool::Impl::unfit(std::uint64_t id)
{
    const std::lock_guard lock(mutex);
    std::erase_if(fitting, [id](const Running& r) { return r.id == id; });
}

void MasterPool::Impl::fit(Waiting& entry, const Flag& flag)
{
    const std::uint64_t id = entry.id;
    {
        const std::lock_guard lock(mutex);
        fitting.push_back(Running{id, flag});
    }
    try
    {
        MasterOrder order = entry.fitOrder->order;
        order.gradeDamage = true;
        TakeMaker factory = [take = makers.take, source = entry.source, order, measured = entry.measured,
                             flag](double drive, std::shared_ptr<MasterObserver> relay) {
            MasterOrder driven = order;
            driven.driveDb = drive;
            return take(JobInputs{source, std::move(driven), std::move(relay), flag, measured, kUnknown,
                                  std::chrono::steady_clock::now(), nullptr, {}});
        };
        auto rounds = std::make_shared<KneeRounds>(*entry.fitOrder, entry.observer, flag, std::move(factory));
        rounds->run([this, id, flag](std::function<void()> task) { post(id, flag, std::move(task)); },
                    [this, id] { unfit(id); });
    }
    catch (const std::exception& e)
    {
        entry.observer->failed(e.what(), FailReason::told);
        unfit(id);
    }
}

void MasterPool::Impl::defer(std::uint64_t id, std::function<void()> task, const Flag& flag, Ahead ahead)
{
    {
        const std::lock_guard lock(mutex);
        if (stopping || flag->load())
            return;
        background.push_back(Deferred{id, std::move(task), flag, std::move(ahead)});
    }
    wake.notify_one();
}

bool MasterPool::Impl::alone(std::uint64_t id)
{
    const std::lock_guard lock(mutex);
    const auto other = [id](const auto& work) { return work.id != id; };
    return std::none_of(running.begin(), running.end(), other) && std::none_of(jobs.begin(), jobs.end(), other) &&
           std::none_of(background.begin(), background.end(), other);
}

void MasterPool::Impl::runBackground(Deferred& entry)
{
    backgroundClass(true);
    try
    {
        entry.task();
    }
    catch (...)
    {
        // A grading that throws has told its observer already, or has nothing to tell.
    }
    backgroundClass(false);
}

thread_local std::optional<MasterPool::Impl::Waiting> MasterPool::Impl::claimed;

std::size_t MasterPool::workerCount(int asked, unsigned processors)
{
    if (asked > 0)
        return static_cast<std::size_t>(asked);
    return processors >= 3 ? processors - 1 : 1;
}

MasterPool::MasterPool(int workers) : MasterPool(workers, masterJobs()) {}

MasterPool::MasterPool(int workers, Jobs jobs) : impl(std::make_unique<Impl>(std::move(jobs)))
{
    const std::size_t count = workerCount(workers, UsableProcessors::count());
    try
    {
        for (std::size_t i = 0; i < count; ++i)
            impl->threads.emplace_back([pool = impl.get()] { pool->work(); });
    }
    catch (...)
    {
        {
            const std::lock_guard lock(impl->mutex);
            impl->stopping = true;
        }
        impl->wake.notify_all();
        for (std::thread& thread : impl->threads)
            thread.join();
        throw;
    }
}

MasterPool::~MasterPool()
{
    std::deque<Impl::Waiting> jobs;
    std::deque<Impl::Deferred> background;
    {
        const std::lock_guard lock(impl->mutex);
        impl->stopping = true;
        jobs.swap(impl->jobs);
        background.swap(impl->background);
        for (const Impl::Running& r : impl->running)
            r.flag->store(true);
        for (const Impl::Running& r : impl->fitting)
            r.flag->store(true);
    }
    impl->wake.notify_all();
    for (std::thread& thread : impl->threads)
        thread.join();
    for (const Impl::Waiting& entry : jobs)
        if (!entry.task && entry.observer)
            entry.observer->failed(ShellWords::say("failCancelled"), FailReason::told);
    background.clear();
    jobs.clear();
}

void MasterPool::leaveOutWaveforms()
{
    const std::lock_guard lock(impl->mutex);
    impl->waveforms = false;
}

void MasterPool::askRoomAhead(AheadRoom room)
{
    const std::lock_guard lock(impl->mutex);
    impl->aheadRoom = std::make_shared<const AheadRoom>(std::move(room));
}

void MasterPool::askRoomToKeep(KeepRoom room)
{
    const std::lock_guard lock(impl->mutex);
    impl->keepRoom = std::make_shared<const KeepRoom>(std::move(room));
}

void MasterPool::tellSearches(SearchTold told)
{
    const std::lock_guard lock(impl->mutex);
    impl->searchTold = std::make_shared<const SearchTold>(std::move(told));
}

std::shared_ptr<MeasuredSource> MasterPool::prepare(std::shared_ptr<const SourceAudio> source,
                                                    MeasuredSource::Analysis known)
{
    if (!source)
        return nullptr;
    std::shared_ptr<MeasuredSource> measured;
    {
        const std::lock_guard lock(impl->mutex);
        measured = impl->measurementOf(source, std::move(known));
    }
    impl->wake.notify_one();
    return measured;
}

std::shared_ptr<MeasuredSource> MasterPool::prepareAgain(std::shared_ptr<const SourceAudio> source)
{
    if (!source)
        return nullptr;
    std::shared_ptr<MeasuredSource> measured;
    {
        const std::lock_guard lock(impl->mutex);
        std::erase_if(impl->sources, [&](const Impl::SourceSlot& slot) { return slot.source.lock() == source; });
        measured = impl->measurementOf(source);
    }
    impl->wake.notify_one();
    return measured;
}

std::uint64_t MasterPool::enqueue(std::shared_ptr<const SourceAudio> source, MasterOrder order,
                                  std::shared_ptr<MasterObserver> observer)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(impl->mutex);
        Impl::Waiting entry;
        entry.measured = impl->measurementOf(source);
        entry.id = id = ++impl->lastId;
        entry.source = std::move(source);
        entry.order = std::move(order);
        entry.observer = std::move(observer);
        impl->jobs.push_back(std::move(entry));
    }
    impl->wake.notify_all();
    return id;
}

std::uint64_t MasterPool::enqueue(std::shared_ptr<const SourceAudio> source, std::string target,
                                  std::shared_ptr<MasterObserver> observer)
{
    MasterOrder order;
    order.target = std::move(target);
    return enqueue(std::move(source), std::move(order), std::move(observer));
}

std::uint64_t MasterPool::fit(std::shared_ptr<const SourceAudio> source, FitOrder order,
                              std::shared_ptr<MasterObserver> observer)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(impl->mutex);
        Impl::Waiting entry;
        entry.measured = impl->measurementOf(source);
        entry.id = id = ++impl->lastId;
        entry.source = std::move(source);
        entry.order = order.order;
        entry.observer = std::move(observer);
        entry.fitOrder = std::make_shared<FitOrder>(std::move(order));
        impl->jobs.push_back(std::move(entry));
    }
    impl->wake.notify_all();
    return id;
}

void MasterPool::cancel(std::uint64_t id)
{
    std::function<void()> droppedTask;
    std::shared_ptr<MasterObserver> droppedObserver;
    std::optional<Impl::Waiting> droppedEntry;
    {
        const std::lock_guard lock(impl->mutex);
        const auto b = std::find_if(impl->background.begin(), impl->background.end(),
                                    [id](const Impl::Deferred& d) { return d.id == id; });
        if (b != impl->background.end())
        {
            droppedTask = std::move(b->task);
            impl->background.erase(b);
        }
        // Continuations of a fit stay queued: they run with the raised flag and end the fit.
        const auto j = std::find_if(impl->jobs.begin(), impl->jobs.end(),
                                    [id](const Impl::Waiting& w) { return w.id == id && !w.task; });
        if (j != impl->jobs.end())
        {
            droppedObserver = j->observer;
            droppedEntry = std::move(*j);
            impl->jobs.erase(j);
        }
        for (const Impl::Running& r : impl->running)
            if (r.id == id)
                r.flag->store(true);
        for (const Impl::Running& r : impl->fitting)
            if (r.id == id)
                r.flag->store(true);
    }
    if (droppedObserver)
    {
        // After any relay of a measurement's progress that was telling it.
        {
            const std::lock_guard relayed(impl->relayMutex);
        }
        droppedObserver->failed(ShellWords::say("failCancelled"), FailReason::told);
    }
}

void MasterPool::prefer(std::uint64_t id)
{
    const std::lock_guard lock(impl->mutex);
    const auto b = std::find_if(impl->background.begin(), impl->background.end(),
                                [id](const Impl::Deferred& d) { return d.id == id; });
    if (b == impl->background.end() || b == impl->background.begin())
        return;
    Impl::Deferred entry = std::move(*b);
    impl->background.erase(b);
    impl->background.push_front(std::move(entry));
}

std::size_t MasterPool::workers() const
{
    return impl->threads.size();
}

std::function<void(std::function<void()>)> MasterPool::lend()
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(impl->mutex);
        id = ++impl->lastId;
    }
    return impl->loanOf(id, std::make_shared<std::atomic<bool>>(false));
}

} // namespace orvello::vantrel
