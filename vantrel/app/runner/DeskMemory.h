#pragma once

#include "cli/MemoryAccount.h"
#include "measure/sources/SourceAudio.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvello::vantrel
{

/**
    The desk's count of the memory its masters take, in the command line's account: each source
    whose masters run is counted at the estimate of those masters without tries ahead, raised to
    the estimate with them only when its damage stop asks to make a try ahead and the budget
    holds the raise (cli::MemoryAccount). A try ahead the budget does not hold is not made, so
    no try takes memory that another running master of the desk was counted on. A stop that
    begins its search is counted more from then on whatever the budget, and a grading keeps its
    renderings only where the budget holds them too, as the command line counts them.

    One count lasts one run of the desk: from a master started while nothing was counted until
    the last counted master's job has ended. Any thread may use it.
*/
class DeskMemory
{
public:
    /** A count against `budget` bytes; none: the free memory is unknown, and every try fits. */
    explicit DeskMemory(std::optional<double> budget);

    /** The budget of a desk run whose source takes `decoded` bytes decoded, already held: what
        this process may still take (cli::MemoryBudget::available, an address-space limit's room
        over the address space a master maps a byte it counts, as the command line reads it),
        and the decoded source; none when unknown. */
    static std::optional<double> budgetBeside(double decoded);

    /** Counts one master of `targetKey` on `source` from now until the answered token is let go
        (by the last holder of the master's job): the source is held at the estimate of all of
        its counted masters at once. */
    static std::shared_ptr<const void> count(const std::shared_ptr<DeskMemory>& memory,
                                             const std::shared_ptr<const SourceAudio>& source,
                                             const std::string& targetKey);

    /** Whether `source`'s damage stop may make a try ahead (cli::MemoryAccount::holdAhead):
        false for a source none of whose masters is counted. */
    bool holdAhead(const SourceAudio& source);

    /** Whether a grading of `source`'s damage stop may keep its renderings
        (cli::MemoryAccount::keeps): false for a source none of whose masters is counted. */
    bool keeps(const SourceAudio& source);

    /** Counts `source` more from now on whatever the budget: its damage stop begins its search
        and holds its graded first master beside each try (cli::MemoryAccount::searches).
        Nothing for a source none of whose masters is counted. */
    void searches(const SourceAudio& source);

    /** How the asks of damage stops were answered so far: to make a try ahead, to keep a
        grading's renderings; and how many stops began their search. */
    struct Asks
    {
        int granted = 0;
        int refused = 0;
        int keptGranted = 0;
        int keptRefused = 0;
        int searches = 0;
    };
    Asks asks() const;

    /** Whether any master is counted. */
    bool counting() const;

    /** The bytes counted now. */
    double held() const;

private:
    struct Masters
    {
        double decoded = 0;
        int landed = 0;
        int plain = 0;
    };

    /** Holds `source` in the account at the estimate of its counted masters; lets it go at none.
        Under the lock. */
    void recount(const SourceAudio* source, const Masters& masters);

    mutable std::mutex mutex;
    cli::MemoryAccount account;
    std::map<const SourceAudio*, Masters> sources;
    Asks answered;
};

} // namespace orvello::vantrel
