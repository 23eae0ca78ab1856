#pragma once

#include "core/master/CurveLandingMaths.h"
#include "core/mastering/landing/LandingRecords.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace korvane::session::detail {

/** The working storage of the needle analysis, sized for a number of columns. */
struct Curve3NeedleWork {
    /** Candidate column indices, ordered by value. */
    std::vector<std::uint32_t> heap;
    /** Union of cut columns into events: parent, the event's first column and its size. */
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> size;
    /** Columns cut so far, and the first columns of events; a bit per column. */
    std::vector<std::uint64_t> cut;
    std::vector<std::uint64_t> starts;
    /** The event starts one cut made, at most 65 (more are not told apart). */
    std::vector<std::uint64_t> changed;
    std::uint64_t capacity = 0;

    /** Sizes the work for `columns` columns; false (and empty) when the memory is not there. */
    bool reserve(std::uint64_t columns) noexcept;
};

inline constexpr std::size_t kCurve3Depths = 161;

/** What the needle analysis found. */
struct Curve3NeedleReport {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double peakDb = kNaN;
    double thresholdDb = kNaN;
    double cutDb = 0.0;
    double eventsPerSecond = kNaN;
    double runMs = kNaN;
    /** The worst event rate and the longest event when cutting k x curveStepDb below the peak. */
    std::array<float, kCurve3Depths> eventsPerSecondAt{};
    std::array<float, kCurve3Depths> runMsAt{};
    std::uint64_t depths = 0;
};

/** The loudness need of a source from its peak-to-loudness ratio over the room between target
    and ceiling, dB (at least 0). */
double curve3NeedDb(const CurveRules& rules, double plrDb, double ceilingDb, double targetLufs);

/** The glue reduction wanted for a need, growing with the PLR, at most glueMaxDb. */
double curve3GlueWantDb(const CurveRules& rules, double needDb, double plrDb);

/** The glue's wet-path range that a blend at mix m needs for a reduction of k dB; cap when
    it cannot be had. */
double curve3GlueRangeDb(double knobDb, double mix, double capDb);

/** The planned limiter reduction for a saturation amount: the base below the soft band, a line
    above it, and the current reading clamped to base..soft inside it. */
double curve3PlanDb(const CurveRules& rules, double saturationDb, double currentDb);

/** Frames of a fine column of `ms` milliseconds, at least 1. */
std::int64_t curve3FineWidth(double rate, double ms);

/** Columns covering frames + ceil(x) frames, 0 on overflow or a width below 1. */
std::int64_t curve3ColumnCount(double x, std::int64_t frames, std::int64_t width);

/** Bytes of the fine columns and their needle work. */
std::uint64_t curve3NeedleBytes(std::uint64_t columns);

/** The clip threshold over the column peaks that keeps the cut events at most `rate` per
    second and each at most cutRunMaxMs long, with the event table per cut depth. */
Curve3NeedleReport curve3Needles(const CurveRules& rules, const float* columns, std::uint64_t count,
                                 double columnSeconds, double rate, Curve3NeedleWork& work);

/** The try's limiter reduction moved to the target loudness along the slope to a partner pass
    at the same ceiling, by at most 1 dB, never below 0. */
double curve3LimiterAtTarget(const mastering::SolvePassRecord* passes, std::size_t count, double gainDb,
                             double ceilingDb, double limiterDb, double targetLufs);

/** The best curve3 try, -1 for none. */
std::int32_t curve3Best(const CurveRules& rules, const CurveTry* tries, std::int32_t count, double uMax);

/** The decision after the latest of `count` curve3 tries. */
CurveDecision curve3Decide(const CurveRules& rules, const CurveTry* tries, std::int32_t count, double uMax);

} // namespace korvane::session::detail
