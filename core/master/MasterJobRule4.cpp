/*
 * Walks the rule-4 drive by trial: a drive is proposed, the delivery is rendered through the
 * chain's front at that drive, loudness and peaks are measured, and the figures go into the record
 * that the next proposal is made from. Setup comes first, then the start, then repeated steps
 * until the walk reports itself done and the landing proper begins. A probe runs either inline or,
 * when a ring exists, in windows whose five units can be stepped through runUnit. Both paths share
 * the landing's rule4 state, where taken counts the frames fed, begun marks a probe under way and
 * feeding marks resampling. Later methods seed the limiter solve from the probes, report progress
 * and pull a finished landing down to the loudness ceiling.
 */
#include "core/master/CostRules.h"
#include "core/master/Curve3Landing.h"
#include "core/master/Fnv.h"
#include "core/master/CurveLanding.h"
#include "core/master/MasterJob.h"
#include "core/master/Rule4Landing.h"
#include "core/master/Rule4Progress.h"
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/chain/FrontFields.h"
#include "core/master/LandingBudgets.h"
#include "core/planner/Rules.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace korvane::session::detail {

using mastering::StepResult;

namespace {

/** A probe render pushes at most this many frames a call. */
constexpr std::int64_t kProbeBlock = 1048576;
/** A probe's frames a window of units renders: a sixteenth of the probe, so that the bar, which
    moves between windows, moves often through each probe; no fewer than 65,536 frames and no
    more than one push of the front. Each window starts its units and drains the ring as it
    closes, about a millisecond each time: windows of 65,536 frames on a long programme spent a
    quarter of the probes' time so. */
std::int64_t probeWindow(std::int64_t probeFrames)
{
    // A probe of 10,000,000 frames gets windows of 625,000; one of 500,000 would give 31,250 and
    // is raised to 65,536; above 16,777,216 frames the upper limit holds.
    return std::clamp<std::int64_t>(probeFrames / 16, 65536, kProbeBlock);
}

} // namespace

// Prepares what the probes reuse, before rule4Start can run. The probe borrows the landing's
// columns and scratch memory instead of owning them, so the landing has to outlive it. False means
// that preparing the probe or its ring failed, or that the ring could not be allocated.
bool MasterJob::rule4Setup(CurveLanding& l)
{
    Rule4Landing& r = l.rule4;
    r.on = true;
    r.rules = planned.rule4Rules;
    r.baseGainDb = planned.rule4StartGainDb;
    // One second of frames is added to the delivery's length because a probe runs past the end of
    // the programme, by the chain's latency.
    const std::int64_t frames = deliveryFrames + static_cast<std::int64_t>(deliveryRate);
    if (!rule4Prepare(r.probe, deliveryRate, static_cast<std::int32_t>(channels), chain.internalBlock,
                      planned.ready.config, frames, l.saturation))
        return false;
    r.probe.saturationOff = r.rules.saturationOff;
    r.probe.columns = &l.probe;
    r.probe.scratch = l.scratch.get();
    r.probe.scratchCapacity = l.scratchCapacity;
    // Whether the ring exists is what later chooses between the windowed and the inline probe, so
    // it is made just when the pass works in units.
    if (pass.units) {
        probeRing.reset(new (std::nothrow) Rule4ProbeRing);
        if (!probeRing || !rule4RingPrepare(*probeRing, r.probe, chain.internalBlock, static_cast<std::int32_t>(channels)))
            return false;
    }
    return true;
}

// Resets the record and both walks, so that nothing noted for an earlier landing steers this one.
// With differing rates the resampler run is opened here and stepped to its end before the first
// probe, since the probes then read the resampled input.
StepResult MasterJob::rule4Start()
{
    CurveLanding& l = *curveLanding;
    Rule4Landing& r = l.rule4;
    r.record = Rule4Record{};
    r.record.startGainDb = r.baseGainDb + l.gainOffsetDb;
    r.record.glue = l.glueUsed;
    r.record.ceilingLufs = r.rules.ceilingLufs;
    r.saturation = Rule4SatWalk{};
    r.limiter = Rule4LimiterWalk{};
    r.begun = false;
    r.taken = 0;
    r.feeding = sourceRate != deliveryRate;
    if (r.feeding && !resampler.beginRun(sourceChannels.data(), static_cast<std::int32_t>(channels), sourceFrames,
                                         deliveryChannels.data(), deliveryFrames))
        return fail();
    phase_ = MasterPhase::rule4Saturation;
    return StepResult::running;
}

// Sets the chain up for one probe at drive x, in dB over the base gain. The gains add up: an input
// gain of 0, a base gain of 6, x of 1.5 and an offset of -0.5 make 7 dB.
bool MasterJob::rule4Pass(double x)
{
    CurveLanding& l = *curveLanding;
    Rule4Landing& r = l.rule4;
    mastering::MasteringChainParams p = l.base;
    p.inputGainDb = l.base.inputGainDb + r.baseGainDb + x + l.gainOffsetDb;
    if (l.glueUsed) {
        p.compressorMix = l.glueMix;
        if (l.rules.curve3)
            p.compressor.rangeDb = curve3GlueRangeDb(l.glueWantDb, l.glueMix, l.base.compressor.rangeDb);
    }
    // workParams keeps the probe's exact parameters because rule4ProbeKey hashes them, so the memo
    // can be asked for a probe only after this call.
    workParams = p;
    mastering::MasteringChain::setParams(chain, workParams);
    // The chain's state and the probe's readings are both cleared: a tail or a peak left from the
    // previous drive would count towards this one.
    mastering::MasteringChain::reset(chain);
    rule4ProbeClear(r.probe);
    r.taken = 0;
    // The walk's own x is kept apart from the summed gain; the record and the memo key both go by
    // it.
    r.passGainDb = x;
    r.begun = true;
    return true;
}

// Does one bounded piece of the walk a call: a step of resampling, the choice of the next drive,
// or a part of a probe. It answers running until something fails; the end of the walk is shown by
// curveBegin having started the landing, not by a done result.
StepResult MasterJob::stepRule4Saturation(std::int64_t budget)
{
    if (!curveLanding || !curveLanding->rule4.on)
        return fail();
    CurveLanding& l = *curveLanding;
    Rule4Landing& r = l.rule4;
    Rule4Record& rec = r.record;
    if (r.feeding) {
        const StepResult s = resampler.stepRun(budget);
        if (s == StepResult::running)
            return s;
        // The run has to be both done and marked finished, as the probes are about to read its
        // whole output.
        if (s != StepResult::done || !resampler.running || !resampler.runFinished)
            return fail();
        resampler.running = false;
        r.feeding = false;
        return StepResult::running;
    }

    if (!r.begun) {
        const double next = rule4SaturationNext(r.rules, rec.driveDb.data(), rec.loudLufs.data(), rec.peakDb.data(),
                                                rec.probes, r.saturation);
        // A drive that is not finite has two meanings, told apart by the walk's done flag: with it
        // the walk has ended and its outcome is noted, without it the walk broke down.
        if (!std::isfinite(next)) {
            if (!r.saturation.done)
                return fail();
            rule4NoteWalk(rec, r.saturation);
            return curveBegin(1.0) ? StepResult::running : fail();
        }
        // The record holds a fixed number of probes, so a further one is refused before it is
        // rendered rather than when it is noted.
        if (rec.probes >= Rule4Record::kProbes)
            return fail();
        rule4Pass(next);
        // A probe another master of the source and order already made gives the same bits.
        ProbeFigures known;
        if (probeMemo && probeMemo->find(rule4ProbeKey(), known)) {
            if (!rule4Note(rec, r.rules, r.passGainDb, known.loudLufs, known.samplePeak, known.needlePeakDb,
                           known.needleCutDb))
                return fail();
            // Clearing begun without rendering makes the next call ask for the next drive, just as
            // after a probe that was measured.
            r.begun = false;
        }
        return StepResult::running;
    }

    // The probe: the master, then silence up to the chain's latency, through the chain's front.
    const std::int64_t total = deliveryFrames + chain.latency;
    if (probeRing) {
        // In windows of five units: the front renders up to the mid/side stage, the rest of the
        // chain's front, the probe's clipper in each channel and its measurement follow, each a
        // block behind.
        // The call that opens a window ends there; the next closes it, running what is left here.
        Rule4ProbeRing& ring = *probeRing;
        if (!ring.open) {
            if (r.taken < total) {
                ring.chain = &chain;
                ring.compress = curveLanding->glueUsed;
                rule4RingOpen(ring, std::min(total, r.taken + probeWindow(total)));
                return StepResult::running;
            }
        } else {
            // From here this call finishes the window by itself. The front goes first, with
            // waiting turned off, and the four units behind it follow in order, since each takes
            // what the one before it hands on.
            ring.stages.forgetSteps();
            while (ring.stages.state(Rule4ProbeRing::front) == StepResult::running)
                rule4Front(kProbeBlock, false);
            StepResult stage = StepResult::done;
            for (std::int32_t unit = 1; unit <= 4 && stage == StepResult::done; ++unit)
                do
                    stage = rule4RingStage(ring, unit, Rule4ProbeRing::kBlocks);
                while (stage == StepResult::running);
            ring.open = false;
            if (stage != StepResult::done)
                return fail(); // a failed stage; nothing is left to wait for once the front ended
        }
    } else {
        // The inline probe keeps to the caller's budget, the size of one push and the frames still
        // to feed, whichever is least.
        const std::int64_t left = std::min({budget, kProbeBlock, total - r.taken});
        if (left > 0 && !rule4Render(left, &rule4Take, nullptr, &r.probe))
            return fail();
    }
    // The figures below stand for the whole probe, so they are not read until the last frame,
    // latency included, has gone through.
    if (r.taken < total)
        return StepResult::running;

    double lufs = kNaN;
    std::int32_t steps = 0;
    if (!r.probe.meter || !r.probe.meter->integrated(std::numeric_limits<std::int32_t>::max(), lufs, steps))
        return fail();
    const mastering::PeakColumns& cols = l.probe;
    // A column partly filled at the end still counts: 100 closed columns and 3 frames in the next
    // make 101. The two capacities keep the count inside the arrays that are read.
    const std::uint64_t filled =
        std::min({cols.currentColumn + (cols.framesInColumn > 0 ? 1 : 0), l.columnCapacity, cols.columnCount});
    const Curve3NeedleReport needles =
        curve3Needles(l.rules, l.columns.get(), filled, l.columnSeconds, l.rules.cutEventsPerSecond, l.work);
    if (!rule4Note(rec, r.rules, r.passGainDb, lufs, r.probe.peak, needles.peakDb, needles.cutDb))
        return fail();
    // The key is built from the same parameters the lookup used, as nothing changes them between
    // the start of a probe and its end.
    if (probeMemo)
        probeMemo->keep(rule4ProbeKey(), ProbeFigures{lufs, r.probe.peak, needles.peakDb, needles.cutDb});
    // The next call proposes a new drive with this probe already in the record.
    r.begun = false;
    return StepResult::running;
}

// A read the job does not fill would be hashed at zero for every probe, whatever it holds: each is
// named here, and one left out is an error.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"
ProbeKey MasterJob::rule4ProbeKey() const
{
    const CurveLanding& l = *curveLanding;
    return rule4ProbeKey(Rule4ProbeReads{
        .ready = &planned.ready,
        .front = &workParams,
        .rules = &l.rules,
        .clipper = curveSaturationAt(l.saturation, 1.0),
        .driveDb = l.rule4.passGainDb,
        .glue = l.glueUsed,
        .latency = chain.latency,
        .internalBlock = chain.internalBlock,
        .saturationOff = l.rule4.probe.saturationOff,
        .factor = l.rule4.probe.factor,
        .channels = channels,
        .sourceRate = sourceRate,
        .sourceFrames = static_cast<std::uint64_t>(sourceFrames),
        .deliveryRate = deliveryRate,
        .deliveryFrames = static_cast<std::uint64_t>(deliveryFrames),
        .framesPerColumn = l.probe.framesPerColumn,
        .columnCapacity = l.columnCapacity,
        .columnSeconds = l.columnSeconds,
    });
}
#pragma GCC diagnostic pop

// Turns the reads into a key of two parts: the drive's exact bits and one hash of the rest. The
// field lists compare two structures elsewhere by their form; here the same one is passed twice
// and just hashed.
ProbeKey MasterJob::rule4ProbeKey(const Rule4ProbeReads& in)
{
    Fnv f;
    FnvFields hashed{f};
    // The chain it runs through, whole.
    f.u64(fingerprint(*in.ready));
    // Leaves out backFields (pre-limiter gain, limiter, dither): the probe renders the front only.
    mastering::frontFields(*in.front, *in.front, hashed);
    mastering::clipperFields(in.clipper, in.clipper, hashed);
    rule4ReadFields(in, in, hashed);
    // Leaves out steeringRuleFields: they choose the drive (the key's own), not what a probe at it measures.
    needleRuleFields(*in.rules, *in.rules, hashed);
    return ProbeKey{std::bit_cast<std::uint64_t>(in.driveDb), f.h};
}

// Feeds the next stretch of the probe to the chain. A non-null early hook takes the path that
// stops at the mid/side stage, for the ring; otherwise the whole front runs and hands its output
// to hook.
bool MasterJob::rule4Render(std::int64_t left, mastering::MasteringChain::FrontHook hook,
                            mastering::MasteringChain::EarlyHook early, void* user)
{
    const bool resampled = sourceRate != deliveryRate;
    const std::array<const float*, 16>& input = resampled ? renderInput : sourceChannels;
    const std::int64_t inputFrames = resampled ? deliveryFrames : sourceFrames;
    const auto ch = static_cast<std::int32_t>(channels);
    const bool glue = curveLanding->glueUsed;
    // With 1,000 input frames, 900 taken and 300 asked for, 100 real frames go in and the other
    // 200 are pushed with a null input. Once the input is used up the count is held at 0.
    const std::int64_t have = std::clamp<std::int64_t>(inputFrames - curveLanding->rule4.taken, 0, left);
    bool ok = true;
    if (have > 0) {
        std::array<const float*, 16> at{};
        for (std::int32_t c = 0; c < ch; ++c)
            at[static_cast<std::size_t>(c)] = input[static_cast<std::size_t>(c)] + curveLanding->rule4.taken;
        ok = early != nullptr ? mastering::MasteringChain::runFrontToMidSide(chain, at.data(), ch, have, early, user)
                              : mastering::MasteringChain::runFront(chain, at.data(), ch, have, hook, user, glue);
    }
    if (ok && left > have)
        ok = early != nullptr ? mastering::MasteringChain::runFrontToMidSide(chain, nullptr, ch, left - have, early, user)
                              : mastering::MasteringChain::runFront(chain, nullptr, ch, left - have, hook, user, glue);
    // The position moves only when both pushes succeeded; it is also the offset of the next read.
    if (ok)
        curveLanding->rule4.taken += left;
    return ok;
}

// Unit 0 of a probe window: renders up to the window's end and ends the front stage, which the
// stages behind it rely on to know that no more blocks will come. A stage already ended just
// repeats its result.
StepResult MasterJob::rule4Front(std::int64_t budget, bool mayWait)
{
    Rule4ProbeRing& ring = *probeRing;
    Rule4ProbeRing::Ring& stages = ring.stages;
    const StepResult now = stages.state(Rule4ProbeRing::front);
    if (now != StepResult::running)
        return now;
    const std::int64_t left = std::min(budget, ring.windowEnd - curveLanding->rule4.taken);
    // A ring without room for these frames' blocks waits a while for the units being stepped
    // behind it rather than taking their work, which would keep a unit at work from its token.
    if (mayWait && !ring.patience.tired(Rule4ProbeRing::kPatience) && left > 0) {
        // The blocks are rounded up and one is added: 1,000 frames in blocks of 512 ask for room
        // for 3.
        const std::int64_t blocks = (left + ring.block - 1) / ring.block + 1;
        bool stepped = false;
        for (std::size_t s = Rule4ProbeRing::shaper; s <= Rule4ProbeRing::measure; ++s)
            stepped = stepped || stages.stepped(s);
        // Waiting makes sense only if a later stage has been stepped, since otherwise nobody is
        // emptying the ring. The count of waits is bounded by kPatience, after which the front
        // renders regardless.
        if (stepped && stages.roomLeft(Rule4ProbeRing::front) < blocks) {
            ++ring.patience.calls;
            return StepResult::waiting;
        }
    }
    ring.patience.calls = 0;
    if (left > 0 && !rule4Render(left, nullptr, &rule4Hand, &ring)) {
        // The failure is stored in the stage as well as returned, so that the call closing the
        // window sees it too.
        stages.end(Rule4ProbeRing::front, StepResult::failed);
        return StepResult::failed;
    }
    if (curveLanding->rule4.taken < ring.windowEnd)
        return StepResult::running;
    stages.end(Rule4ProbeRing::front, StepResult::done);
    return StepResult::done;
}

// Tells how many units can be run now, 0 when the present work is not split. The cases are tested
// in the same order as in runUnit, and the two have to stay in step or a unit number would reach
// the wrong work.
std::int32_t MasterJob::unitCount() const
{
    if (pass.unitCount() > 0)
        return pass.unitCount();
    if (phase_ == MasterPhase::solve && solver.verifyUnits() > 0)
        return solver.verifyUnits();
    if (deliveryWindow.open && phase_ == MasterPhase::render)
        return 2;
    if (phase_ == MasterPhase::measure && meterRoundEnd != 0)
        return MasterMetering::kParts;
    return probeRing && probeRing->open && phase_ == MasterPhase::rule4Saturation ? 5 : 0;
}

StepResult MasterJob::runUnit(std::int32_t unit, std::int64_t budget)
{
    if (pass.unitCount() > 0)
        return pass.runUnit(unit, budget);
    if (phase_ == MasterPhase::solve && solver.verifyUnits() > 0)
        return solver.runVerifyUnit(unit, budget);
    // This range check covers the cases below it; the pass and the solver above receive the unit
    // and budget as they came.
    if (unit < 0 || unit >= unitCount() || budget < 0)
        return StepResult::failed;
    if (phase_ == MasterPhase::render)
        return unit == 0 ? deliveryFront(budget) : deliveryBack(budget);
    if (phase_ == MasterPhase::measure)
        return runMeterUnit(unit, budget);
    if (unit == 0)
        return rule4Front(budget, true);
    // The budget is in frames but the ring's stages count blocks: 4,096 frames in blocks of 512
    // are 8 blocks, and a budget under one block still gives 1, so a stage can move on.
    return rule4RingStage(*probeRing, unit, std::max<std::int64_t>(budget / std::max(probeRing->block, 1), 1));
}

// Prepares the parameters and settings of a limiter solve from the finished walk. A walk that
// settled on no finite drive leaves the offset at 0, the base gain alone.
void MasterJob::rule4Try(mastering::MasteringChainParams& p, LandingSettings& s)
{
    CurveLanding& l = *curveLanding;
    Rule4Landing& r = l.rule4;
    const Rule4Record& rec = r.record;
    const double offset = std::isfinite(rec.usedDb) ? rec.usedDb : 0.0;
    p.inputGainDb = l.base.inputGainDb + r.baseGainDb + offset;

    // Start with the peak of the probe nearest that drive at the limiter ceiling.
    double peak = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < rec.probes; ++i) {
        const double d = std::fabs(rec.driveDb[static_cast<std::size_t>(i)] - offset);
        // On a tie the earlier probe stays, as the comparison is strict. With no probes the peak
        // remains 0 and the start is the ceiling itself.
        if (d < nearest) {
            nearest = d;
            peak = rec.samplePeakDb[static_cast<std::size_t>(i)];
        }
    }
    // With a ceiling of -1 dB and a nearest peak of 3.5 dB the solve starts at -4.5 dB. The clamp
    // keeps an extreme peak from giving a useless start.
    s.targetOverReferenceDb = std::clamp(p.limiter.ceilingDbTp - peak, -60.0, 60.0);

    r.limiter = Rule4LimiterWalk{};
    Rule4PumpModel& m = r.probe.pump->model;
    const mastering::ChainDelays d = mastering::chainDelays(chain);
    m.rate = deliveryRate;
    m.factor = std::max(chain.limiterOversampling, 1);
    m.lookahead = static_cast<std::int32_t>(std::max<std::int64_t>(d.limiterLookahead, 0));
    // The limiter's lookahead is taken out of the chain's latency: 3,000 frames with a lookahead
    // of 240 leave an offset of 2,760.
    m.offset = std::max<std::int64_t>(d.latency - d.limiterLookahead, 0);
    m.releaseMs = p.limiter.releaseMs;
    m.kneeDb = p.limiter.kneeDb;
    m.off = false;
    m.frames = deliveryFrames;
    m.tracePoints = s.traceBuckets;
    m.cost = costRules();
    solver.decideHook = &rule4Walk;
    // The solver keeps a plain pointer to the landing, which therefore has to stay where it is
    // while the hook can still be called.
    solver.decideUser = &l;
    // The probes ran with saturation off under this rule, so the clipper is bypassed in the solve
    // as well.
    if (r.rules.saturationOff)
        p.bypassClipper = true;
}

// Adds the walk's position and the solver's pass counts to the progress state and lets rule4Bar
// turn them into one figure. Nothing in the walk is changed.
double MasterJob::rule4Progress(MasterProgressState s, double floor)
{
    CurveLanding& l = *curveLanding;
    const Rule4Landing& r = l.rule4;
    s.rule4Feeds = r.feeding;
    s.rule4Begun = r.begun;
    s.rule4Taken = static_cast<std::uint64_t>(std::max<std::int64_t>(r.taken, 0));
    Rule4BarSolver solver4;
    solver4.passes = solver.passCount;
    solver4.replaying = solver.cacheHit;
    solver4.cacheHits = solver.cacheReplays;
    solver4.cacheFills = solver.cacheRecords;
    solver4.twinPasses = expectedPasses(rules().engine, LoudnessModes::twinOf(planned.mode));
    return rule4Bar(s, l, barWeights, solver4, barMemory, floor);
}

// Holds a finished landing to the loudness ceiling. True also covers having nothing to do: no
// rule-4 landing, no finite ceiling or no pull needed. False means the landing could not be saved
// or put back.
bool MasterJob::rule4Ceiling()
{
    if (!curveLanding || !curveLanding->rule4.on)
        return true;
    CurveLanding& l = *curveLanding;
    Rule4Record& rec = l.rule4.record;
    const double ceilingLufs = l.rule4.rules.ceilingLufs;
    if (!std::isfinite(ceilingLufs))
        return true;
    const mastering::LoudnessSolution& s = solver.solution;
    const double g = s.landed ? rule4PullDb(s.landedLufs, ceilingLufs) : 0.0;
    if (g > 0) {
        if (!saveLanded(solver, l.landed))
            return false;
        // l.landed has just been overwritten with the current landing, so an index to what it held
        // before no longer applies.
        l.keptIndex = -1;
        // Channels are widened to 64 bits before the product: 2 channels of 10,000,000 frames are
        // 20,000,000 samples.
        const std::uint64_t samples = std::uint64_t{channels} * static_cast<std::uint64_t>(deliveryFrames);
        rule4PullDown(l.landed, samples, g, static_cast<std::int32_t>(l.settings.deliveryBits));
        // The pull is made on the saved copy, so it reaches the solver only through this restore.
        if (!restoreLanded(solver, l.landed))
            return false;
        rec.held[2] = true;
        rec.heldDb[2] = g;
        ceilingPullDownDb = g;
    }
    if (rec.heldByCeiling) {
        rec.held[1] = true;
        rec.heldDb[1] = std::max(rec.lostToCeilingDb, 0.0);
    }
    // The total is taken last, once both the pull-down and the ceiling's own loss are in their
    // slots.
    rule4HeldTotal(rec);
    return true;
}

// Lays the kept clipper, compressor mix and peak-clip amounts over p. Without handAmounts p is
// left as it came; gains and the limiter are not touched in either case.
void MasterJob::steer(mastering::MasteringChainParams& p) const
{
    if (!handAmounts)
        return;
    const mastering::MasteringChainParams& kept = steerParams;
    p.clipper.driveDb = kept.clipper.driveDb;
    p.clipper.mix = kept.clipper.mix;
    p.compressorMix = kept.compressorMix;
    p.peakClipCutDb = kept.peakClipCutDb;
    p.startPeakClipCutDb = kept.startPeakClipCutDb;
    p.startPeakClipPeakDb = kept.startPeakClipPeakDb;
}

} // namespace korvane::session::detail
