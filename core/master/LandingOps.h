#pragma once

#include "core/config/Engine.h"
#include "core/master/LandingPlan.h"
#include "core/session/LandingSummary.h"
#include "core/text/Fact.h"

#include <cstdint>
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

namespace detail {

/** A dB amount for the report text with no more decimals than it needs (0, 1 or 2, judged on
    the amount rounded to hundredths, itself capped at 1,000,000; a negative or non-finite
    amount counts as 0). */
text::Arg trimmedValueArg(double value);

} // namespace detail

} // namespace korvane::session
