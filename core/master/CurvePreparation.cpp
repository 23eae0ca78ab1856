/*
 * Turns the engine document and a source's levels into the starting numbers of a curve master,
 * then derives the saturation template and solver settings for its landing. The plan carries the
 * rules and the steering drive limit that the other two functions take as inputs. Nothing is kept
 * between calls.
 */
#include "core/master/CurvePreparation.h"

#include "core/master/Curve3Landing.h"
#include "core/master/EngineValues.h"
#include "core/master/LandingBudgets.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

CurvePlanValues curvePlanValues(toml::embedded::View engine, LoudnessMode mode, double truePeakDb, double sourceLufs,
                                double ceilingDbTp, double targetLufs, std::optional<bool> handGlue)
{
    CurvePlanValues v;
    v.rules = curveRules(engine, mode);
    v.budgetDb = maxBudgetDb(engine, mode);
    v.glueMix = engineNumber(engine, "glue.mix");
    const toml::embedded::View domain = engineNode(engine, "glue.domain");
    v.glueMaxDb = domain.childCount() == 2 ? domain.child(1).value() : CurvePlanValues::kNaN;
    v.steerDriveMaxDb = engineNumber(engine, "saturation.steerDriveMaxDb");
    // Returning here leaves `valid` false and the fields below at their defaults, so a
    // `glueWantDb` of 0 or a NaN `limiterDb` says nothing until `valid` has been checked.
    if (!v.rules.valid || !std::isfinite(v.budgetDb) || !(v.glueMix > 0) || !std::isfinite(v.glueMaxDb)
        || !(v.steerDriveMaxDb > 0))
        return v;

    const bool curve3 = v.rules.curve3;
    v.plrDb = truePeakDb - sourceLufs;
    v.needDb = curve3 ? curve3NeedDb(v.rules, v.plrDb, ceilingDbTp, targetLufs) : 0.0;
    const double shared = curve3 ? curve3GlueWantDb(v.rules, v.needDb, v.plrDb) : v.rules.glueShare * v.budgetDb;
    // A hand switch decides first: on asks for the shared amount, off for 0. Without one, curve3
    // starts with no glue and the curve family takes its share of the budget: 0.25 of 8 dB asks
    // for 2 dB.
    if (handGlue.has_value()) {
        v.glueWantDb = *handGlue ? shared : 0.0;
        v.glueByHand = *handGlue;
    } else {
        v.glueWantDb = curve3 ? 0.0 : v.rules.glueShare * v.budgetDb;
    }
    v.glueKnobDb = curveGlueKnobDb(v.glueWantDb, v.glueMix, v.glueMaxDb);
    v.limiterDb = curve3 ? v.rules.limiterBaseDb : curveLimiterDb(v.rules, v.budgetDb);
    v.valid = true;
    return v;
}

CurveSaturation curveSaturationOf(const mastering::ClipperParams& clipper, bool active, double knobDb,
                                  double steerDriveMaxDb, double& uMax)
{
    CurveSaturation s;
    s.clipper = clipper;
    s.knobDb = knobDb;
    const double drive = clipper.driveDb;
    // A 3 dB drive with a 6 dB knob gives (1.413 - 1) / (1.995 - 1), about 0.41. `knobDb` must not
    // be 0, since this and `uMax` divide by it.
    s.driveScale = active && drive > 0
                       ? (math::exp10(drive / 20.0) - 1.0) / (math::exp10(knobDb / 20.0) - 1.0)
                       : 1.0;
    // Above lever 1 the knob is u x knobDb, so a 12 dB limit over a 6 dB knob allows u up to 2.
    uMax = active ? steerDriveMaxDb / knobDb : 0.0;
    return s;
}

LandingSettings curveLandingSettings(const LandingSettings& main, const CurveRules& rules, double targetLufs,
                                     double referenceLufs, bool rule4Start)
{
    LandingSettings s = main;
    s.targetLufs = targetLufs;
    s.limiterBudgetDb = LandingSettings::kInf;
    s.budgetKind = 2;
    s.firstQuantile = 0.95;
    s.maxMode = false;
    s.limiterSlopeBelow = 0;
    s.machineGlueDb = LandingSettings::kNaN;
    s.machineSaturationDb = LandingSettings::kNaN;
    s.machineNeedlesDb = LandingSettings::kNaN;
    // Negative counts become 0 before the cast, as -1 would wrap to 4294967295 passes.
    s.passes = rule4Start ? 32u : static_cast<std::uint32_t>(std::max(rules.passes, 0));
    s.targetOverReferenceDb = targetLufs - referenceLufs;
    s.curveA = rules.gainProbeDb;
    s.curveB = rules.gainSlope;
    s.curveSettings = true;
    return s;
}

} // namespace korvane::session::detail
