/*
 * Keeps, for each source, how many of its masters are running and passes the resulting estimate to
 * the memory account. A master is counted by taking a token and uncounted when the last copy of
 * that token goes, so nobody has to call a release. The map and the tallies of answers are guarded
 * by one mutex, while the questions of damage stops go to the account outside it.
 */
#include "vantrel/app/runner/DeskMemory.h"

#include "cli/MemoryBudget.h"
#include "targets/TargetKeys.h"

namespace orvello::vantrel
{

DeskMemory::DeskMemory(std::optional<double> budget) : account(budget) {}

std::optional<double> DeskMemory::budgetBeside(double decoded)
{
    // The desk's threads run already: their stacks are in the address space the limit leaves.
    auto budget = cli::MemoryBudget::available(0, cli::MemoryBudget::kMappedPerCounted);
    // An unknown budget stays empty and is not turned into a number.
    if (budget)
        *budget += decoded;
    return budget;
}

std::shared_ptr<const void> DeskMemory::count(const std::shared_ptr<DeskMemory>& memory,
                                              const std::shared_ptr<const SourceAudio>& source,
                                              const std::string& targetKey)
{
    if (!memory || !source)
        return nullptr;
    // Settled once and captured by the token, so the release lowers the same counter that was
    // raised here.
    const bool plain = landsInOneRender(targetKey);
    // The block ends the lock before the token is built: should building the shared pointer throw,
    // its deleter runs at once and takes the same mutex.
    const SourceAudio* key = source.get();
    {
        const std::lock_guard lock(memory->mutex);
        Masters& masters = memory->sources[key];
        masters.decoded = decodedBytes(*source);
        ++(plain ? masters.plain : masters.landed);
        memory->recount(key, masters);
    }
    // The token keeps the source's audio alive too, so that its address names no other source
    // while it is counted.
    return std::shared_ptr<const void>(source.get(), [memory, source, plain](const void*) {
        const std::lock_guard lock(memory->mutex);
        const auto found = memory->sources.find(source.get());
        if (found == memory->sources.end())
            return;
        --(plain ? found->second.plain : found->second.landed);
        // Must come before the erase, since it reads the map entry by reference.
        memory->recount(source.get(), found->second);
        if (found->second.landed + found->second.plain <= 0)
            memory->sources.erase(found);
    });
}

void DeskMemory::recount(const SourceAudio* source, const Masters& masters)
{
    if (masters.landed + masters.plain <= 0)
    {
        account.letGo(source);
        return;
    }
    const auto landed = static_cast<double>(masters.landed);
    const auto plain = static_cast<double>(masters.plain);
    account.hold(source, cli::MemoryBudget::masteringBytes(masters.decoded, landed, plain),
                 cli::MemoryBudget::peakBytes(masters.decoded, landed, plain));
}

bool DeskMemory::holdAhead(const SourceAudio& source)
{
    // The account answers before the mutex is taken, so for a moment asks() may not yet include an
    // answer already given.
    const bool room = account.holdAhead(&source);
    const std::lock_guard lock(mutex);
    ++(room ? answered.granted : answered.refused);
    return room;
}

bool DeskMemory::keeps(const SourceAudio& source)
{
    const bool room = account.keeps(&source, decodedBytes(source));
    const std::lock_guard lock(mutex);
    ++(room ? answered.keptGranted : answered.keptRefused);
    return room;
}

void DeskMemory::searches(const SourceAudio& source)
{
    account.searches(&source, decodedBytes(source));
    const std::lock_guard lock(mutex);
    ++answered.searches;
}

DeskMemory::Asks DeskMemory::asks() const
{
    const std::lock_guard lock(mutex);
    return answered;
}

// Entries are erased with their last master, so an empty map means that nothing is counted.
bool DeskMemory::counting() const
{
    const std::lock_guard lock(mutex);
    return !sources.empty();
}

double DeskMemory::held() const
{
    return account.held();
}

} // namespace orvello::vantrel
