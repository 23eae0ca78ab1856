#pragma once

#include "core/session/records/Analyzer.h"
#include "core/session/records/measurement/MeasurementQuery.h"

#include <array>
#include <cstdint>

namespace korvane::session::detail {

/**
    The session's two most recent source answers. Stores replace the entries strictly in turn;
    a hit moves nothing. An entry is empty while its query's key is 0.
*/
struct QueryCache
{
    /** The bytes the cache record itself is counted at. */
    static constexpr std::uint64_t kRecordBytes = 17864;

    struct Entry
    {
        MeasurementQuery query{};
        std::uint64_t hash = 0;
        /** QueryResult::storageFor of the answer. */
        std::uint64_t bytes = 0;
        QueryResult answer;
    };

    std::array<Entry, 2> entries{};
    /** The entry the next store overwrites. */
    std::uint32_t next = 0;

    /** The record and both entries' answers. */
    std::uint64_t bytes() const;

    /** The entry answering `query` from a result whose hash is `hash`, entry 0 first; null when
        none does. */
    const Entry* find(const MeasurementQuery& query, std::uint64_t hash) const;

    /** Writes the answer into entry `next` and flips `next`. */
    void store(const MeasurementQuery& query, std::uint64_t hash, QueryResult answer);

    /** Empties every entry whose kind reads `analyzer`'s result. */
    void invalidate(Analyzer analyzer);

    /** The analyser whose result a cached source query reads; any other kind is a fault. */
    static Analyzer readsOf(const MeasurementQuery& query);

    /** Whether two queries ask the same thing, field for field. */
    static bool same(const MeasurementQuery& a, const MeasurementQuery& b);
};

} // namespace korvane::session::detail
