/*
 * Owns the arrays of one master row and lends them to the job that measures into them. The order
 * is allocate, then give before the job measures, then keep once it has, because the store's read
 * spans are sized by the counts keep takes over. The job holds plain spans, so the store must
 * outlive its use of them.
 */
#include "core/master/MasterRowStore.h"

#include "core/master/LateCrest.h"
#include "core/master/MasterJob.h"

#include <algorithm>
#include <new>

namespace korvane::session::detail {

namespace {

/** `n` zeroed elements, or null for none; false when the allocation fails. */
template <typename T>
bool take(std::unique_ptr<T[]>& out, std::uint64_t n)
{
    out.reset();
    if (n == 0)
        return true;
    // The empty parentheses zero the elements, and nothrow turns a failed allocation into null.
    out.reset(new (std::nothrow) T[n]());
    return out != nullptr;
}

template <typename T>
std::span<T> spanOf(const std::unique_ptr<T[]>& p, std::uint64_t n)
{
    return p ? std::span<T>(p.get(), n) : std::span<T>();
}

} // namespace

bool MasterRowStore::allocate(const MasterPlan& plan)
{
    *this = MasterRowStore{};
    const std::uint64_t crestValues = plan.crestBlocks * kCrestRecordValues;
    // The first failure stops the chain, and resetting the store frees the arrays already taken.
    // The counts are set only after every array exists.
    if (!take(columns, plan.waveCells) || !take(boxes, plan.waveColumns) || !take(momentary, plan.meterBlocks)
        || !take(shortTerm, plan.meterBlocks) || !take(sections, plan.blockSlots) || !take(work, plan.blockSlots)
        || !take(crest, crestValues) || !take(crestSource, plan.crestBlocks * 5)) {
        *this = MasterRowStore{};
        return false;
    }
    columnCount = plan.waveCells;
    boxCapacity = plan.waveColumns;
    meterCapacity = plan.meterBlocks;
    slotCount = plan.blockSlots;
    crestBlocks = plan.crestBlocks;
    return true;
}

void MasterRowStore::give(MasterJob& job) const
{
    job.row = {spanOf(columns, columnCount), spanOf(boxes, boxCapacity), 0, spanOf(momentary, meterCapacity),
               spanOf(shortTerm, meterCapacity), 0, 0};
    job.sectionStore = spanOf(sections, slotCount);
    job.costWork = spanOf(work, slotCount);
    job.crestStore = spanOf(crest, crestBlocks * kCrestRecordValues);
    job.crestSourceStore = spanOf(crestSource, crestBlocks * 5);
}

void MasterRowStore::keep(const MasterJob& job)
{
    // Capping at the capacity keeps the spans made from these counts inside their arrays.
    readings = std::min(job.row.readings, meterCapacity);
    hopFrames = job.row.hopFrames;
    boxCount = std::min(job.row.summaryCount, boxCapacity);
}

} // namespace korvane::session::detail
