#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace korvane::session {

/** One landing pass of a master, as the session's rows and clients read it. */
struct LandingPass {
    /** Pre-limiter gain of the pass, dB. */
    double gainDb = 0.0;
    /** The limiter ceiling the pass ran with, dBTP. */
    double ceilingAimDb = 0.0;
    /** Integrated loudness of the pass output, LUFS. */
    double integratedLufs = 0.0;
    /** True peak of the pass output, dBTP. */
    double truePeakDb = 0.0;
    /** The limiter's largest gain reduction in the pass, dB. */
    double limiterMaxDb = 0.0;
    /** The true peak stayed at or below the ceiling. */
    bool withinCeiling = false;
    /** The pass went over the limiter budget. */
    bool overBudget = false;
    /** The limiter's 95th-percentile gain reduction, dB, when it was measured. */
    std::optional<double> limiterP95Db;
    /** The pass kind, 0..5 (5: the winning pass rendered again). */
    std::uint8_t kind = 0;
};

/** How a landing ended. */
enum class LandingEnd : std::uint8_t {
    converged = 0,
    unreachable = 1,
    passLimit = 2,
    between = 3,
    unconfirmed = 4,
    cancelled = 5,
    failed = 6,
};

/** One bucket of a gain-reduction trace. */
struct LandingTraceBucket {
    double min = 0.0;
    double max = 0.0;
    double mean = 0.0;
    std::uint64_t frames = 0;
    /** Frames of the bucket left out of its mean. */
    std::uint64_t excluded = 0;
};

/** A view of one bucketed gain-reduction trace over the caller's bucket span. Bucket k of n
    covers [start + floor(k (end - start) / n), start + floor((k + 1) (end - start) / n)). */
struct LandingTrace {
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    std::uint64_t countedFrames = 0;
    std::uint64_t excludedFrames = 0;
    /** The sample rate the frames count at. */
    std::uint32_t rate = 0;
    std::uint32_t buckets = 0;
    /** The bucket values are final. */
    bool ready = false;
    /** The traced stage was active. */
    bool active = false;
    /** The caller's buckets (not owned), `size` of them. */
    const LandingTraceBucket* data = nullptr;
    std::uint64_t size = 0;
};

/** How a master's loudness landing ended, with its pass rows and traces. The spans point into
    storage the session (or the caller) owns. */
struct LandingSummary {
    LandingEnd end = LandingEnd::converged;
    std::uint8_t hint1 = 0;
    std::uint8_t hint2 = 0;
    /** With `end` unreachable: the constraint that stopped it, 1..5, else 0. */
    std::uint8_t constraint = 0;
    /** With `end` between: the two nearest levels, LUFS. */
    std::optional<double> belowLufs;
    std::optional<double> aboveLufs;
    bool landed = false;
    /** Present when landed. */
    std::optional<double> landedLufs;
    std::optional<double> errorLu;
    std::optional<double> absErrorLu;
    std::optional<double> truePeakDb;
    std::optional<double> inputLowShare;
    std::optional<double> inputPresenceShare;
    std::optional<double> winnerShare;
    /** The passes that count for the report. */
    std::uint32_t passes = 0;
    /** Work units spent. */
    std::uint64_t work = 0;
    /** One row per pass record, in order. */
    std::span<const LandingPass> rows;
    std::optional<LandingTrace> limiterTrace;
    std::optional<LandingTrace> cutPeaksTrace;
    bool ceilingBinding = false;
    /** The landing stopped at the limiter wall. */
    bool wall = false;
    std::optional<double> wallSlope;
    std::optional<double> wallP95Db;
};

} // namespace korvane::session
