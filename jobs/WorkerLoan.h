#pragma once

#include <functional>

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

    /** The loan of this thread; empty when the thread runs no pool work. */
    static const Spread& ofThisThread();

    /** Lends `spread` to this thread until the scope ends, then restores the earlier loan. */
    class Scope
    {
    public:
        explicit Scope(Spread spread);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Spread earlier;
    };
};

} // namespace orvello::vantrel
