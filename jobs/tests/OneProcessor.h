#pragma once

#include <sched.h>

namespace orvello::vantrel::testing {

/**
    Runs the calling thread, and every thread it starts while this lives, on one processor of
    those it may use; gives it back all of them at the end. The tests that weigh a bar against the
    process's work run a pool so: its threads then work one at a time, so that the process's
    processor time advances only while one of them runs and a thread that is to tell a bar is
    never left waiting while the others work on other processors. What the machine runs besides
    then changes how long a master takes, not the work between two bars. A child process started
    meanwhile runs on that one processor too.
*/
class OneProcessor
{
public:
    OneProcessor()
    {
        CPU_ZERO(&all);
        held = sched_getaffinity(0, sizeof all, &all) == 0;
        // The processor it runs on now, so that tests run at once are spread as the system spread them.
        int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &all))
            for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &all);)
                ++cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        held = held && cpu < CPU_SETSIZE && sched_setaffinity(0, sizeof one, &one) == 0;
        if (held)
            chosen = cpu;
    }
    ~OneProcessor()
    {
        if (held)
            sched_setaffinity(0, sizeof all, &all);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

    /** Whether the threads are held to one processor. */
    bool holds() const { return held; }

    /** The processor they are held to, or -1. */
    int processor() const { return chosen; }

private:
    cpu_set_t all;
    bool held = false;
    int chosen = -1;
};

} // namespace orvello::vantrel::testing
