#pragma once

#include "core/master/CurveLandingMaths.h"
#include "core/mastering/landing/LandingSettings.h"
#include "core/mastering/clipper/ClipperParams.h"
#include "core/session/records/LoudnessMode.h"
#include "core/toml/embedded/View.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace korvane::session::detail {

/** The numbers a curve master is planned from: the rules, the loudness budget and need, and
    the glue the curve starts with. */
struct CurvePlanValues {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    /** False when the rules or engine values cannot plan a curve master. */
    bool valid = false;
    CurveRules rules{};
    double budgetDb = kNaN;
    /** The source's true peak over its loudness; NaN without a true peak. */
    double plrDb = kNaN;
    double needDb = 0;
    /** The wanted blended glue reduction, its wet-path knob and the blend's mix and cap. */
    double glueWantDb = 0;
    double glueKnobDb = 0;
    double glueMix = kNaN;
    double glueMaxDb = kNaN;
    /** The glue was set on or off by hand. */
    bool glueByHand = false;
    /** The saturation's largest drive for steering, dB. */
    double steerDriveMaxDb = kNaN;
    /** The planned limiter reduction: the rules' base with the curve3 method, else from the budget. */
    double limiterDb = kNaN;
};

/** Plans the curve numbers of `mode` from the engine document, the source's true peak and
    loudness, the target's ceiling and loudness and the hand layer's glue switch (none when the
    hand layer leaves the glue alone). */
CurvePlanValues curvePlanValues(toml::embedded::View engine, LoudnessMode mode, double truePeakDb, double sourceLufs,
                                double ceilingDbTp, double targetLufs, std::optional<bool> handGlue);

/** The saturation template of a curve chain's clipper, with the largest lever in `uMax`: the
    knob reproduces the planned drive, and the lever reaches the steering drive. */
CurveSaturation curveSaturationOf(const mastering::ClipperParams& clipper, bool active, double knobDb,
                                  double steerDriveMaxDb, double& uMax);

/** The solver settings of a curve landing from the main landing's: the real target instead of
    the max twin's, no limiter budget, no asked shares, and the rules' passes and gain search. */
LandingSettings curveLandingSettings(const LandingSettings& main, const CurveRules& rules, double targetLufs,
                                     double referenceLufs, bool rule4Start);

} // namespace korvane::session::detail
