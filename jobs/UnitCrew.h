#pragma once

#include "core/units/StepResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvello::vantrel {

/**
    Runs the independent work units of one round at once: the calling thread, and every task it
    spreads to other threads (the pool's lent workers) that starts while units are left, each
    take the next unit not yet taken and step it until it is done; the caller may first do work
    of its own (a lead) while the tasks already take units. A task that starts late finds
    nothing left and ends at once; the caller returns only when no task touches the units any
    more. A task on a thread that must leave (WorkerLoan::leaving: a helping thread whose own
    work goes on) hands the unit it steps back between two steps, and the next thread to claim
    a unit, the caller at the latest, steps it on to its end; a thread whose unit answers waiting
    while units are handed back takes the one handed back longest ago and hands its own back
    behind them, since its unit may wait for one of them: every unit handed back gets its turn,
    and a unit is never stepped by two threads at once. A thread whose unit waits while units
    are left that no thread claimed yet claims one of them the same way and hands its own back:
    with fewer threads than units, the units not claimed at first run beside the others, not
    after them. The first failure, or a stop asked between two steps, ends every unit at once;
    the round's results stay where the units wrote them, for their owner to tally in its own
    order.
*/
class UnitCrew
{
public:
    /** One step of a unit: running or waiting (step again), done, or failed. */
    using Step = std::function<korvane::units::StepResult(std::int32_t unit)>;
    using Stop = std::function<bool()>;
    /** Called now and then on the calling thread while the units run, as for progress. */
    using Tick = std::function<void()>;
    /** One step of the caller's own work: running or waiting (step again), done, or failed. */
    using Lead = std::function<korvane::units::StepResult()>;
    /** Hands a task to another thread; it may run late or never. */
    using Spread = std::function<void(std::function<void()>)>;

    /** A crew that spreads at most `helpers` tasks through `spread`; none without a spread. */
    UnitCrew(Spread spread, std::size_t helpers);

    /** A crew of the pool's workers lent to this thread (WorkerLoan), at most `most` tasks;
        the caller alone off the pool. */
    static UnitCrew ofThisThread(std::size_t most);

    /** Steps units 0 .. count-1 to their end; with `lead` set, the calling thread steps the lead
        to its end before it takes units. False when a unit or the lead failed, threw or `stop`
        answered true, and then no unit is being stepped any more when it returns. */
    bool run(std::int32_t count, const Step& step, const Stop& stop, const Tick& tick = {},
             const Lead& lead = {}) const;

private:
    Spread spread_;
    std::size_t helpers_ = 0;
};

} // namespace orvello::vantrel
