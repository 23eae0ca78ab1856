#pragma once

#include "core/analysis/BandCrest.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/session/records/measurement/MeasurementStatus.h"

#include <cstdint>
#include <span>

namespace korvane::session::detail {

/** Values of one master crest block record: each of the five bands' peak then level. */
constexpr std::uint64_t kCrestRecordValues = 10;
/** Blocks written per call of the record phase. */
constexpr std::uint64_t kCrestRecordsPerCall = 128;

/** How much of a rendered slice the late crest takes: the chain's latency comes first and is
    skipped, and nothing past `total` (latency + source frames) is kept. */
struct RenderedSpan {
    std::int64_t skip = 0;
    std::int64_t keep = 0;
};

/** The span of the `n` frames rendered from `pushed` on. */
RenderedSpan renderedSpan(std::int64_t pushed, std::int64_t n, std::int64_t latency, std::int64_t total);

/** The crest blocks of a finished analyser: one block of `blockHops` hops starting at every
    hop; 0 when the analyser is not finished. */
std::uint64_t lateCrestBlocks(const analysis::BandCrest& crest, std::int32_t blockHops);

/** Where the late crest ended up after the analyser finished. */
struct LateCrestVerdict {
    /** A MeasurementStatus: 0 pending, 1 ready, 2 unavailable (will not come). */
    std::uint8_t state = code(MeasurementStatus::willNotCome);
    MeasurementReason reason = MeasurementReason::unsupported;
    /** The block records are to be written. */
    bool records = false;
};

/** The source's band-crest measurement as the late crest reads it. */
struct SourceCrestState {
    /** A MeasurementStatus: 0 still running (pending), 1 ready, 2 failed (will not come). */
    std::uint8_t state = 0;
    MeasurementReason reason = MeasurementReason::pending;
    /** The source's grid compares with the master's. */
    bool compatible = false;
};

/** The verdict over a finished analyser of `sourceFrames` frames with `capacity` block records of
    room, against the source's crest. */
LateCrestVerdict lateCrestVerdict(const analysis::BandCrest& crest, std::int32_t blockHops,
                                  std::uint64_t sourceFrames, std::uint64_t capacity, const SourceCrestState& source);

/** Writes block `b`'s ten values (each band's peak, then its level) from the analyser's hops. */
void writeCrestBlock(const analysis::BandCrest& crest, std::int32_t blockHops, std::uint64_t b,
                     std::span<double> out);

} // namespace korvane::session::detail
