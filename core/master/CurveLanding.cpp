/*
 * Carries a curve landing from one try to the next, with everything the steps share held in
 * CurveLanding. Starting a try turns a lever position into chain parameters and solver settings;
 * while it runs, steering re-aims the limiter's peak clip between passes; afterwards the newest
 * try's readings decide the next lever or a stop code. A start fills slot `begun` without
 * advancing it, whereas the decision reads slot `begun - 1`, so `begun` has to go up and the
 * readings have to be filled in between. A finished solver result can be copied aside and put
 * back, which lets a later, worse try be dropped. The summary is built last, from the chosen try.
 */
#include "core/master/CurveLanding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvane::session::detail {

bool saveLanded(const mastering::LoudnessSolver& solver, LandedCopy& copy)
{
    if (solver.state != mastering::LandingDecision::done || solver.output == nullptr || solver.channels <= 0
        || solver.outputFrames <= 0)
        return false;
    const std::size_t frames = static_cast<std::size_t>(solver.outputFrames);
    // The copy is planar: channel c starts at sample c * frames, so 2 channels of 1000 frames put
    // the second channel at 1000. restoreLanded relies on the same stride.
    const std::size_t samples = static_cast<std::size_t>(solver.channels) * frames;
    // The buffer only grows, so a shorter landing reuses it; `capacity` counts samples over all
    // channels, not frames.
    if (copy.capacity < samples) {
        std::unique_ptr<float[]> grown(new (std::nothrow) float[samples]);
        if (!grown)
            return false;
        copy.audio = std::move(grown);
        copy.capacity = samples;
    }
    for (std::int32_t c = 0; c < solver.channels; ++c) {
        if (solver.output[c] == nullptr)
            return false;
        std::memcpy(copy.audio.get() + static_cast<std::size_t>(c) * frames, solver.output[c], frames * sizeof(float));
    }
    try {
        copy.solution = solver.solution;
    } catch (const std::bad_alloc&) {
        // The audio has already been overwritten here, so the copy must lose its validity;
        // otherwise restoreLanded could pair this audio with an earlier solution.
        copy.valid = false;
        return false;
    }
    copy.channels = solver.channels;
    copy.frames = solver.outputFrames;
    copy.params = solver.params;
    copy.verifyTruePeakDb = solver.verifyTruePeakDb;
    copy.verifyLufs = solver.verifyLufs;
    copy.passGateLufs = solver.passGateLufs;
    copy.landedLufs = solver.landedLufs;
    copy.winner = solver.winner;
    copy.chosenPassCount = solver.chosenPassCount;
    copy.passCount = solver.passCount;
    copy.valid = true;
    return true;
}

bool restoreLanded(mastering::LoudnessSolver& solver, const LandedCopy& copy)
{
    // A later try that ended without a landing leaves the solver stopped; the kept landing
    // still goes back, and the solver is finished with it.
    const bool ended =
        solver.state == mastering::LandingDecision::done || solver.state == mastering::LandingDecision::stopped;
    // Channel and frame counts must match exactly, because the frame count is also the stride of
    // the kept audio.
    if (!copy.valid || !ended || solver.output == nullptr
        || copy.channels != solver.channels || copy.frames != solver.outputFrames || copy.frames <= 0
        || copy.capacity < static_cast<std::size_t>(copy.channels) * static_cast<std::size_t>(copy.frames))
        return false;
    const std::size_t frames = static_cast<std::size_t>(copy.frames);
    // Every channel pointer is checked before the first write, so a refusal leaves the solver's
    // audio as it was.
    for (std::int32_t c = 0; c < copy.channels; ++c)
        if (solver.output[c] == nullptr)
            return false;
    // The solution's lane rows are the one part that allocates; take them before any audio moves.
    try {
        solver.solution = copy.solution;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (std::int32_t c = 0; c < copy.channels; ++c)
        std::memcpy(solver.output[c], copy.audio.get() + static_cast<std::size_t>(c) * frames, frames * sizeof(float));
    solver.params = copy.params;
    solver.verifyTruePeakDb = copy.verifyTruePeakDb;
    solver.verifyLufs = copy.verifyLufs;
    solver.passGateLufs = copy.passGateLufs;
    solver.landedLufs = copy.landedLufs;
    solver.winner = copy.winner;
    solver.chosenPassCount = copy.chosenPassCount;
    solver.passCount = copy.passCount;
    // A stopped solver becomes done again here, which is also the state saveLanded insists on.
    solver.state = mastering::LandingDecision::done;
    return true;
}

bool curve3Steer(void* state, mastering::MasteringChainParams& params)
{
    auto& landing = *static_cast<CurveLanding*>(state);
    const mastering::PeakColumns& probe = landing.probe;
    // A partly filled column counts as a whole one: with currentColumn 12 and 30 frames in it, 13
    // columns are analysed. The clamp below keeps the count inside the allocated columns.
    std::uint64_t filled = probe.currentColumn + (probe.framesInColumn > 0 ? 1 : 0);
    filled = std::min(filled, landing.columnCapacity);
    Curve3NeedleReport report =
        curve3Needles(landing.rules, landing.columns.get(), filled, landing.columnSeconds,
                      landing.rules.cutEventsPerSecond, landing.work);
    const double gain = params.preLimiterGainDb;
    // Nothing has been stored yet, so a pass without a finite peak or gain leaves both the
    // parameters and the previous steering notes alone.
    if (!std::isfinite(report.peakDb) || !std::isfinite(gain))
        return false;
    // Rule 4 may replace the cut, so it has to run before the cut is noted and before the
    // threshold is worked out from it.
    if (landing.rule4.on)
        report.cutDb = rule4CutDb(landing.rule4.rules, report.cutDb, report.peakDb, landing.passLufs,
                                  landing.passCeilingDb);
    landing.needles = report;
    landing.steerGainDb = gain;
    landing.steerPeakDb = report.peakDb - gain;
    landing.steerCutDb = report.cutDb;
    // The column peak includes the pre-limiter gain, and the clip levels are kept without it. A
    // peak of 3 dB, a gain of 5 dB and a cut of 1.5 dB give a threshold of -3.5 dB.
    const double threshold = report.peakDb - gain - report.cutDb;
    const double current = params.peakClipPeakDb - params.peakClipCutDb;
    // A clip that is already on and within tolerance stays put, so small changes in the analysis
    // do not count as a steering. The notes above are refreshed even so.
    if (params.limiter.peakClip && std::isfinite(current)
        && std::fabs(current - threshold) <= landing.rules.cutToleranceDb)
        return false;
    params.limiter.peakClip = true;
    params.peakClipPeakDb = report.peakDb - gain;
    params.peakClipCutDb = report.cutDb;
    ++landing.steers;
    return true;
}

namespace {

/** The clipper's predicted change for `clipper` at the loud share, or false. */
bool clipperChange(const mastering::MasteringChain& chain, const mastering::ClipperParams& clipper, double loudShare,
                   double& reductionDb, double& levelDb)
{
    double top = 0;
    return mastering::MasteringChain::clipperChangeDb(chain, clipper, loudShare, reductionDb, levelDb, top);
}

} // namespace

bool curveTryStart(CurveLanding& landing, double lever, const mastering::MasteringChain& chain,
                   mastering::MasteringChainParams& params, LandingSettings& settings)
{
    const std::int32_t n = landing.begun;
    if (n >= CurveLanding::kTries || n < 0)
        return false;
    if (landing.rules.curve3) {
        // The scratch must hold one oversampled block: 512 frames at 4 times need 2048 floats.
        // Negative or zero chain values are raised first so that the unsigned product cannot wrap.
        const std::uint64_t need = static_cast<std::uint64_t>(std::max(chain.internalBlock, 0))
                                   * static_cast<std::uint64_t>(std::max(chain.limiterOversampling, 1));
        if (!chain.topology.limiter || !landing.scratch || landing.scratchCapacity < need || !landing.columns)
            return false;
    }
    // Each try is built from the plan's base and not from the previous try's parameters, so
    // adjustments do not pile up from try to try.
    mastering::MasteringChainParams p = landing.base;

    // The needle reference: the newest measured peak, else the needle scan's, else the plan's.
    double reference = std::isfinite(landing.scanPeakDb) ? landing.scanPeakDb : landing.planPeakDb;
    for (std::int32_t i = n - 1; i >= 0; --i)
        if (std::isfinite(landing.tries[i].peakDb)) {
            reference = landing.tries[i].peakDb;
            break;
        }
    if (landing.cutDb > 0) {
        p.startPeakClipCutDb = landing.cutDb;
        p.startPeakClipPeakDb = reference;
        p.startPeakClipDelayOnly = false;
    }

    // The glue mix: the second try aims the first's measured glue at the wanted blend, later
    // tries keep the second's.
    double mix = landing.glueMix;
    // With a first glue reading of 6 dB and 3 dB wanted, curveMixFor gives a mix of about 0.59.
    // Without a finite reading the second try keeps the plan's mix.
    if (n == 1 && std::isfinite(landing.tries[0].glueDb))
        mix = curveMixFor(landing.tries[0].glueDb, landing.glueWantDb);
    else if (n >= 2)
        mix = landing.tries[1].glueMix;
    if (landing.glueUsed) {
        p.compressorMix = mix;
        if (landing.rules.curve3)
            p.compressor.rangeDb = curve3GlueRangeDb(landing.glueWantDb, mix, landing.base.compressor.rangeDb);
    }

    // A NaN lever is passed on as NaN, not clamped to an end of the range.
    const double u = lever < 0 ? 0.0 : (std::isnan(lever) ? lever : std::min(lever, landing.uMax));
    if (landing.saturationUsed)
        p.clipper = curveSaturationAt(landing.saturation, u);

    // The solver starts from the newest try that landed under the ceiling.
    LandingSettings s = landing.settings;
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const CurveTry& t = landing.tries[i];
        if (!t.underCeiling || !std::isfinite(t.gainDb))
            continue;
        double gain = t.gainDb;
        if (std::isfinite(t.slope))
            s.curveB = t.slope;
        // The clipper change also shifts the level, so its predicted shift is taken off the
        // starting gain: 6 dB with a shift of -0.5 dB starts at 6.5 dB. This applies only when the
        // gain comes from the immediately preceding try.
        if (landing.rules.curve3 && landing.saturationUsed && i == n - 1) {
            double reduction = 0;
            double level = 0;
            if (clipperChange(chain, p.clipper, s.cutLoudShare, reduction, level) && std::isfinite(level))
                gain -= level;
        }
        s.targetOverReferenceDb = gain;
        break;
    }

    // Only the inputs are recorded; the readings keep their defaults, so results left in this slot
    // cannot pass for the new try's.
    CurveTry fresh;
    fresh.u = u;
    fresh.glueMix = mix;
    fresh.cutDb = landing.cutDb;
    fresh.cutPeakDb = reference;
    fresh.firstRow = landing.rows;
    landing.tries[n] = fresh;
    landing.tryParams[n] = p;
    params = p;
    settings = s;
    return true;
}

double curveUFor(const CurveLanding& landing, const mastering::MasteringChain& chain, double wantedDb)
{
    if (!std::isfinite(wantedDb) || !landing.saturationUsed)
        return std::numeric_limits<double>::quiet_NaN();
    if (wantedDb <= 0)
        return 0.0;
    const double share = landing.settings.cutLoudShare;
    const auto changeAt = [&](double u, double& out) {
        double level = 0;
        return clipperChange(chain, curveSaturationAt(landing.saturation, u), share, out, level) && std::isfinite(out);
    };
    double hi = landing.uMax;
    double top = 0;
    // The top of the range is measured first: it answers wishes beyond reach with uMax and gives
    // the bisection an upper end known to exceed the wanted change.
    if (!changeAt(hi, top))
        return std::numeric_limits<double>::quiet_NaN();
    if (wantedDb >= top)
        return hi;
    double lo = 0;
    // Bisection, which relies on the reduction growing with the lever: `lo` stays below the wanted
    // change and `hi` at or above it. Forty halvings shrink a range of 2 to about 2e-12. One
    // failed measurement gives NaN, not a half-finished lever.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        double at = 0;
        if (!changeAt(mid, at))
            return std::numeric_limits<double>::quiet_NaN();
        if (at < wantedDb)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

CurveStep curveNextStep(const CurveLanding& landing, const mastering::MasteringChain& chain, bool fixed)
{
    CurveStep out;
    const std::int32_t n = std::clamp(landing.begun, 0, CurveLanding::kTries);
    const CurveDecision d = landing.rules.curve3
                                ? curve3Decide(landing.rules, landing.tries.data(), n, landing.uMax)
                                : curveDecide(landing.rules, landing.limiterDb, landing.budgetDb, landing.tries.data(), n,
                                              landing.uMax);
    out.best = d.best;
    out.stop = d.stop;
    // The check on n also protects the read of tries[n - 1] below.
    if (fixed || !d.goOn || n < 1)
        return out;
    const CurveTry& last = landing.tries[n - 1];
    // A decision that repeats a try names the lever itself; one that aims elsewhere names a
    // saturation in dB, which has to be searched for on the chain.
    const double u = std::isfinite(d.nextU) ? d.nextU : curveUFor(landing, chain, d.nextSaturationDb);
    if (!std::isfinite(u)) {
        out.stop = 4;
        return out;
    }
    // Repeating a lever is pointless only after a try that succeeded in full. If it missed its
    // target or lost its cut, the same lever may run again.
    if (std::fabs(u - last.u) <= 0.001 && last.underCeiling && last.met && last.cutHeld) {
        out.stop = u >= landing.uMax ? 2 : u <= 0 ? 3 : 4;
        return out;
    }
    out.another = true;
    out.u = u;
    out.stop = 0;
    return out;
}

namespace {

// Turns NaN and infinities into an empty optional, so a reading that was never taken shows as
// absent and not as a number.
std::optional<double> valueOf(double v)
{
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

MasterCurve curveSummary(const CurveLanding& landing)
{
    MasterCurve out;
    out.limiterBudgetDb = std::isfinite(landing.budgetDb) ? landing.budgetDb : 0.0;
    out.cutBudgetDb = std::isfinite(landing.cutDb) ? landing.cutDb : 0.0;
    std::int64_t whole = 0;
    std::int64_t replayed = 0;
    const std::int32_t tries = std::clamp(landing.begun, 0, CurveLanding::kTries);
    for (std::int32_t i = 0; i < tries; ++i) {
        // Replayed passes are counted apart from whole renders: 6 passes with 2 replayed add 4 and
        // 2. The fallback's passes are added to those of the tries before it.
        whole += std::max(landing.tries[i].passes - landing.tries[i].replayed, 0);
        replayed += std::max(landing.tries[i].replayed, 0);
    }
    if (landing.fellBack) {
        whole += std::max(landing.fallbackPasses - landing.fallbackReplayed, 0);
        replayed += std::max(landing.fallbackReplayed, 0);
    }
    out.wholeRenders = static_cast<std::uint32_t>(whole);
    out.replayedRenders = static_cast<std::uint32_t>(replayed);
    out.steeringStop = landing.fellBack ? 7 : landing.stop;
    // After a fallback, or without a valid chosen try, the stage entries keep their defaults,
    // since no try describes the result.
    if (landing.fellBack || landing.chosen < 0 || landing.chosen >= tries)
        return out;

    const CurveTry& t = landing.tries[landing.chosen];
    const double tolerance = landing.rules.toleranceDb;
    out.cut.planned = valueOf(landing.cutDb);
    out.cut.taken = landing.cutDb > 0 ? valueOf(t.cutReachedDb) : std::optional<double>(0.0);
    out.cut.measured = valueOf(t.peakDb);
    out.cut.stop = t.cutHeld ? 0 : 1;

    out.glue.planned = valueOf(landing.glueWantDb);
    // Unused glue counts as met when the plan wanted no more than the tolerance, and also when the
    // wanted value is NaN. Used glue with a NaN reading counts as missed.
    const bool glueMet = landing.glueUsed ? std::fabs(t.glueBlendDb - landing.glueWantDb) <= tolerance
                                          : !(landing.glueWantDb > tolerance);
    if (landing.glueUsed) {
        out.glue.taken = valueOf(t.glueBlendDb);
        // The `measured` slot differs by stage: here it carries the mix, for saturation the lever,
        // for the limiter the ceiling and for the cut the peak.
        out.glue.measured = valueOf(t.glueMix);
    }
    out.glue.stop = glueMet ? 0 : 1;

    out.saturation.taken = valueOf(t.saturationDb);
    out.saturation.measured = valueOf(t.u);
    out.saturation.stop = landing.saturationUsed ? landing.stop : 3;

    // In curve3 each try carries its own planned reduction and deviation; otherwise one plan holds
    // for the whole landing.
    const double planned = landing.rules.curve3 ? t.plannedLimiterDb : landing.limiterDb;
    out.limiter.planned = valueOf(planned);
    out.limiter.taken = valueOf(t.limiterDb);
    out.limiter.measured = valueOf(t.ceilingDb);
    const double off = landing.rules.curve3 ? t.deviationDb : t.limiterDb - planned;
    const bool onPlan = std::fabs(off) <= tolerance;
    out.limiterOutcomeKnown = true;
    // On plan reports 0 whatever the landing's stop code; off plan reports at least 1, so a miss
    // cannot read as 0 even when the stop code is 0.
    out.limiterOutcome = onPlan ? 0 : std::max<std::uint8_t>(landing.stop, 1);
    out.limiter.stop = out.limiterOutcome;
    if (landing.saturationUsed)
        out.knobDriveDb = valueOf(curveKnobDb(landing.saturation, t.u));
    return out;
}

} // namespace korvane::session::detail
