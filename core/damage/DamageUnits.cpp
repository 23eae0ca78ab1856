// A damage grading in rounds of independent units: the two renderings each through their own
// resampler and chain, and in the grading pass whole windows graded from a ring of rendered hops
// by models of their own. The results are those of the stepped job: every rendering gets the same
// blocks, every window the same frames, and the windows are tallied in the order the stepped job
// closes them.

#include "core/damage/Damage.h"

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

/** Hops held by the ring: a round's writes and the hops its windows read never share a slot. */
std::int64_t ringHopsOf(const DamagePlan& plan)
{
    const std::int64_t most = 2 * Damage::kRoundHops + plan.hopsPerWindow;
    const std::int64_t all = hopsOf(plan) + 1;
    return all < most ? all : most;
}

std::int64_t windowCapacity(const DamagePlan& plan)
{
    const std::int64_t window = plan.hopsPerWindow * plan.hopFrames;
    return plan.frames < window ? plan.frames : window;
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
    return ringBytes + kMostWindowUnits * (unitBytes + modelBytes + scratchBytes) + resamplerBytes;
}

bool Damage::beginInRounds(const DamagePlan& newPlan, mastering::MasteringChain& chain,
                           const mastering::MasteringChainParams& params, const float* const* sourceChannels,
                           std::uint64_t frames, std::int32_t channelCount)
{
    if (!begin(newPlan, chain, params, sourceChannels, frames, channelCount, false))
        return false;
    state = 4;
    failure = 3;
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
    for (std::int32_t slot = 0; slot < 4; ++slot)
        tailStart[slot] = -1;
    inRounds = 1;
    state = 1;
    failure = 0;
    openRound();
    return true;
}

std::int32_t Damage::units() const
{
    if (!inRounds || (state != 1 && state != 3))
        return 0;
    return 2 + roundWindows;
}

void Damage::openRound()
{
    const std::int64_t produced = lanes[0].produced < lanes[1].produced ? lanes[0].produced : lanes[1].produced;
    std::int64_t target = produced + kRoundHops * jobPlan.hopFrames;
    if (jobPlan.frames < target)
        target = jobPlan.frames;
    roundWindows = 0;
    if (state == 3) {
        // The renderings may run one block past the target; no written hop may reach a slot
        // that a window of this round reads.
        const std::int64_t limit = (nextWindow + ringHops) * jobPlan.hopFrames - block;
        if (limit < target)
            target = limit;
        if (target < produced)
            target = produced;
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
            unitState[2 + roundWindows] = 0;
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
        unitState[lane] = lanes[lane].produced >= laneTarget ? 1 : 0;
        if (!unitState[lane])
            roundWork += (laneTarget - lanes[lane].produced + 1023) / 1024;
    }
    const std::int64_t k = jobPlan.hopsPerWindow;
    for (std::int32_t i = 0; i < roundWindows; ++i)
        roundWork += (k * jobPlan.hopFrames + 1023) / 1024;
    // A stepped job's first pass walks the renderings, its grading pass the windows; here the
    // grading pass also renders, so its rounds count half of each.
    std::int64_t advance = target - produced;
    if (state == 3) {
        const std::int64_t last = (nextWindow + roundWindows) * jobPlan.hopFrames;
        const std::int64_t reach =
            nextWindow + roundWindows >= windowCount || jobPlan.frames < last ? jobPlan.frames : last;
        advance = (advance + (reach - graded)) / 2;
    }
    // Counted in the source's blocks of 1,024 frames, two per block over both passes, as the
    // waiting Phase counts the grading's steps.
    const std::int64_t blocks = static_cast<std::int64_t>((sourceFrames + 1023) / 1024);
    const std::int64_t before = passDone * blocks / jobPlan.frames;
    passDone += advance;
    roundCredit = passDone * blocks / jobPlan.frames - before;
}

std::uint8_t Damage::runUnit(std::int32_t unit, std::int64_t budget)
{
    if (unit < 0 || unit >= units())
        return 2;
    std::uint8_t& s = unitState[unit];
    if (s != 0 || budget <= 0)
        return s;
    if (unit >= 2) {
        s = windowFeed(unit - 2, budget);
        return s;
    }
    if (!laneFeed(unit, budget))
        s = 2;
    else if (lanes[unit].produced >= laneTarget)
        s = 1;
    return s;
}

bool Damage::stepRounds(std::int64_t budget)
{
    const std::int32_t count = units();
    for (std::int32_t u = 0; u < count; ++u)
        if (unitState[u] == 2) {
            state = 4;
            failure = 5;
            return true;
        }
    for (std::int32_t u = 0; u < count; ++u)
        if (unitState[u] == 0) {
            if (runUnit(u, budget) == 2) {
                state = 4;
                failure = 5;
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
    if (state == 1) {
        if (lanes[0].produced >= jobPlan.frames && lanes[1].produced >= jobPlan.frames) {
            graded = jobPlan.frames;
            masterMeter.resetIntegration();
            referenceMeter.resetIntegration();
            meter = 0;
            state = 2;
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
        state = 4;
        return true;
    }
    openRound();
    return false;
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

    const std::int64_t n = readInput(toRate, l.readPosition, l.rendered, most, out);
    if (n < 1)
        return true;
    if (lane == 1 && preScale)
        for (std::int32_t c = 0; c < channels; ++c)
            scale(out[c], n, referenceInputScale);

    mastering::ChainProbe probe{};
    if (!mastering::MasteringChain::process(chain, out, channels, static_cast<std::int32_t>(n), probe))
        return false;

    std::int64_t skip = latency - l.rendered;
    if (skip < 0)
        skip = 0;
    if (skip > n)
        skip = n;
    l.rendered += n;
    std::int64_t m = jobPlan.frames - l.produced;
    if (n - skip < m)
        m = n - skip;
    if (m < 1)
        return true;

    if (state == 3) {
        // Into the ring, unscaled: the window units scale the reference as they read it.
        const std::int64_t hop = jobPlan.hopFrames;
        std::int64_t done = 0;
        while (done < m) {
            const std::int64_t at = l.produced + done;
            std::int64_t count = hop - at % hop;
            if (m - done < count)
                count = m - done;
            const std::int64_t offset = (at / hop) % ringHops * hop + at % hop;
            for (std::int32_t c = 0; c < channels; ++c) {
                float* to = ring.get() + static_cast<std::size_t>((lane * channels + c) * ringHops * hop + offset);
                const float* from = out[c] + skip + done;
                for (std::int64_t i = 0; i < count; ++i)
                    to[i] = from[i];
            }
            done += count;
        }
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
        const float* master[2] = {};
        const float* reference[2] = {};
        for (std::int32_t c = 0; c < channels; ++c) {
            master[c] = ring.get() + static_cast<std::size_t>(c * ringHops * hop + offset);
            const float* from = ring.get() + static_cast<std::size_t>((channels + c) * ringHops * hop + offset);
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
