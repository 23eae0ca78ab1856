#pragma once

#include <map>
#include <mutex>
#include <optional>

namespace orvello::cli {

/**
    The memory one run counts itself to take: the estimate of each source whose masters run,
    against the memory the computer had free when the run started (its budget). A source is
    counted at the estimate of its masters without tries ahead (MemoryBudget::masteringBytes),
    and at the estimate with them (MemoryBudget::peakBytes) from the moment its damage stop asks
    to make a try ahead and the budget holds that: a try ahead the budget cannot hold is never
    made, so the count stays at or over what the run takes whichever stops fire. From the moment
    its damage stops begin to search, a source is counted at no less than what its searching
    stops hold (MemoryBudget::searchingBytes), whatever the budget (searches). A grading that
    keeps its renderings is counted as a raise of its own, granted as it begins where the budget
    holds it (keeps).

    Guarded: the run's thread holds and lets go of sources, the pool's workers ask for the room
    of tries ahead.
*/
class MemoryAccount
{
public:
    /** An account of `budget` bytes; none: the free memory is unknown, and everything fits. */
    explicit MemoryAccount(std::optional<double> budget);

    /** Whether one more source whose masters take `estimate` bytes may start now: nothing is
        held yet (a source refused by itself is refused before), or the budget holds what is
        held with it. */
    bool fits(double estimate) const;

    /** Counts the source `key` at `estimate` bytes while its masters run, and at `withAhead`
        bytes (not below `estimate`) once its damage stop makes tries ahead. A source held
        again (more or fewer of its masters running) keeps a raise its stop was given: a try
        ahead may still be running. */
    void hold(const void* key, double estimate, double withAhead);

    /** Whether the source `key`'s damage stop may make tries ahead: true when it is counted
        with them already, or when the budget holds it so counted with everything else held,
        which it is from then on. False for a source not held. */
    bool holdAhead(const void* key);

    /** Whether the source `key` may take `bytes` more (a damage stop's grading that keeps its
        renderings): true, and counted so until the source is let go, when the budget holds them
        with everything else held. False for a source not held. */
    bool holdMore(const void* key, double bytes);

    /** A damage stop of the source `key`, which takes `decoded` bytes decoded, begins its
        search: from now on until the source is let go, the source is counted at no less than
        MemoryBudget::searchingBytes of its stops searching so far, whatever the budget (the
        stop holds that memory already), and sources read after it start only where they fit
        beside it. Nothing for a source not held. */
    void searches(const void* key, double decoded);

    /** Whether a grading of the source `key`'s searching stop may keep its renderings: holdMore
        of MemoryBudget::keepingBytes for a source of `decoded` bytes decoded. */
    bool keeps(const void* key, double decoded);

    /** Stops counting the source `key`: its masters have ended. */
    void letGo(const void* key);

    /** The bytes counted now. */
    double held() const;

private:
    struct Counted {
        double estimate = 0;
        double withAhead = 0;
        bool ahead = false;
        /** The raises holdMore granted. */
        double more = 0;
        /** The stops that began their search, and the least they are counted at. */
        int searching = 0;
        double searched = 0;
    };

    /** The bytes `counted` is counted at. */
    static double countOf(const Counted& counted);

    const std::optional<double> budget;
    mutable std::mutex mutex;
    std::map<const void*, Counted> sources;
    double total = 0;
};

} // namespace orvello::cli
