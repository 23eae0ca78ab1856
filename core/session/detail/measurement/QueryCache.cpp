// The two-entry cache of source query answers.

#include "core/session/detail/measurement/QueryCache.h"

#include "core/numbers/StorageOverflow.h"

#include <bit>

namespace korvane::session::detail {

std::uint64_t QueryCache::bytes() const
{
    // An emptied entry has 0 bytes, so it adds nothing to the sum.
    return kRecordBytes + entries[0].bytes + entries[1].bytes;
}

// Comparing bits also means that 0.0 and -0.0 count as different queries.
bool QueryCache::same(const MeasurementQuery& a, const MeasurementQuery& b)
{
    // Doubles compare by their bits, so a cached NaN-free query only matches itself.
    return a.kind == b.kind && a.key == b.key && a.master == b.master && a.from == b.from && a.to == b.to &&
           a.resolution == b.resolution && std::bit_cast<std::uint64_t>(a.crossoverHz) ==
                                               std::bit_cast<std::uint64_t>(b.crossoverHz) &&
           std::bit_cast<std::uint64_t>(a.lowHz) == std::bit_cast<std::uint64_t>(b.lowHz) &&
           std::bit_cast<std::uint64_t>(a.highHz) == std::bit_cast<std::uint64_t>(b.highHz) && a.option == b.option;
}

const QueryCache::Entry* QueryCache::find(const MeasurementQuery& query, std::uint64_t hash) const
{
    // The key test skips empty entries, so a query whose key is 0 is never found, even after a
    // store.
    for (const Entry& e : entries)
        if (e.query.key != 0 && e.hash == hash && same(e.query, query))
            return &e;
    return nullptr;
}

void QueryCache::store(const MeasurementQuery& query, std::uint64_t hash, QueryResult answer)
{
    Entry& e = entries[next];
    e.query = query;
    e.hash = hash;
    // The size is taken before the move, while `answer` still holds its contents.
    e.bytes = QueryResult::storageFor(answer.view());
    e.answer = std::move(answer);
    // Flips between 0 and 1, so a third store overwrites the first.
    next ^= 1u;
}

Analyzer QueryCache::readsOf(const MeasurementQuery& query)
{
    switch (query.kind) {
    case 0:
        return Analyzer::waveform;
    case 1:
    case 2:
        // The match with 150.0 is exact; any other crossover reads the lowEnd slot.
        return query.crossoverHz == 150.0 ? Analyzer::lowEnd150 : Analyzer::lowEnd;
    case 3:
    case 4:
        return Analyzer::loudness;
    case 5:
        return Analyzer::clipRuns;
    case 6:
        return Analyzer::stereo;
    default:
        storageOverflow();
    }
}

void QueryCache::invalidate(Analyzer analyzer)
{
    // Empty entries are skipped before readsOf, which accepts only kinds 0 to 6. `next` stays put,
    // so the next store may replace a live entry while an emptied one remains.
    for (Entry& e : entries)
        if (e.query.key != 0 && readsOf(e.query) == analyzer)
        {
            e.query = MeasurementQuery{};
            e.hash = 0;
            e.bytes = 0;
            e.answer = QueryResult{};
        }
}

} // namespace korvane::session::detail
