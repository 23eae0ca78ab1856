/*
 * Lands the master by running the loudness solver several times, each try with another value of u,
 * and delivering the try that ranks best. beginCurve takes the memory and enters curveNeedles;
 * stepCurveNeedles then starts a try at once or first sends the signal through stepCurveFront to
 * measure the peak for the needle cut. curveBegin starts a try and moves to the solve phase, and
 * curveLanded takes its result, records it and either begins another or goes to curveSettle. When
 * no try is usable, curveFallback lands once more with the plan's fallback parameters. The state
 * between steps lives in the CurveLanding that curveLanding owns, where begun - 1 is the index of
 * the newest try.
 */
#include "core/master/Curve3Landing.h"
#include "core/master/CurveLanding.h"
#include "core/master/LandingBudgets.h"
#include "core/master/MasterJob.h"
#include "core/master/Rule4Progress.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvane::session::detail {

using mastering::LoudnessSolution;
using mastering::StepResult;

namespace {

/** Planar float storage of `samples` values (at least one), or null when it cannot be had. */
std::unique_ptr<float[]> floatsOf(std::uint64_t samples)
{
    samples = std::max<std::uint64_t>(samples, 1);
    // Compares by division because the product itself could wrap: with a 32-bit size_t the limit
    // is 4294967295 / 4 = 1073741823 samples.
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(float))
        return nullptr;
    // The closing parentheses zero the array, and nothrow turns an allocation failure into the
    // null that callers test for.
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(samples)]());
}

/** Like `floatsOf`, left uninitialised, for a buffer every reader finds written first (the
    keep buffer, the best try's copy): its pages take memory only once a landing writes them,
    so that a copy no later try needs costs nothing. */
std::unique_ptr<float[]> unwrittenFloatsOf(std::uint64_t samples)
{
    samples = std::max<std::uint64_t>(samples, 1);
    if (samples > std::numeric_limits<std::size_t>::max() / sizeof(float))
        return nullptr;
    // Without closing parentheses the values stay indeterminate, so nothing may read a sample
    // before a landing has written it.
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(samples)]);
}

/** The front pass and the curve3 probe push at most this many frames a call. */
constexpr std::int64_t kFrontBlock = 1048576;

/** The clipper's predicted reduction at the loud share for the applied setting, dB; NaN when
    the chain holds no clipper levels. */
double saturationOf(const mastering::MasteringChain& chain, const mastering::ClipperParams& clipper, double share)
{
    double reduction = 0;
    double median = 0;
    double top = 0;
    // A failed lookup or a non-finite reduction becomes NaN, which keeps "no reading" apart from a
    // true reduction of 0 dB.
    if (!mastering::MasteringChain::clipperChangeDb(chain, clipper, share, reduction, median, top)
        || !std::isfinite(reduction))
        return std::numeric_limits<double>::quiet_NaN();
    return std::max(reduction, 0.0);
}

/** Landed loudness per dB of pre-limiter gain from the newest pair of passes whose gains differ
    by more than 0.05 dB, kept within 0.005..1; NaN without one. */
double slopeOf(const LoudnessSolution& s)
{
    const std::int32_t n = std::clamp(s.passRecords, 0, static_cast<std::int32_t>(s.passes.size()));
    // Walks neighbouring passes from newest to oldest, so the slope describes the region the
    // solver ended in. With fewer than two records the loop does not run and the result is NaN.
    for (std::int32_t i = n - 1; i >= 1; --i) {
        const mastering::SolvePassRecord& a = s.passes[static_cast<std::size_t>(i)];
        const mastering::SolvePassRecord& b = s.passes[static_cast<std::size_t>(i - 1)];
        const double dg = a.gainDb - b.gainDb;
        // The negated comparison also skips a pair whose gain difference is NaN.
        if (!(std::fabs(dg) > 0.05))
            continue;
        // Gains of 6.0 and 5.0 dB that landed at -9.0 and -9.4 LUFS give 0.4 / 1.0 = 0.4.
        const double slope = (a.integratedLufs - b.integratedLufs) / dg;
        if (std::isfinite(slope) && slope > 0)
            return std::clamp(slope, 0.005, 1.0);
        // The first pair far enough apart decides: if its slope is zero, negative or not finite,
        // older pairs are not consulted.
        return std::numeric_limits<double>::quiet_NaN();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Builds the state in a local owner and hands it to curveLanding as the last part of the setup. A
// false return therefore leaves curveLanding, the targets and the phase as they were, though the
// solver may already hold larger buffers.
bool MasterJob::beginCurve()
{
    std::unique_ptr<CurveLanding> made(new (std::nothrow) CurveLanding());
    if (!made)
        return false;
    CurveLanding& l = *made;
    const MasterPlan& p = planned;
    l.rules = p.curveRules;
    l.mode = p.mode;
    l.budgetDb = p.curveBudgetDb;
    l.limiterDb = p.curveLimiterDb;
    l.glueWantDb = p.curveGlueDb;
    l.reportedLevelDb = p.curvePeakDb;
    l.planPeakDb = p.curvePeakDb;
    l.glueMix = p.curveGlueMix;
    l.gainOffsetDb = p.curveLanding.referenceGainDb;
    l.glueUsed = p.curveCompressorActive;
    l.saturationUsed = p.curveUMax > 0;
    l.saturation = p.curveSaturation;
    l.uMax = p.curveUMax;
    l.base = p.curveParams;
    l.settings = p.curveLanding;
    // The fallback's parameters and settings are copied now because curveSettle and curveFallback
    // overwrite planned.ready.params.
    l.fallback = p.ready.params;
    l.fallbackSettings = p.landing;
    l.startU = l.uMax;
    // A finite value here pins the first try and is reported to curveNextStep as fixed; a
    // non-finite one leaves the choice to startU and priorU.
    l.fixedU = p.curveSaturationShare;

    // Both factors are widened first, so that the product is formed in 64 bits.
    const std::uint64_t samples = std::uint64_t{channels} * static_cast<std::uint64_t>(deliveryFrames);
    l.landed.audio = unwrittenFloatsOf(samples);
    if (!l.landed.audio)
        return false;
    l.landed.capacity = static_cast<std::size_t>(samples);

    if (l.rules.curve3) {
        l.columnWidth = curve3FineWidth(deliveryRate, l.rules.cutColumnMs);
        // A negative column count means failure and has to be caught before the casts to unsigned
        // below.
        const std::int64_t n = curve3ColumnCount(deliveryRate, deliveryFrames, l.columnWidth);
        if (n < 0 || l.columnWidth < 1)
            return false;
        l.columnSeconds = static_cast<double>(l.columnWidth) / deliveryRate;
        l.columns = floatsOf(static_cast<std::uint64_t>(n));
        // Room for one internal block at the limiter's oversampled rate, and never below 65536
        // values: 4096 frames at 16 times fill exactly that, while 8192 at 16 times take 131072.
        const std::uint64_t scratchSize = std::max<std::uint64_t>(
            65536, static_cast<std::uint64_t>(std::max(chain.internalBlock, 1))
                       * static_cast<std::uint64_t>(std::max(chain.limiterOversampling, 1)));
        l.scratch = floatsOf(scratchSize);
        if (!l.columns || !l.scratch || !l.work.reserve(static_cast<std::uint64_t>(n)))
            return false;
        l.columnCapacity = static_cast<std::uint64_t>(n);
        l.scratchCapacity = scratchSize;
        // The probe borrows raw pointers into buffers the same CurveLanding owns. They survive the
        // move into curveLanding because that moves the owning pointer, not the object; whoever
        // frees the buffers must reset the probe too.
        l.probe.columnData = l.columns.get();
        l.probe.columnCount = l.columnCapacity;
        l.probe.scratch = l.scratch.get();
        if (p.rule4 && !rule4Setup(l))
            return false;
    } else {
        // Without curve3 the needles are scanned on the source itself, so width and count follow
        // the source's rate and length rather than the delivery's.
        l.scanWidth = needlesWidth(sourceRate);
        l.scanColumnCount = needlesColumns(sourceFrames, l.scanWidth);
        l.scanColumns = floatsOf(static_cast<std::uint64_t>(std::max<std::int64_t>(l.scanColumnCount, 1)));
        if (!l.scanColumns)
            return false;
    }
    // The tries begin in later steps: the solver's keep buffer and pre-limiter cache are taken
    // now, so that no step allocates them.
    if (solver.spareSize < samples) {
        solver.spare = unwrittenFloatsOf(samples);
        if (!solver.spare)
            return false;
        solver.spareSize = static_cast<std::size_t>(samples);
    }
    if (p.preLimiterCacheBytes > 0 && chain.internalBlock > 0) {
        // Integer division rounds down to whole internal blocks: 100000 frames plus 500 of latency
        // in blocks of 512 give 196 blocks, or 100352 frames.
        const std::int64_t frames = (deliveryFrames + chain.latency) / chain.internalBlock * chain.internalBlock;
        if (!solver.cache.prepare(static_cast<std::int32_t>(channels), frames))
            return false;
    }
    // And what the tries' passes grow into, with the copy of the best try.
    if (!solver.reserve(p.curveParams, static_cast<std::int32_t>(channels), static_cast<std::int32_t>(deliveryFrames),
                        p.curveLanding.traceBuckets, sourceRate != deliveryRate ? &feed : nullptr,
                        p.preLimiterCacheBytes > 0, &l.landed.solution))
        return false;
    // No step below can fail, so the job switches over to the new landing as a whole.
    curveLanding = std::move(made);
    targetLufs = p.curveLanding.targetLufs;
    landingTargetLufs = targetLufs;
    phase_ = MasterPhase::curveNeedles;
    return true;
}

// The solve phase counts as running here solely because curveLanding is set; a landing without one
// answers false in the same phase.
bool MasterJob::curveRunning() const
{
    if (!curveLanding)
        return false;
    const auto p = static_cast<std::uint8_t>(phase_);
    return phase_ == MasterPhase::curveNeedles || phase_ == MasterPhase::curveFront || p == 24
           || phase_ == MasterPhase::solve;
}

CurveBarValue MasterJob::curveProgress(double floor, double measureShare)
{
    MasterProgressState s;
    s.phase = static_cast<std::uint8_t>(phase_);
    s.solverState = solver.state;
    s.masterFrames = static_cast<std::uint64_t>(std::max<std::int64_t>(sourceFrames, 0));
    s.deliveryFrames = static_cast<std::uint64_t>(std::max<std::int64_t>(deliveryFrames, 0));
    s.ratesDiffer = sourceRate != deliveryRate;
    s.chainLatency = static_cast<std::uint64_t>(std::max(chain.latency, 0));
    // Progress counts converted output, so the converter's latency is taken off. Early in a run
    // that is negative, as with position 300 and latency 512, and is held at 0 before the unsigned
    // cast.
    s.feedPosition = static_cast<std::uint64_t>(std::max<std::int64_t>(resampler.runPosition - resampler.runLatency, 0));
    s.passPosition = static_cast<double>(pass.meteringPosition);
    s.passTotal = static_cast<double>(deliveryFrames);
    if (!curveLanding)
        return {};
    CurveLanding& l = *curveLanding;
    const std::uint32_t twin = expectedPasses(rules().engine, LoudnessModes::twinOf(planned.mode));
    // The bar takes a pass about to start, or rendered and waiting for its gate, as counted; the
    // solver counts a pass from its render on.
    const bool between = solver.state == mastering::LandingDecision::startPass
                         || solver.state == mastering::LandingDecision::gatePass;
    CurveBarValue value = curveBar(s, l, solver.passCount + (between ? 1 : 0), twin, l.bar, floor, measureShare);
    // Rule 4 replaces the bar alone; the other parts of the value stay as curveBar gave them.
    if (l.rule4.on)
        value.bar = rule4Progress(s, floor);
    return value;
}

// Picks the u of the first try: a finite fixedU wins, otherwise the smaller of startU and priorU.
// With startU 0.8 and priorU 0.5 it begins at 0.5; a NaN priorU leaves 0.8.
StepResult MasterJob::curveFirstTry()
{
    const CurveLanding& l = *curveLanding;
    double u = l.fixedU;
    if (!std::isfinite(u)) {
        u = l.startU;
        if (!std::isnan(l.rules.priorU))
            u = std::min(u, l.rules.priorU);
    }
    return curveBegin(u) ? StepResult::running : fail();
}

// With curve3 a single call starts the landing and the budget is not used. Otherwise each call
// scans up to budget source frames, and the call that reaches the end derives the cut and chooses
// between the front pass and the first try.
StepResult MasterJob::stepCurveNeedles(std::int64_t budget)
{
    if (!curveLanding)
        return fail();
    CurveLanding& l = *curveLanding;
    if (l.rules.curve3) {
        // The fine columns count oversampled frames of the limiter's peak trace.
        l.probe.framesPerColumn = static_cast<std::uint64_t>(l.columnWidth)
                                  * static_cast<std::uint64_t>(std::max(chain.limiterOversampling, 1));
        if (l.rule4.on)
            return rule4Start();
        return curveFirstTry();
    }

    // needleFrames is where the next call resumes, and the minimum shortens the last slice to the
    // end of the source.
    const std::int64_t to = std::min(sourceFrames, l.needleFrames + budget);
    needlesScan(sourceChannels.data(), static_cast<int>(channels), l.needleFrames, to, l.scanWidth,
                l.scanColumns.get());
    l.needleFrames = to;
    if (to < sourceFrames)
        return StepResult::running;

    l.needlesDb = needlesDb(l.scanColumns.get(), l.scanColumnCount);
    l.cutDb = curveCutDb(l.rules, l.needlesDb, l.budgetDb, l.limiterDb, l.glueWantDb);
    // Written so that a NaN cut counts as none. With nothing to cut there is no peak to measure,
    // and the front pass is skipped.
    if (!(l.cutDb > 0)) {
        l.cutDb = 0;
        return curveFirstTry();
    }

    // The front pass measures the peak the needle cut is set from, at the clipper, on the
    // signal every try feeds it.
    mastering::MasteringChainParams front = l.base;
    // The offset gives the clipper the level a try would feed it. The cut fields below are NaN
    // because this pass measures the peak that a cut needs first.
    front.inputGainDb += l.gainOffsetDb;
    front.limiter.peakClip = false;
    front.peakClipCutDb = kNaN;
    front.peakClipPeakDb = kNaN;
    front.startPeakClipDelayOnly = false;
    front.startPeakClipCutDb = kNaN;
    workParams = front;
    // The reset clears state left by earlier audio, which matters because the largest peak is read
    // from the chain when the pass ends.
    mastering::MasteringChain::setParams(chain, workParams);
    mastering::MasteringChain::reset(chain);
    l.frontFrames = 0;
    l.frontThroughConverter = sourceRate != deliveryRate;
    // With differing rates the source is first converted into the delivery's channels over several
    // steps; the chain sees no audio until that run is done.
    if (l.frontThroughConverter
        && !resampler.beginRun(sourceChannels.data(), static_cast<std::int32_t>(channels), sourceFrames,
                               deliveryChannels.data(), deliveryFrames))
        return fail();
    phase_ = MasterPhase::curveFront;
    return StepResult::running;
}

// Runs in two stages: converter steps until the resampler has finished, then slices through the
// front of the chain. The call that completes the conversion returns without touching the chain.
StepResult MasterJob::stepCurveFront(std::int64_t budget)
{
    if (!curveLanding)
        return fail();
    CurveLanding& l = *curveLanding;
    if (l.frontThroughConverter) {
        const StepResult r = resampler.stepRun(budget);
        if (r == StepResult::running)
            return r;
        // Reporting done is not enough: the run must still be active and marked finished,
        // otherwise the converted signal is not used.
        if (r != StepResult::done || !resampler.running || !resampler.runFinished)
            return fail();
        resampler.running = false;
        l.frontThroughConverter = false;
        return StepResult::running;
    }

    // The latency is added so that the last real frames are pushed through the chain's delay.
    const std::int64_t total = deliveryFrames + chain.latency;
    const bool resampled = sourceRate != deliveryRate;
    const std::array<const float*, 16>& input = resampled ? renderInput : sourceChannels;
    const std::int64_t inputFrames = resampled ? deliveryFrames : sourceFrames;
    // Only the stages up to the needle clipper run: nothing of the front pass is delivered.
    const std::int64_t n = std::min({budget, kFrontBlock, total - l.frontFrames});
    // Splits the slice into real input and the silent tail. With 1000 input frames, a latency of
    // 64 and 900 frames done, a slice of 164 holds 100 real frames and 64 of tail.
    const std::int64_t have = std::clamp<std::int64_t>(inputFrames - l.frontFrames, 0, n);
    const auto ch = static_cast<std::int32_t>(channels);
    if (have > 0) {
        std::array<const float*, 16> at{};
        for (std::uint32_t c = 0; c < channels; ++c)
            at[c] = input[c] + l.frontFrames;
        if (!mastering::MasteringChain::runFront(chain, at.data(), ch, have, nullptr, nullptr, false))
            return fail();
    }
    // A null input stands for the tail, so no pointer is formed past the end of the source.
    if (n > have && !mastering::MasteringChain::runFront(chain, nullptr, ch, n - have, nullptr, nullptr, false))
        return fail();
    l.frontFrames += n;
    if (l.frontFrames < total)
        return StepResult::running;

    const double peak = chain.peakClipper.largestPeak;
    // For silence, or a peak at or below -180 dB, scanPeakDb keeps its earlier value instead of
    // taking a meaningless level.
    if (chain.topology.startPeakClip && peak > 0) {
        const double db = 20.0 * math::log10(std::max<double>(peak, 1e-12));
        if (db > -180)
            l.scanPeakDb = db;
    }
    double u = l.startU;
    if (!std::isnan(l.rules.priorU))
        u = std::min(u, l.rules.priorU);
    return curveBegin(u) ? StepResult::running : fail();
}

// The hook curveBegin installs in the solver, with the job as user. It copies the chain's and the
// newest pass's readings into the landing, where fillCurveTry finds them later. Without curve3 it
// returns false and leaves params alone.
bool MasterJob::curveSteer(void* user, mastering::MasteringChainParams& params)
{
    MasterJob& job = *static_cast<MasterJob*>(user);
    CurveLanding& l = *job.curveLanding;
    const mastering::MasteringChain& c = job.chain;
    // Empty bins mean the clipper did not run in this pass, so the levels copied from an earlier
    // pass are kept.
    std::uint64_t counted = 0;
    for (const auto& b : c.clipperLevels.bins)
        counted += b.count;
    if (counted > 0) {
        l.clipperLevels = c.clipperLevels;
        l.clipperSeen = true;
    }
    // The peak clipper's readings are taken under the same rule: it must have examined frames and
    // not merely delayed them. Silence is stored as -200 dB, since NaN already means that nothing
    // was measured.
    if (c.topology.startPeakClip && c.peakClipper.examinedFrames > 0 && !c.peakClipper.delayOnly) {
        const double peak = c.peakClipper.largestPeak;
        l.passPeakDb = peak > 0 ? 20.0 * math::log10(std::max<double>(peak, 1e-12)) : -200.0;
        l.passClipP95Db =
            peakClipP95Of(c.peakClipper.overshootHistogram.data(), c.peakClipper.overshootHistogram.size());
    }
    if (job.solver.passCount > 0) {
        const mastering::SolvePassRecord& pass = job.solver.records[static_cast<std::size_t>(job.solver.passCount - 1)];
        l.passLufs = pass.integratedLufs;
        l.passCeilingDb = pass.ceilingAimDb;
    }
    return l.rules.curve3 ? curve3Steer(&l, params) : false;
}

// Starts the try with index begun. A false return means the try could not be set up or would run
// without the buffers the plan counted on; callers treat that as the failure of the job.
bool MasterJob::curveBegin(double u)
{
    CurveLanding& l = *curveLanding;
    mastering::MasteringChainParams p;
    LandingSettings s;
    if (!curveTryStart(l, u, chain, p, s))
        return false;
    if (l.rule4.on) {
        // The try's slot keeps what the landing runs with: the rule-4 input gain and bypass.
        rule4Try(p, s);
        l.tryParams[static_cast<std::size_t>(l.begun)] = p;
    }
    // Readings of the previous try must not leak into this one. If no pass of this try measures
    // the peak, NaN remains and fillCurveTry takes the cut as reached.
    l.clipperSeen = false;
    l.passPeakDb = kNaN;
    l.passClipP95Db = kNaN;
    chain.peakColumns = l.rules.curve3 ? &l.probe : nullptr;
    // The hook and its user are in place before beginLanding, so the landing starts out steered.
    solver.steer = &MasterJob::curveSteer;
    solver.steerUser = this;
    if (!beginLanding(p, s))
        return false;
    // The keep buffer and the pre-limiter cache were priced; a try without them is not the
    // landing the plan admitted.
    if (solver.spareSize < std::size_t{channels} * static_cast<std::size_t>(deliveryFrames)
        || (planned.preLimiterCacheBytes > 0 && !solver.cacheOn))
        return false;
    // Counted after the landing has started, which makes begun - 1 the running try for
    // fillCurveTry and curveLanded.
    ++l.begun;
    phase_ = MasterPhase::solve;
    return true;
}

// Turns the solver's solution and the readings from curveSteer into the record of the newest try.
// A try that did not land keeps its gain, limiter and slope fields untouched, but its passes and
// work are still counted.
void MasterJob::fillCurveTry(StepResult result)
{
    CurveLanding& l = *curveLanding;
    const std::int32_t n = l.begun - 1;
    CurveTry& t = l.tries[static_cast<std::size_t>(n)];
    mastering::MasteringChainParams& tp = l.tryParams[static_cast<std::size_t>(n)];
    const LoudnessSolution& s = solver.solution;
    if (l.rules.curve3) {
        // Steering may change these three during the landing, so the slot takes the values the
        // solver ended with; curveSettle later delivers from that slot.
        tp.limiter.peakClip = solver.params.limiter.peakClip;
        tp.peakClipCutDb = solver.params.peakClipCutDb;
        tp.peakClipPeakDb = solver.params.peakClipPeakDb;
    }
    // Reaching the loudness against a binding ceiling does not count as landed.
    const bool landed = result == StepResult::done && s.landed && !s.ceilingBinding;
    t.underCeiling = landed;
    t.met = landed && s.status == mastering::SolveStatus::converged;
    t.passes = std::max(s.passRecords, 0);
    t.replayed = 0;
    t.work = static_cast<std::uint64_t>(std::max<std::int64_t>(s.work, 0));
    // Put the levels of the last pass that ran the clipper back where the clipper measures read them.
    if (l.clipperSeen)
        chain.clipperLevels = l.clipperLevels;
    if (landed) {
        const mastering::PassReadings& w = s.winnerReadings;
        t.gainDb = s.winnerGainDb;
        t.ceilingDb = s.winnerCeilingDb;
        // The limiter's usual reduction in the winning pass.
        if (solver.winner >= 1 && solver.winner <= t.passes) {
            // The winner is numbered from 1, so winner 3 reads passes[2].
            const double p95 = s.passes[static_cast<std::size_t>(solver.winner - 1)].limiterP95Db;
            if (std::isfinite(p95))
                t.limiterDb = std::max(p95, 0.0);
        }
        if (l.glueUsed && w.compressorReduction.count > 0 && std::isfinite(w.compressorReduction.mean)) {
            t.glueDb = std::max(w.compressorReduction.mean, 0.0);
            t.glueBlendDb = curveBlendDb(t.glueDb, t.glueMix);
        }
        if (l.saturationUsed)
            t.saturationDb = saturationOf(chain, tp.clipper, l.settings.cutLoudShare);
        t.peakDb = l.passPeakDb;
        t.peakClipP95Db = l.passClipP95Db;
        t.slope = slopeOf(s);
    }
    if (landed && l.rules.curve3) {
        t.limiterAtTargetDb = curve3LimiterAtTarget(s.passes.data(), static_cast<std::size_t>(t.passes), t.gainDb,
                                                    t.ceilingDb, t.limiterDb, landingTargetLufs);
        t.plannedLimiterDb = curve3PlanDb(l.rules, t.saturationDb, t.limiterAtTargetDb);
        // Positive when the limiter works harder than planned: 3.2 dB at the target against 2.5 dB
        // planned gives 0.7.
        t.deviationDb = t.limiterAtTargetDb - t.plannedLimiterDb;
        // Positive when the try came out too loud: -8.9 against a target of -9.0 gives 0.1.
        t.lufsMiss = s.landedLufs - landingTargetLufs;
    }
    // The cut held when the peak the try measured at the needle clipper is the one its threshold
    // was set from. A try whose passes all replayed the clipper's input measured nothing new:
    // its input is the front pass's.
    if (t.cutDb > 0) {
        // A cut of 3 dB from a peak of 1 dB puts the threshold at -2 dB. If the try then measures
        // a peak of 1.4 dB, the cut reached is 3.4 dB, and it held if the tolerance is at least
        // 0.4.
        const double threshold = t.cutPeakDb - t.cutDb;
        t.cutReachedDb = std::isfinite(t.peakDb) ? t.peakDb - threshold : t.cutDb;
        t.cutHeld = std::fabs(t.cutReachedDb - t.cutDb) <= l.rules.cutToleranceDb;
    } else {
        t.cutReachedDb = 0;
        t.cutHeld = true;
    }
}

// Takes the end of a landing and decides what follows. A failed try is not the end of the job: it
// is recorded as not landed and curveNextStep is asked again. Cancelling ends the job at once.
StepResult MasterJob::curveLanded(StepResult result)
{
    CurveLanding& l = *curveLanding;
    const LoudnessSolution& s = solver.solution;
    if (result == StepResult::failed && s.status == mastering::SolveStatus::cancelled)
        return fail();
    // The fallback's landing is final: it is settled with whatever result it had and is neither
    // ranked nor followed by another try.
    if (l.fellBack) {
        l.stop = 7;
        l.fallbackPasses = std::max(s.passRecords, 0);
        if (result == StepResult::done && !rule4Ceiling())
            return fail();
        const StepResult settled = settleLanding(result);
        curveReport();
        return settled;
    }
    if (l.begun < 1)
        return fail();

    // Has to come first, since the totals below read the passes and work it stores in the slot.
    fillCurveTry(result);
    const std::int32_t n = l.begun - 1;
    CurveTry& t = l.tries[static_cast<std::size_t>(n)];
    if (!keepRows())
        return fail();
    l.rows += static_cast<std::uint32_t>(t.passes);
    l.rowFrames += t.work;
    passesBefore += t.passes;
    workBefore += t.work;

    const bool fixed = std::isfinite(l.fixedU);
    const CurveStep next = curveNextStep(l, chain, fixed);
    if (next.another) {
        const std::int32_t best = l.rules.curve3 ? curve3Best(l.rules, l.tries.data(), l.begun, l.uMax)
                                                 : curveBest(l.rules, l.limiterDb, l.tries.data(), l.begun);
        // The next try overwrites the solver's result, so a new best is copied out before
        // curveBegin. If an older try still leads, its copy stays in place.
        if (best == n) {
            if (!saveLanded(solver, l.landed))
                return fail();
            l.keptIndex = n;
        }
        return curveBegin(next.u) ? StepResult::running : fail();
    }
    l.stop = next.stop;
    return curveSettle();
}

// Ranks the tries a last time, brings the best one's audio back into the solver if needed, and
// delivers it through settleLanding.
StepResult MasterJob::curveSettle()
{
    CurveLanding& l = *curveLanding;
    const std::int32_t n = l.begun;
    const std::int32_t best = l.rules.curve3 ? curve3Best(l.rules, l.tries.data(), n, l.uMax)
                                             : curveBest(l.rules, l.limiterDb, l.tries.data(), n);
    if (best < 0)
        return curveFallback();
    // The newest try is still in the solver. An older one must be the copy that was kept, because
    // no other audio exists to restore.
    if (best != n - 1) {
        if (best != l.keptIndex || !restoreLanded(solver, l.landed))
            return fail();
    }
    // The best try's rows go last: the session takes them from the solution after the others.
    const CurveTry& b = l.tries[static_cast<std::size_t>(best)];
    const std::uint32_t first = std::min(b.firstRow, passTableRows);
    const std::uint32_t count = std::min<std::uint32_t>(static_cast<std::uint32_t>(b.passes), passTableRows - first);
    // With 12 rows and a best try of 3 rows from row 4, rows 7 to 11 move down to 4 to 8 and the
    // best ones land on 9 to 11. Lowering the count to 9 then leaves them just outside the table.
    std::rotate(passTable.begin() + first, passTable.begin() + first + count, passTable.begin() + passTableRows);
    passTableRows -= count;
    // The "before" totals cover the other tries alone: passes of 4, 3 and 5 with the second try
    // best go from 12 to 9.
    passesBefore -= b.passes;
    workBefore -= std::min(workBefore, b.work);

    l.chosen = best;
    planned.ready.params = l.tryParams[static_cast<std::size_t>(best)];
    workParams = planned.ready.params;
    if (!rule4Ceiling())
        return fail();
    // The landing is over: later renders of the chain feed no try's columns or steering.
    chain.peakColumns = nullptr;
    solver.steer = nullptr;
    solver.steerUser = nullptr;
    const StepResult settled = settleLanding(StepResult::done);
    // Without a cut there is no clipping figure to report, which NaN expresses.
    peakClipP95Db = b.cutDb > 0 ? b.peakClipP95Db : kNaN;
    curveReport();
    return settled;
}

// Starts the plain landing once no try ranks as usable. A fixed u without rule 4 has no such way
// out and fails.
StepResult MasterJob::curveFallback()
{
    CurveLanding& l = *curveLanding;
    if (std::isfinite(l.fixedU) && !l.rule4.on)
        return fail();
    // Sends the next call of curveLanded into its settling branch, so the tries cannot start over.
    l.fellBack = true;
    // Hooks and column probe are detached before beginLanding, as this landing must run unsteered
    // with its own parameters.
    solver.decideHook = nullptr;
    solver.decideUser = nullptr;
    // Rows and totals of the abandoned tries are dropped, so the final figures describe the
    // fallback landing alone.
    passTableRows = 0;
    passesBefore = 0;
    workBefore = 0;
    targetLufs = l.fallbackSettings.targetLufs;
    planned.ready.params = l.fallback;
    solver.steer = nullptr;
    solver.steerUser = nullptr;
    chain.peakColumns = nullptr;
    if (!beginLanding(l.fallback, l.fallbackSettings))
        return fail();
    phase_ = MasterPhase::solve;
    return StepResult::running;
}

void MasterJob::curveReport()
{
    if (curveLanding)
        report.curve = curveSummary(*curveLanding);
    // The rule 4 summary is stored inside the curve summary, so it needs one to be present.
    if (curveLanding && curveLanding->rule4.on && report.curve)
        report.curve->curve4 = rule4Summary(curveLanding->rule4);
}

} // namespace korvane::session::detail
