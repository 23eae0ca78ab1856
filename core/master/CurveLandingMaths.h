#pragma once

#include "core/master/CurveRules.h"
#include "core/mastering/clipper/ClipperParams.h"

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** The saturation template of a curve landing: the plan's clipper settings and how the lever
    scales its drive. */
struct CurveSaturation {
    mastering::ClipperParams clipper{};
    /** (10^(d/20) - 1) / (10^(k/20) - 1) for the planned drive d and knob k, so the knob gives
        back the planned drive; 1 without a planned drive. */
    double driveScale = 1.0;
    /** The saturation knob, dB. */
    double knobDb = 6.0;
};

/** One try of a curve landing: the settings it was started with and what its landing gave.
    Results stay NaN (or false) until the try has landed. */
struct CurveTry {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    double u = kNaN;
    double glueMix = kNaN;
    /** The needle cut set for the try, dB; 0 when none. */
    double cutDb = kNaN;
    /** The peak level the cut is set from; cutPeakDb - cutDb is the clip threshold. */
    double cutPeakDb = kNaN;

    /** The measured peak level after the needle cut, dB. */
    double peakDb = kNaN;
    /** The needle cut reached, dB. */
    double cutReachedDb = kNaN;
    double gainDb = kNaN;
    double ceilingDb = kNaN;
    /** Landed loudness per dB of pre-limiter gain, 0.005..1. */
    double slope = kNaN;
    double limiterDb = kNaN;
    double saturationDb = kNaN;
    double glueDb = kNaN;
    double glueBlendDb = kNaN;
    bool underCeiling = false;
    bool met = false;
    bool cutHeld = false;
    double limiterAtTargetDb = kNaN;
    double plannedLimiterDb = kNaN;
    double deviationDb = kNaN;
    double lufsMiss = kNaN;
    std::int32_t passes = 0;
    std::int32_t replayed = 0;
    /** The index of the try's first landing pass row. */
    std::uint32_t firstRow = 0;
    /** The work of the try's landing. */
    std::uint64_t work = 0;
    /** The usual cut of the needle clipper in the try, dB (NaN without a cut). */
    double peakClipP95Db = kNaN;
};

/** What to do after a try. */
struct CurveDecision {
    bool goOn = false;
    /** The saturation amount the next try should measure; NaN when nextU is given. */
    double nextSaturationDb = std::numeric_limits<double>::quiet_NaN();
    /** The next lever; NaN when it is to be found from nextSaturationDb. */
    double nextU = std::numeric_limits<double>::quiet_NaN();
    /** The best try so far, -1 for none. */
    std::int32_t best = -1;
    /** 0 landed or going on, 1 no usable try, 2 saturation at its ceiling, 3 limiter under
        plan at lever 0, 4 lever too weak, 5 renders ran out, 6 no budget. */
    std::uint8_t stop = 0;
};

/** Two tries are comparable when neither cuts needles or their clip thresholds lie within
    0.01 dB. */
bool curveComparable(const CurveTry& a, const CurveTry& b);

/** The planned limiter reduction for a loudness need: limiterA ln(1 + need / limiterB), never
    above the need; 0 unless need > 0. */
double curveLimiterDb(const CurveRules& rules, double needDb);

/** The wet-path reduction k that a parallel blend at mix m needs for a blended reduction b,
    capped at cap (uncapped when cap is NaN). */
double curveGlueKnobDb(double blendDb, double mix, double capDb);

/** The level reduction of a parallel blend of mix m of a path reduced by k dB. */
double curveBlendDb(double knobDb, double mix);

/** The mix at which a path reduced by k dB blends to a reduction of b dB, 0..1. */
double curveMixFor(double knobDb, double blendDb);

/** The saturation knob for lever u: u x knobDb above 1, else knobDb. */
double curveKnobDb(const CurveSaturation& sat, double u);

/** The clipper settings at lever u: below 1 the lever fades the mix in at the knob's drive,
    above 1 it raises the knob. */
mastering::ClipperParams curveSaturationAt(const CurveSaturation& sat, double u);

/** Frames of a 10 ms needle column at the rate, at least 1. */
std::int64_t needlesWidth(double rate);

/** Columns covering the frames, 0 when either is below 1. */
std::int64_t needlesColumns(std::int64_t frames, std::int64_t width);

/** Folds frames [from, to) into the column peaks: a column is zeroed at its first frame and
    then holds the largest sample magnitude over all channels. A scan may resume mid-column. */
void needlesScan(const float* const* channels, int channelCount, std::int64_t from, std::int64_t to,
                 std::int64_t width, float* columns);

/** How far the 99.9th percentile column stands above the 99th, dB (at least 0). Reorders the
    columns. */
double needlesDb(float* columns, std::int64_t count);

/** The needle cut the budget left to the saturation allows, dB. */
double curveCutDb(const CurveRules& rules, double needlesDb, double budgetDb, double limiterDb,
                  double glueDb);

/** The best of the tries that landed under the ceiling and met their target, -1 for none. */
std::int32_t curveBest(const CurveRules& rules, double planDb, const CurveTry* tries, std::int32_t count);

/** The decision after the latest of `count` tries. */
CurveDecision curveDecide(const CurveRules& rules, double planDb, double budgetDb, const CurveTry* tries,
                          std::int32_t count, double uMax);

} // namespace korvane::session::detail
