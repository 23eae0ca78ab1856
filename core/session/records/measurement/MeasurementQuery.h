#pragma once

#include "core/session/records/Kept.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/Snapshot.h"
#include "core/numbers/StorageOverflow.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane::session {

/** A question about a measurement of the source or of a master, answered as plot points. */
struct MeasurementQuery {
    /** 0..14; 7, 8, 12 and 13 are a master's limiter, cut-peaks, glue and saturation gain
        reduction. */
    std::uint8_t kind = 0;
    /** The source's key, or the stamp kept in the master row. */
    std::uint64_t key = 0;
    /** Frame range, `to` excluded. */
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    /** The most points wanted, 1..2048. */
    std::uint32_t resolution = 512;
    /** 120 or 150: which low-end analyser the band kinds read. */
    double crossoverHz = 120.0;
    double lowHz = 20.0;
    double highHz = 250.0;
    /** The master row's id; 0 asks about the source. */
    std::uint32_t master = 0;
    /** Which band level the low-end band kind reads, 0 or 1. */
    std::uint8_t option = 0;
};

/** How a query was answered: the values of QueryView::status and QueryStorage::code. */
enum class QueryStatus : std::uint8_t {
    answered = 0,
    pending = 1,
    unavailable = 2,
    emptyRange = 3,
    outOfRange = 4,
    badResolution = 5,
    staleKey = 6,
    memory = 7,
    malformedQuery = 8,
    halted = 9,
    /** The floating-point environment is unfit. */
    floatingPointEnvironment = 10,
};

/** Stored as `code(s)`; a stored status code read by name: `view.status == QueryStatus::answered`. */
constexpr bool storedCode(QueryStatus) { return true; }

/** The answer to a MeasurementQuery. The spans point into the QueryResult that owns it. */
struct QueryView {
    MeasurementQuery query{};
    std::uint64_t key = 0;
    std::uint64_t revision = 0;
    std::uint64_t origin = 0;
    /** A QueryStatus: 0 answered; 1 pending; 2 unavailable; 3 empty range; 4 out of range; 5 bad
        resolution; 6 stale key; 7 memory; 8 malformed query; 9 halted; 10 floating-point
        environment unfit. */
    std::uint8_t status = code(QueryStatus::pending);
    MeasurementReason reason = MeasurementReason::pending;
    /** The sample rate of the frames the answer speaks of; 0 unknown. */
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    /** Values per point. */
    std::uint32_t stride = 0;
    std::uint64_t available = 0;
    std::uint64_t returned = 0;
    bool complete = false;
    bool fromCache = false;
    std::uint64_t framesRead = 0;
    /** `returned` x `stride` values, point after point. A gain-reduction point is: first frame,
        end frame, smallest reduction over the active frames, largest reduction (dB, positive,
        0 when none), mean over the active frames, frames covered, frames without activity. */
    std::span<const double> values;
    /** The master's row, for the row kind. */
    std::optional<Kept> row;
};

/** What answering a query would allocate: a QueryStatus code (0 answerable, else the status the
    answer would carry), the bytes in all, the largest block and the bytes of the values. */
struct QueryStorage {
    std::uint8_t code = 0;
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    std::uint64_t valuesBytes = 0;
};

/** Owns a QueryView and the values it points into. Movable, not copyable. */
class QueryResult
{
public:
    QueryResult() = default;
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;
    QueryResult(QueryResult&&) noexcept = default;
    QueryResult& operator=(QueryResult&&) noexcept = default;

    /** The most values one answer holds: 8,192 points of 13 values. */
    static constexpr std::size_t kMostValues = 106496;

    /** The bytes copy(view) allocates. */
    static std::uint64_t storageFor(const QueryView& view)
    {
        return view.values.empty() ? 0 : view.values.size() * 8 + 128;
    }

    /** An answer owning a copy of `view` and of its values; more than kMostValues values is a
        fault of the caller. */
    static QueryResult copy(const QueryView& view)
    {
        if (view.values.size() > kMostValues)
            detail::storageOverflow();
        QueryResult result;
        result.values_.assign(view.values.begin(), view.values.end());
        result.view_ = view;
        result.view_.values = std::span<const double>(result.values_);
        return result;
    }

    /** An answer about a master row: `view`'s row points into `rowStorage`, which it keeps. */
    static QueryResult copy(const QueryView& view, Snapshot&& rowStorage)
    {
        QueryResult result = copy(view);
        result.rowStorage_ = std::move(rowStorage);
        return result;
    }

    const QueryView& view() const { return view_; }

private:
    QueryView view_{};
    std::vector<double> values_;
    /** The row kind's copy of a master row and its nested arrays. */
    Snapshot rowStorage_;
};

} // namespace korvane::session
