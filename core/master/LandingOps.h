#pragma once

#include "core/config/Engine.h"
#include "core/master/LandingPlan.h"
#include "core/mastering/landing/LoudnessSolution.h"
#include "core/session/records/master/LandingSummary.h"
#include "core/text/Fact.h"

#include <cstdint>
#include <optional>
#include <span>

namespace korvane::session {

/** Reads a finished landing into the flat records the session, its clients and the report texts
    read, answers frame-range questions about its traces, and derives a landing's settings from
    the engine rules. Static operations over caller-owned storage: none allocates, none throws;
    every one checks its inputs and answers false or 0 instead of failing. */
struct LandingOps {
    /** The solver settings for a landing from `inputLufs` to `targetLufs` under `ceilingDbTp`,
        rendered at `rateA` and delivered at `rateB`. `hasInputLoudness` says whether the source's
        loudness was measured at all. A refusal keeps the settings at their defaults. */
    static LandingPlan plan(const config::Engine& engine, bool hasInputLoudness, double inputLufs,
                            double targetLufs, double ceilingDbTp, double rateA, double rateB);

    /** Summarizes a landing into `out`, its pass rows into `rows` (at least one per pass record),
        without traces. False, with nothing written, when the solution's counts are out of range,
        `rows` is too short, or a landed solution lacks a finite landed reading. */
    static bool summarize(const mastering::LoudnessSolution& solution, std::span<LandingPass> rows,
                          LandingSummary& out);

    /** `summarize`, and with `rate` (the frames' sample rate) non-zero also the limiter and peak
        cut traces, every bucket at once, into the caller's bucket spans. */
    static bool summarize(const mastering::LoudnessSolution& solution, std::span<LandingPass> rows,
                          std::span<LandingTraceBucket> limiterBuckets, std::span<LandingTraceBucket> cutPeaksBuckets,
                          std::uint32_t rate, LandingSummary& out);

    /** `summarize` of a landing that follows earlier ones in the same job: its rows are written
        from index `passOffset` on, and its pass count and work are offset by the earlier
        landings' `passOffset` passes and `frameOffset` work. No traces. */
    static bool summarize(const mastering::LoudnessSolution& solution, std::uint32_t passOffset,
                          std::uint64_t frameOffset, std::span<LandingPass> rows, LandingSummary& out);

    /** Converts the solution's pass records (at most 12) into `rows`. */
    static bool passRows(const mastering::LoudnessSolution& solution, std::span<LandingPass> rows);

    /** Copies the traces of a summarized landing in bounded steps: at most `perCall` buckets of
        every trace a call from `cursor` on (0 at the first call), filling the summary's limiter
        and peak cut views and, for a non-empty `glue` or `saturation` span, `glueTrace` and
        `saturationTrace`. True once every bucket is copied; false while buckets remain and on a
        refusal (bad spans, `rate` or `perCall` 0, a cursor past the end, a later call without
        the views of the first). A refused later call keeps what earlier calls copied. */
    static bool stepTraces(const mastering::LoudnessSolution& solution, std::span<LandingTraceBucket> limiter,
                           std::span<LandingTraceBucket> cutPeaks, std::span<LandingTraceBucket> glue,
                           std::span<LandingTraceBucket> saturation, std::uint32_t rate, LandingSummary& out,
                           std::optional<LandingTrace>& glueTrace, std::optional<LandingTrace>& saturationTrace,
                           std::uint32_t& cursor, std::uint32_t perCall);

    /** `stepTraces` of the limiter and peak cut traces alone. */
    static bool stepTraces(const mastering::LoudnessSolution& solution, std::span<LandingTraceBucket> limiter,
                           std::span<LandingTraceBucket> cutPeaks, std::uint32_t rate, LandingSummary& out,
                           std::uint32_t& cursor, std::uint32_t perCall);

    /** Groups the buckets of `trace` that cover [fromFrame, toFrame) into at most `rows` rows of
        7 values each in `out`: start frame, end frame, least minimum, largest maximum (never
        below 0), mean weighted by counted frames, frames, excluded frames. Answers the rows
        written; 0 for a trace that is not ready or not whole, a range outside it, `rows` outside
        1..2048, or `out` too short. */
    static std::uint32_t query(const LandingTrace& trace, std::uint64_t fromFrame, std::uint64_t toFrame,
                               std::uint32_t rows, std::span<double> out);

    /** `query` over the whole trace. */
    static std::uint32_t query(const LandingTrace& trace, std::uint32_t rows, std::span<double> out);

    /** The buckets that cover [fromFrame, toFrame): the first in the low 32 bits, the end
        (exclusive) in the high 32 bits; 0 when the trace has no whole bucket span or the range
        is not inside it. */
    static std::uint64_t bucketRange(const LandingTrace& trace, std::uint64_t fromFrame, std::uint64_t toFrame);

    /** The first frame of bucket `k` (0..buckets; `buckets` gives the end frame) of a trace:
        buckets split its span into nearly equal parts, the remainder spread evenly. */
    static std::uint64_t bucketStart(const LandingTrace& trace, std::uint64_t k);
};

} // namespace korvane::session
