// A damage grading in rounds of independent units: the two renderings each through their own
// resampler and chain, the chain's limiter half a round behind the rest (with a clipper in the
// chain, its clipper stage a round behind the rest of the first half, and the limiter half a round
// behind the clipper), and in the grading pass
// whole windows graded from a ring of rendered hops by models of their own. The results are those
// of the stepped job: every rendering gets the same blocks, its chain's two halves give what
// process gives, every window gets the same frames, and the windows are tallied in the order the
// stepped job closes them.

#include "core/damage/Damage.h"
#include "core/units/StepResult.h"

#include <algorithm>
#include <new>

namespace korvane::session::detail {

namespace {

std::int64_t blockOf(const DamagePlan& plan)
{
    return plan.resample ? DamageResampler::maxOutputs(plan.shape, 1024) : 1024;
}

std::int64_t hopsOf(const DamagePlan& plan)
{
    return (plan.frames + plan.hopFrames - 1) / plan.hopFrames;
}

/** Hops held by the ring: a round's writes and the hops its windows read never share a slot. The
    windows read two rounds behind the first halves (the limiter halves run one round behind;
    three with the clipper stage a round between them), so a round may advance by nearly
    kRoundHops with three rounds (four) and a window less a hop held. A short grading holds all of
    its frames and the chain's tail (at most a hop) with a hop to spare. */
std::int64_t ringHopsOf(const DamagePlan& plan)
{
    const std::int64_t most = (plan.chain.clipper ? 4 : 3) * Damage::kRoundHops + plan.hopsPerWindow - 1;
    const std::int64_t all = hopsOf(plan) + 2;
    return all < most ? all : most;
}

std::int64_t windowCapacity(const DamagePlan& plan)
{
    const std::int64_t window = plan.hopsPerWindow * plan.hopFrames;
    return plan.frames < window ? plan.frames : window;
}

std::int64_t internalBlockOf(const DamagePlan& plan)
{
    return plan.chain.internalBlock > 0 ? plan.chain.internalBlock : 1;
}

/** The internal blocks one call of either chain half completes at most: a render block's, or
    the limiter half's 1,024 frames, with a partial block before them. */
std::int64_t callBlocksOf(const DamagePlan& plan)
{
    const std::int64_t most = blockOf(plan) > 1024 ? blockOf(plan) : 1024;
    return (most + internalBlockOf(plan) - 1) / internalBlockOf(plan) + 1;
}

/** Staged blocks whose handoffs are held at once: the first halves never run more than the
    ring ahead of the limiter halves. */
std::int64_t handoffCapacityOf(const DamagePlan& plan)
{
    return ringHopsOf(plan) * plan.hopFrames / internalBlockOf(plan) + 2;
}

/** Floats of a rendering's stage scratch: per channel, a call's blocks for the first half and
    for the limiter half, 1,024 frames of the limiter half's output, and a call's blocks for the
    clipper stage. */
std::int64_t stageFloatsOf(const DamagePlan& plan, std::int32_t channels)
{
    return channels * (3 * callBlocksOf(plan) * internalBlockOf(plan) + 1024);
}

} // namespace

std::int64_t Damage::roundsBytes(const DamagePlan& plan, std::int32_t channelCount)
{
    if (!plan.possible || (channelCount != 1 && channelCount != 2) || plan.hopFrames < 2 * blockOf(plan) ||
        plan.hopsPerWindow < 1 || plan.hopsPerWindow > 4 || plan.frames < 1)
        return 0;
    const DamageModel::Plan model =
        DamageModel::plan(static_cast<std::uint32_t>(channelCount), static_cast<std::uint64_t>(windowCapacity(plan)));
    if (!model.ok)
        return 0;
    const std::int64_t ringBytes = 2 * channelCount * ringHopsOf(plan) * plan.hopFrames * 4;
    const std::int64_t modelBytes = 8 * model.doubles + 16 * model.complexValues;
    const std::int64_t scratchBytes = channelCount * 1024 * 4;
    const std::int64_t resamplerBytes =
        plan.resample ? 8 * (plan.shape.totalTaps + 2 * channelCount * plan.shape.tapsPerPhase) : 0;
    const auto unitBytes = static_cast<std::int64_t>(sizeof(WindowUnit) + sizeof(DamageWindow));
    const auto handoffBytes = static_cast<std::int64_t>(sizeof(mastering::LimiterHandoff));
    const auto clipperBytes = plan.chain.clipper ? static_cast<std::int64_t>(sizeof(mastering::ClipperHandoff)) : 0;
    const std::int64_t call = callBlocksOf(plan);
    const std::int64_t halvesBytes = 2 * (handoffCapacityOf(plan) * (handoffBytes + clipperBytes) +
                                          2 * call * (handoffBytes + clipperBytes) + stageFloatsOf(plan, channelCount) * 4);
    return ringBytes + kMostWindowUnits * (unitBytes + modelBytes + scratchBytes) + resamplerBytes + halvesBytes;
}

bool Damage::beginInRounds(const DamagePlan& newPlan, mastering::MasteringChain& chain,
                           const mastering::MasteringChainParams& params, const float* const* sourceChannels,
                           std::uint64_t frames, std::int32_t channelCount, bool keep)
{
    if (!begin(newPlan, chain, params, sourceChannels, frames, channelCount, false))
        return false;
    state = code(DamageJobState::finished);
    failure = code(MeasurementReason::unsupported);
    if (roundsBytes(jobPlan, channels) == 0)
        return false;
    try {
        if (jobPlan.resample && !referenceResampler.prepare(jobPlan.shape, channels))
            return false;
        const std::uint64_t capacity = static_cast<std::uint64_t>(windowCapacity(jobPlan));
        windowUnits.reset(new (std::nothrow) WindowUnit[kMostWindowUnits]);
        tail.reset(new (std::nothrow) DamageWindow[4]);
        if (!windowUnits || !tail)
            return false;
        for (std::int32_t i = 0; i < kMostWindowUnits; ++i) {
            WindowUnit& unit = windowUnits[i];
            if (!unit.model.prepare(channels, capacity))
                return false;
            unit.window = -1;
            unit.pushed = 0;
        }
        // The limiter half's output of a frame goes where the frame was staged, or before it:
        // the latency holds at least an internal block, so nothing unread is overwritten.
        if (masterChain->internalBlock != referenceChain.internalBlock ||
            masterChain->internalBlock != internalBlockOf(jobPlan) || latency < internalBlockOf(jobPlan) ||
            latency > jobPlan.hopFrames)
            return false;
        // The clipper stage runs apart where the chains have one.
        clipperApart = jobPlan.chain.clipper && masterChain->topology.clipper && referenceChain.topology.clipper ? 1 : 0;
        if (jobPlan.chain.clipper && !clipperApart)
            return false;
        handoffCapacity = handoffCapacityOf(jobPlan);
        stageBlocks = static_cast<std::int32_t>(callBlocksOf(jobPlan));
        handoffRing.reset(new (std::nothrow) mastering::LimiterHandoff[static_cast<std::size_t>(2 * handoffCapacity)]);
        handoffScratch.reset(new (std::nothrow) mastering::LimiterHandoff[static_cast<std::size_t>(4 * stageBlocks)]);
        stageScratch.reset(new (std::nothrow) float[static_cast<std::size_t>(2 * stageFloatsOf(jobPlan, channels))]);
        if (!handoffRing || !handoffScratch || !stageScratch)
            return false;
        clipperHandoffRing.reset();
        clipperHandoffScratch.reset();
        if (clipperApart) {
            clipperHandoffRing.reset(
                new (std::nothrow) mastering::ClipperHandoff[static_cast<std::size_t>(2 * handoffCapacity)]);
            clipperHandoffScratch.reset(new (std::nothrow) mastering::ClipperHandoff[static_cast<std::size_t>(4 * stageBlocks)]);
            if (!clipperHandoffRing || !clipperHandoffScratch)
                return false;
        }
        ringHops = ringHopsOf(jobPlan);
        const std::size_t ringSize = static_cast<std::size_t>(2 * channels) * static_cast<std::size_t>(ringHops) *
                                     static_cast<std::size_t>(jobPlan.hopFrames);
        ring.reset(new (std::nothrow) float[ringSize]);
        unitScratch.reset(new (std::nothrow) float[static_cast<std::size_t>(kMostWindowUnits * channels * 1024)]);
        if (!ring || !unitScratch) {
            ring.reset();
            unitScratch.reset();
            return false;
        }
        if (keep && !holdCopies())
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    const std::int64_t opened = hopsOf(jobPlan) - jobPlan.hopsPerWindow + 1;
    windowCount = opened > 1 ? opened : 1;
    nextWindow = 0;
    credited = 0;
    passDone = 0;
    lanes[0] = Lane{};
    lanes[1] = Lane{};
    resampleRead = 0;
    resampledTo = 0;
    resampleCredited = 0;
    for (std::int32_t slot = 0; slot < 4; ++slot)
        tailStart[slot] = -1;
    inRounds = 1;
    state = code(DamageJobState::rendering);
    failure = code(MeasurementReason::none);
    openRound();
    return true;
}

std::int32_t Damage::units() const
{
    if (!inRounds || (state != DamageJobState::rendering && state != DamageJobState::grading))
        return 0;
    return 2 + roundWindows + roundLimiters + roundClippers + roundResample;
}

bool Damage::resampledAhead() const
{
    return state == DamageJobState::rendering && jobPlan.resample;
}

std::int64_t Damage::fedOf(const Lane& lane) const
{
    const std::int64_t fed = lane.rendered - latency;
    return fed < 0 ? 0 : (fed > jobPlan.frames ? jobPlan.frames : fed);
}

void Damage::skipRenderings()
{
    const std::int64_t b = internalBlockOf(jobPlan);
    for (Lane& l : lanes) {
        l.rendered = jobPlan.frames + latency;
        l.answered = l.rendered;
        l.stagedTo = l.rendered;
        l.clipFrames = l.rendered;
        l.clipTo = l.rendered / b;
        l.clipped = l.clipTo;
        l.produced = jobPlan.frames;
    }
}

void Damage::openRound()
{
    const std::int64_t produced = lanes[0].produced < lanes[1].produced ? lanes[0].produced : lanes[1].produced;
    const std::int64_t fedMaster = fedOf(lanes[0]);
    const std::int64_t fedReference = fedOf(lanes[1]);
    const std::int64_t fed = fedMaster < fedReference ? fedMaster : fedReference;
    std::int64_t target = fed + kRoundHops * jobPlan.hopFrames;
    if (jobPlan.frames < target)
        target = jobPlan.frames;
    // The first halves stage up to the latency and one render block past the target; no staged
    // frame may reach a slot of the ring that is still to be read: by a window in the grading
    // pass, by a limiter half in the first (which reads from the start of the block its next
    // frame completes).
    const std::int64_t b = internalBlockOf(jobPlan);
    const std::int64_t answered = lanes[0].answered < lanes[1].answered ? lanes[0].answered : lanes[1].answered;
    const std::int64_t oldest = state == DamageJobState::grading ? nextWindow * jobPlan.hopFrames : answered / b * b;
    const std::int64_t limit = oldest + ringHops * jobPlan.hopFrames - latency - block;
    if (limit < target)
        target = limit;
    // Nor may a rendering need a resampled frame not yet written.
    resampledAtOpen = resampledTo;
    if (resampledAhead() && resampledAtOpen < jobPlan.frames && resampledAtOpen - latency - block < target)
        target = resampledAtOpen - latency - block;
    if (target < fed)
        target = fed;
    roundWindows = 0;
    if (state == DamageJobState::grading) {
        const std::int64_t k = jobPlan.hopsPerWindow;
        while (roundWindows < kMostWindowUnits && nextWindow + roundWindows < windowCount) {
            const std::int64_t h = nextWindow + roundWindows;
            const std::int64_t end = (h + k) * jobPlan.hopFrames;
            if ((end < jobPlan.frames ? end : jobPlan.frames) > produced)
                break;
            WindowUnit& unit = windowUnits[roundWindows];
            unit.model.reset();
            unit.window = h;
            unit.pushed = 0;
            unitState[2 + roundWindows] = code(units::StepResult::running);
            ++roundWindows;
        }
        const std::int64_t done = nextWindow * jobPlan.hopFrames;
        graded = done < jobPlan.frames ? done : jobPlan.frames;
    } else {
        graded = produced;
    }
    laneTarget = target;
    roundWork = 0;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        const std::int64_t at = fedOf(lanes[lane]);
        unitState[lane] = code(at >= laneTarget ? units::StepResult::done : units::StepResult::running);
        if (unitState[lane] == units::StepResult::running)
            roundWork += (laneTarget - at + 1023) / 1024;
    }
    const std::int64_t k = jobPlan.hopsPerWindow;
    for (std::int32_t i = 0; i < roundWindows; ++i)
        roundWork += (k * jobPlan.hopFrames + 1023) / 1024;
    // The limiter halves answer for what the first halves have staged so far, or with the clipper
    // apart for the frames whose blocks it had run by the round's start; it runs the blocks staged
    // so far.
    roundLimiters = 0;
    roundClippers = 0;
    for (std::int32_t lane = 0; lane < 2; ++lane) {
        Lane& l = lanes[lane];
        l.stagedTo = clipperApart ? l.clipFrames : l.rendered;
        if (l.answered < l.stagedTo)
            roundLimiters = 2;
        if (clipperApart) {
            l.clipFrames = l.rendered;
            l.clipTo = l.rendered / b;
            if (l.clipped < l.clipTo)
                roundClippers = 2;
        }
    }
    for (std::int32_t lane = 0; lane < roundLimiters; ++lane) {
        const std::int64_t left = lanes[lane].stagedTo - lanes[lane].answered;
        unitState[2 + roundWindows + lane] = code(left > 0 ? units::StepResult::running : units::StepResult::done);
        roundWork += (left + 1023) / 1024;
    }
    for (std::int32_t lane = 0; lane < roundClippers; ++lane) {
        const std::int64_t left = (lanes[lane].clipTo - lanes[lane].clipped) * b;
        unitState[2 + roundWindows + roundLimiters + lane] = code(left > 0 ? units::StepResult::running : units::StepResult::done);
        roundWork += (left + 1023) / 1024;
    }
    // The resampling runs a round ahead: up to where the renderings may get in the next round,
    // short of the ring's slots still to be read.
    roundResample = 0;
    if (resampledAhead() && resampledTo < jobPlan.frames) {
        resampleTarget = target + kRoundHops * jobPlan.hopFrames + latency + 2 * block;
        // A push may write one block past the target.
        const std::int64_t room = oldest + ringHops * jobPlan.hopFrames - block;
        if (room < resampleTarget)
            resampleTarget = room;
        if (jobPlan.frames < resampleTarget)
            resampleTarget = jobPlan.frames;
        if (resampledTo < resampleTarget) {
            roundResample = 1;
            unitState[2 + roundWindows + roundLimiters + roundClippers] = code(units::StepResult::running);
            roundWork += (resampleTarget - resampledTo + 1023) / 1024;
        }
    }
    // A stepped job's first pass walks the renderings, its grading pass the windows. Here a
    // first-pass round counts half for the frames its limiter halves bring out and half, shared
    // evenly, for the frames its other parts take on (the first halves, the clipper stages, the
    // resampling ahead), so that the last rounds, which only bring out what is staged, rise too,
    // and so does a round of the resampling alone; the grading pass counts half for the windows
    // and half, shared evenly, for the rendering's parts. Counted in quarter frames as a total
    // over the pass's rounds up to this one, so that a pass sums to exactly four times its frames
    // and each part's shares add up, however the rounds cut them.
    const auto usable = [this](std::int64_t taken) {
        const std::int64_t frames = taken - latency;
        return frames < 0 ? 0 : (frames > jobPlan.frames ? jobPlan.frames : frames);
    };
    const std::int64_t limited =
        usable(lanes[0].stagedTo < lanes[1].stagedTo ? lanes[0].stagedTo : lanes[1].stagedTo);
    const std::int64_t clipped =
        clipperApart ? usable(lanes[0].clipFrames < lanes[1].clipFrames ? lanes[0].clipFrames : lanes[1].clipFrames)
                     : 0;
    std::int64_t total = 0;
    if (state == DamageJobState::grading) {
        const std::int64_t last = (nextWindow + roundWindows) * jobPlan.hopFrames;
        const std::int64_t reach =
            nextWindow + roundWindows >= windowCount || jobPlan.frames < last ? jobPlan.frames : last;
        // With the renderings kept, the windows are the pass's only work.
        total = keptRenderings() ? 4 * reach : 2 * reach + 2 * (target + clipped + limited) / (2 + clipperApart);
    } else {
        std::int64_t shared = target + clipped;
        std::int64_t parts = 1 + clipperApart;
        if (resampledAhead()) {
            if (roundResample && resampleTarget > resampleCredited)
                resampleCredited = resampleTarget;
            shared += resampleCredited;
            ++parts;
        }
        total = 2 * limited + 2 * shared / parts;
    }
    // Counted in the source's blocks of 1,024 frames, two per block over both passes, as the
    // waiting Phase counts the grading's steps.
    const std::int64_t blocks = static_cast<std::int64_t>((sourceFrames + 1023) / 1024);
    const std::int64_t before = passDone * blocks / (4 * jobPlan.frames);
    passDone = total;
    roundCredit = passDone * blocks / (4 * jobPlan.frames) - before;
}

std::uint8_t Damage::runUnit(std::int32_t unit, std::int64_t budget)
{
    if (unit < 0 || unit >= units())
        return code(units::StepResult::failed);
    std::uint8_t& s = unitState[unit];
    if (s != units::StepResult::running || budget <= 0)
        return s;
    if (unit >= 2 + roundWindows + roundLimiters + roundClippers) {
        resampleFeed(budget);
        if (resampledTo >= resampleTarget)
            s = code(units::StepResult::done);
        return s;
    }
    if (unit >= 2 + roundWindows + roundLimiters) {
        const std::int32_t lane = unit - 2 - roundWindows - roundLimiters;
        if (!clipperFeed(lane, budget))
            s = code(units::StepResult::failed);
        else if (lanes[lane].clipped >= lanes[lane].clipTo)
            s = code(units::StepResult::done);
        return s;
    }
    if (unit >= 2 + roundWindows) {
        const std::int32_t lane = unit - 2 - roundWindows;
        if (!limiterFeed(lane, budget))
            s = code(units::StepResult::failed);
        else if (lanes[lane].answered >= lanes[lane].stagedTo)
            s = code(units::StepResult::done);
        return s;
    }
    if (unit >= 2) {
        s = windowFeed(unit - 2, budget);
        return s;
    }
    const Lane& l = lanes[unit];
    if (!laneFeed(unit, budget))
        s = code(units::StepResult::failed);
    else if (fedOf(l) >= laneTarget ||
             (resampledAhead() && l.rendered < jobPlan.frames && l.rendered >= resampledAtOpen))
        s = code(units::StepResult::done);
    return s;
}

bool Damage::stepRounds(std::int64_t budget)
{
    const std::int32_t count = units();
    for (std::int32_t u = 0; u < count; ++u)
        if (unitState[u] == units::StepResult::failed) {
            state = code(DamageJobState::finished);
            failure = code(MeasurementReason::nonFinite);
            return true;
        }
    for (std::int32_t u = 0; u < count; ++u)
        if (unitState[u] == units::StepResult::running) {
            if (runUnit(u, budget) == units::StepResult::failed) {
                state = code(DamageJobState::finished);
                failure = code(MeasurementReason::nonFinite);
                return true;
            }
            return false;
        }
    return closeRound();
}

bool Damage::closeRound()
{
    credited += roundCredit;
    roundCredit = 0;
    if (state == DamageJobState::rendering) {
        if (lanes[0].produced >= jobPlan.frames && lanes[1].produced >= jobPlan.frames) {
            graded = jobPlan.frames;
            masterMeter.resetIntegration();
            referenceMeter.resetIntegration();
            meter = 0;
            state = code(DamageJobState::integrating);
            return false;
        }
        openRound();
        return false;
    }
    const std::int64_t k = jobPlan.hopsPerWindow;
    for (std::int32_t i = 0; i < roundWindows; ++i) {
        const WindowUnit& unit = windowUnits[i];
        const std::int64_t h = unit.window;
        if ((h + k) * jobPlan.hopFrames >= jobPlan.frames) {
            // Still open when the rendering ends: the stepped job closes these last, by slot.
            const std::int32_t slot = static_cast<std::int32_t>(h % k);
            tail[slot] = unit.model.result;
            tailStart[slot] = h;
        } else {
            tally(unit.model.result, h);
        }
    }
    nextWindow += roundWindows;
    if (nextWindow >= windowCount) {
        for (std::int32_t slot = 0; slot < 4; ++slot)
            if (tailStart[slot] >= 0) {
                tally(tail[slot], tailStart[slot]);
                tailStart[slot] = -1;
            }
        graded = jobPlan.frames;
        roundWindows = 0;
        roundLimiters = 0;
        roundClippers = 0;
        roundResample = 0;
        state = code(DamageJobState::finished);
        return true;
    }
    openRound();
    return false;
}

void Damage::ringCopy(std::int32_t lane, std::int32_t channel, std::int64_t position, float* samples,
                      std::int64_t count, bool in)
{
    const std::int64_t hop = jobPlan.hopFrames;
    float* base = ring.get() + static_cast<std::size_t>((lane * channels + channel) * ringHops * hop);
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t at = position + done;
        std::int64_t run = hop - at % hop;
        if (count - done < run)
            run = count - done;
        float* slot = base + static_cast<std::size_t>((at / hop) % ringHops * hop + at % hop);
        if (in)
            std::copy_n(samples + done, run, slot);
        else
            std::copy_n(slot, run, samples + done);
        done += run;
    }
}

bool Damage::laneFeed(std::int32_t lane, std::int64_t budget)
{
    Lane& l = lanes[lane];
    const std::int64_t most = budget < 1024 ? budget : 1024;
    float* out[2] = {};
    for (std::int32_t c = 0; c < channels; ++c)
        out[c] = work.get() + static_cast<std::size_t>((1 + lane) * channels + c) * static_cast<std::size_t>(block);
    DamageResampler& toRate = lane == 0 ? resampler : referenceResampler;
    mastering::MasteringChain& chain = lane == 0 ? *masterChain : referenceChain;

    std::int64_t n = 0;
    if (resampledAhead() && l.rendered < jobPlan.frames) {
        // The resampling unit's frames, already in the ring where this rendering stages them.
        n = resampledAtOpen - l.rendered;
        if (block < n)
            n = block;
        if (budget < n)
            n = budget;
        for (std::int32_t c = 0; c < channels; ++c)
            ringCopy(lane, c, l.rendered, out[c], n, false);
    } else {
        n = readInput(toRate, l.readPosition, l.rendered, most, out);
    }
    if (n < 1)
        return true;
    if (lane == 1 && preScale)
        for (std::int32_t c = 0; c < channels; ++c)
            scale(out[c], n, referenceInputScale);

    const std::int64_t b = internalBlockOf(jobPlan);
    const std::size_t half = static_cast<std::size_t>(stageBlocks * b);
    mastering::LimiterBlocks staged{};
    for (std::int32_t c = 0; c < channels; ++c)
        staged.audio[static_cast<std::size_t>(c)] =
            stageScratch.get() + static_cast<std::size_t>(lane * stageFloatsOf(jobPlan, channels)) +
            static_cast<std::size_t>(c) * half;
    staged.frameCapacity = static_cast<std::int32_t>(half);
    staged.handoffs = handoffScratch.get() + static_cast<std::size_t>(lane * 2 * stageBlocks);
    staged.blockCapacity = stageBlocks;
    mastering::ChainProbe probe{};
    if (clipperApart) {
        staged.clipperHandoffs = clipperHandoffScratch.get() + static_cast<std::size_t>(lane * 2 * stageBlocks);
        if (!mastering::MasteringChain::processToClipper(chain, out, channels, static_cast<std::int32_t>(n), probe, staged))
            return false;
    } else if (!mastering::MasteringChain::processToLimiter(chain, out, channels, static_cast<std::int32_t>(n), probe,
                                                            staged)) {
        return false;
    }
    // Each completed block at the frames it holds; block i of the call is the rendering's
    // block (rendered / b) + i.
    const std::int64_t first = l.rendered / b;
    mastering::LimiterHandoff* handoffs = handoffRing.get() + static_cast<std::size_t>(lane * handoffCapacity);
    for (std::int32_t i = 0; i < staged.blocks; ++i) {
        for (std::int32_t c = 0; c < channels; ++c)
            ringCopy(lane, c, (first + i) * b, staged.audio[static_cast<std::size_t>(c)] + static_cast<std::size_t>(i * b), b,
                     true);
        handoffs[static_cast<std::size_t>((first + i) % handoffCapacity)] = staged.handoffs[i];
        if (clipperApart)
            clipperHandoffRing[static_cast<std::size_t>(lane * handoffCapacity + (first + i) % handoffCapacity)] =
                staged.clipperHandoffs[i];
    }
    l.rendered += n;
    return true;
}

void Damage::resampleFeed(std::int64_t budget)
{
    // readInput's resampling, with its own position: the same frames for any pushes.
    const std::int64_t most = budget < 1024 ? budget : 1024;
    float* out[2] = {};
    for (std::int32_t c = 0; c < channels; ++c)
        out[c] = work.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(block);
    const std::int64_t n = readInput(resampler, resampleRead, resampledTo, most, out);
    for (std::int32_t lane = 0; lane < 2; ++lane)
        for (std::int32_t c = 0; c < channels; ++c)
            ringCopy(lane, c, resampledTo, out[c], n, true);
    resampledTo += n;
}

bool Damage::limiterFeed(std::int32_t lane, std::int64_t budget)
{
    Lane& l = lanes[lane];
    std::int64_t n = budget < 1024 ? budget : 1024;
    if (l.stagedTo - l.answered < n)
        n = l.stagedTo - l.answered;
    if (n < 1)
        return true;
    mastering::MasteringChain& chain = lane == 0 ? *masterChain : referenceChain;
    const std::int64_t b = internalBlockOf(jobPlan);
    const std::size_t half = static_cast<std::size_t>(stageBlocks * b);
    float* scratch = stageScratch.get() + static_cast<std::size_t>(lane * stageFloatsOf(jobPlan, channels));
    // The blocks these frames complete, from the ring.
    const std::int64_t first = l.answered / b;
    const std::int64_t count = (l.answered + n) / b - first;
    mastering::LimiterBlocks staged{};
    const mastering::LimiterHandoff* handoffs = handoffRing.get() + static_cast<std::size_t>(lane * handoffCapacity);
    staged.handoffs = handoffScratch.get() + static_cast<std::size_t>((lane * 2 + 1) * stageBlocks);
    staged.blockCapacity = stageBlocks;
    staged.frameCapacity = static_cast<std::int32_t>(half);
    staged.blocks = static_cast<std::int32_t>(count);
    for (std::int32_t c = 0; c < channels; ++c) {
        float* blocks = scratch + static_cast<std::size_t>(channels + c) * half;
        staged.audio[static_cast<std::size_t>(c)] = blocks;
        ringCopy(lane, c, first * b, blocks, count * b, false);
    }
    for (std::int64_t i = 0; i < count; ++i)
        staged.handoffs[i] = handoffs[static_cast<std::size_t>((first + i) % handoffCapacity)];

    float* out[2] = {};
    for (std::int32_t c = 0; c < channels; ++c)
        out[c] = scratch + 2 * static_cast<std::size_t>(channels) * half + static_cast<std::size_t>(c) * 1024;
    mastering::ChainProbe probe{};
    if (!mastering::MasteringChain::processFromLimiter(chain, out, channels, static_cast<std::int32_t>(n), probe, staged))
        return false;
    const std::int64_t answered = l.answered;
    l.answered += n;
    return deliver(lane, out, n, answered);
}

bool Damage::clipperFeed(std::int32_t lane, std::int64_t budget)
{
    Lane& l = lanes[lane];
    const std::int64_t b = internalBlockOf(jobPlan);
    std::int64_t count = (budget < 1024 ? budget : 1024) / b;
    if (count < 1)
        count = 1;
    if (stageBlocks < count)
        count = stageBlocks;
    if (l.clipTo - l.clipped < count)
        count = l.clipTo - l.clipped;
    if (count < 1)
        return true;
    mastering::MasteringChain& chain = lane == 0 ? *masterChain : referenceChain;
    const std::size_t half = static_cast<std::size_t>(stageBlocks * b);
    float* scratch = stageScratch.get() + static_cast<std::size_t>(lane * stageFloatsOf(jobPlan, channels)) +
                     static_cast<std::size_t>(channels) * (2 * half + 1024);
    // The blocks from the ring, through the clipper stage, back where they were staged.
    mastering::LimiterBlocks blocks{};
    blocks.clipperHandoffs = clipperHandoffScratch.get() + static_cast<std::size_t>((lane * 2 + 1) * stageBlocks);
    blocks.blockCapacity = stageBlocks;
    blocks.frameCapacity = static_cast<std::int32_t>(half);
    blocks.blocks = static_cast<std::int32_t>(count);
    for (std::int64_t i = 0; i < count; ++i)
        blocks.clipperHandoffs[i] =
            clipperHandoffRing[static_cast<std::size_t>(lane * handoffCapacity + (l.clipped + i) % handoffCapacity)];
    for (std::int32_t c = 0; c < channels; ++c) {
        float* at = scratch + static_cast<std::size_t>(c) * half;
        blocks.audio[static_cast<std::size_t>(c)] = at;
        ringCopy(lane, c, l.clipped * b, at, count * b, false);
    }
    const bool ok = mastering::MasteringChain::processClipperBlocks(chain, blocks);
    for (std::int32_t c = 0; c < channels; ++c)
        ringCopy(lane, c, l.clipped * b, blocks.audio[static_cast<std::size_t>(c)], count * b, true);
    l.clipped += count;
    return ok;
}

bool Damage::deliver(std::int32_t lane, float* const* out, std::int64_t n, std::int64_t answered)
{
    Lane& l = lanes[lane];
    std::int64_t skip = latency - answered;
    if (skip < 0)
        skip = 0;
    if (skip > n)
        skip = n;
    std::int64_t m = jobPlan.frames - l.produced;
    if (n - skip < m)
        m = n - skip;
    if (m < 1)
        return true;

    if (masterCopy) {
        // Kept whole, unscaled, for the grading pass.
        float* const kept = lane == 0 ? masterCopy.get() : referenceCopy.get();
        for (std::int32_t c = 0; c < channels; ++c)
            std::copy_n(out[c] + skip, m,
                        kept + static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) +
                            static_cast<std::size_t>(l.produced));
    }
    if (state == DamageJobState::grading) {
        // Into the ring, unscaled: the window units scale the reference as they read it.
        for (std::int32_t c = 0; c < channels; ++c)
            ringCopy(lane, c, l.produced, out[c] + skip, m, true);
        l.produced += m;
        return true;
    }

    float* usable[2] = {};
    for (std::int32_t c = 0; c < channels; ++c)
        usable[c] = out[c] + skip;
    analysis::LoudnessMeter& loudness = lane == 0 ? masterMeter : referenceMeter;
    if (lane == 1)
        for (std::int32_t c = 0; c < channels; ++c)
            scale(usable[c], m, referenceOutputGain);
    if (!loudness.feed(usable, channels, static_cast<std::int32_t>(m)))
        return false;
    l.produced += m;
    return true;
}

std::uint8_t Damage::windowFeed(std::int32_t index, std::int64_t budget)
{
    WindowUnit& unit = windowUnits[index];
    const std::int64_t hop = jobPlan.hopFrames;
    const std::int64_t start = unit.window * hop;
    std::int64_t end = (unit.window + jobPlan.hopsPerWindow) * hop;
    if (jobPlan.frames < end)
        end = jobPlan.frames;
    const std::int64_t at = start + unit.pushed;
    if (at < end) {
        std::int64_t count = budget < 1024 ? budget : 1024;
        if (end - at < count)
            count = end - at;
        if (hop - at % hop < count)
            count = hop - at % hop;
        const std::int64_t offset = (at / hop) % ringHops * hop + at % hop;
        const bool kept = keptRenderings();
        const float* master[2] = {};
        const float* reference[2] = {};
        for (std::int32_t c = 0; c < channels; ++c) {
            const std::size_t whole = static_cast<std::size_t>(c) * static_cast<std::size_t>(jobPlan.frames) +
                                      static_cast<std::size_t>(at);
            master[c] = kept ? masterCopy.get() + whole
                             : ring.get() + static_cast<std::size_t>(c * ringHops * hop + offset);
            const float* from = kept ? referenceCopy.get() + whole
                                     : ring.get() + static_cast<std::size_t>((channels + c) * ringHops * hop + offset);
            float* scaled = unitScratch.get() + static_cast<std::size_t>((index * channels + c) * 1024);
            for (std::int64_t i = 0; i < count; ++i)
                scaled[i] = static_cast<float>(static_cast<double>(from[i]) * matchGain);
            reference[c] = scaled;
        }
        if (!unit.model.push(reference, master, channels, static_cast<std::int32_t>(count)))
            return 2;
        unit.pushed += count;
    }
    if (start + unit.pushed < end)
        return 0;
    unit.model.finish();
    return 1;
}

} // namespace korvane::session::detail
