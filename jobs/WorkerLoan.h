#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace orvello::vantrel {

/**
    The pool's workers lent to the work that runs on a pool worker, so that the parallel parts of
    a job (the source analysers of a measurement, the units of a master) run on the pool's free
    workers instead of threads of their own. A task handed to the loan is queued ahead of the
    pool's waiting jobs, under the id and cancel flag of the work that handed it.

    A task may start late or never (every worker busy, or the pool stopping), and it runs even
    after its work was cancelled: whoever spreads work also does it on its own thread, claiming
    units as they come, and a late task must find nothing left and end at once.

    The pool sets the loan on each worker for the time of one piece of work; on any other thread
    it is empty.
*/
class WorkerLoan
{
public:
    using Spread = std::function<void(std::function<void()>)>;
    /** Runs on this thread one task lent by other work of the pool, if one waits for a worker:
        true when it ran one. `leave` is asked between the task's steps: once it answers true,
        the task hands the unit it steps back to its round and ends. */
    using Help = std::function<bool(const std::function<bool()>& leave)>;

    /** A lent task that can tell, while it waits for a thread, that it would find nothing left
        to do (its round of units has ended): the pool neither counts nor runs it once `over`
        is raised. Handed to a loan as any other task. */
    class Task
    {
    public:
        Task(std::function<void()> run, std::shared_ptr<const std::atomic<bool>> over)
            : run_(std::move(run)), over_(std::move(over))
        {
        }
        void operator()() const { run_(); }
        /** Whether the task would end at once, finding its work over. */
        bool over() const { return over_ && over_->load(std::memory_order_acquire); }

    private:
        std::function<void()> run_;
        std::shared_ptr<const std::atomic<bool>> over_;
    };

    /** Whether `task` is a lent Task whose work is over. */
    static bool over(const std::function<void()>& task)
    {
        const Task* lent = task.target<Task>();
        return lent != nullptr && lent->over();
    }

    /** The loan of this thread; empty when the thread runs no pool work. */
    static const Spread& ofThisThread();

    /** How this thread may do the pool's lent work while its own work waits; empty off the
        pool. */
    static const Help& helpOfThisThread();

    /** While a helping thread runs a lent task: true once the task should hand its unit back
        and end. False on every other thread. */
    static bool leaving();

    /** Between two steps of work made ahead of its need (a damage stop's try ahead): runs on
        this thread the lent tasks of other work that wait with no idle worker to take them, so
        that the work made ahead only takes what the pool's other work leaves. Nothing on any
        other thread. */
    static void pause();

    /** Makes `pause` run `yield` on this thread until the scope ends, then restores the
        earlier one. */
    class Yield
    {
    public:
        explicit Yield(std::function<void()> yield);
        ~Yield();
        Yield(const Yield&) = delete;
        Yield& operator=(const Yield&) = delete;

    private:
        std::function<void()> earlier;
    };

    /** Lends `spread` (and `help`) to this thread until the scope ends, then restores the
        earlier ones. */
    class Scope
    {
    public:
        explicit Scope(Spread spread, Help help = {});
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Spread earlier;
        Help earlierHelp;
    };

    /** Marks the lent task this thread runs for the time of the scope as one that leaves once
        `leave` answers true. */
    class Leave
    {
    public:
        explicit Leave(const std::function<bool()>& leave);
        ~Leave();
        Leave(const Leave&) = delete;
        Leave& operator=(const Leave&) = delete;

    private:
        const std::function<bool()>* earlier;
    };
};

} // namespace orvello::vantrel
