/*
 * Measures loudness from K-weighted power. feed filters each channel and sums its squares until a
 * hop is full; endHop then turns the sums into one power, puts it in hopRing and, at block
 * boundaries, stores means over the newest hops. The momentary and short-term readings come
 * straight from the ring, while integrated and range later scan the stored blocks in slices
 * limited by a step budget. Those two scans share cursor, pass and the gate sums, so
 * resetIntegration has to run before each. prepare must succeed before feed accepts anything.
 */
#include "core/analysis/LoudnessMeter.h"

#include "core/dsp/PlanarInput.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr double kMinimumRate = 8000.0;
constexpr double kDefaultRate = 48000.0;
// Below this limit a hop rounds to at most 214,748,364 frames, so ten hops still fit a 32-bit
// integer in sizesFor.
constexpr double kHopLimit = 214748364.5;
// Adding the 8 spare short-term entries gives 2,147,483,647, the largest value the 32-bit block
// counters can hold.
constexpr double kBlockLimit = 2147483639.0;
constexpr double kSilentPower = 1e-12;
constexpr double kSilentLufs = -120.0;
constexpr double kStateFloor = 1e-15;
constexpr std::uint64_t kMaxBufferDoubles = std::uint64_t{1} << 61;

// Takes mean-square power. NaN fails the comparison and so reads as silence, -120, and the
// logarithm never sees zero or a negative value.
double powerToLufs(double power)
{
    return power > kSilentPower ? math::log10(power) * 10.0 - 0.691 : kSilentLufs;
}

/** One sample x weighted (kWeightedStep), its square added to sum. */
template <typename T>
inline void weightedSquare(const KWeighting::Section& sh, const KWeighting::Section& hp, T x, T& s1, T& s2, T& h1,
                           T& h2, T& sum)
{
    // The same arithmetic serves a plain double and a two-lane vector, so T must support the
    // operators used here and in kWeightedStep. The filter states are references and carry over to
    // the next sample.
    const T y = kWeightedStep(sh, hp, x, s1, s2, h1, h2);
    sum += y * y;
}

// Clears a filter state that is NaN, infinite or below 1e-15 in size. Without it one bad sample
// would circulate in the recursive filter for good, and a decaying tail would sink into very small
// numbers.
double flushed(double state)
{
    return (!std::isfinite(state) || std::fabs(state) < kStateFloor) ? 0.0 : state;
}

struct Sizes
{
    double rate;
    std::int32_t hopFrames;
    double blocks;
};

// The checks and sizes that plan and prepare share. A rate that is not
// positive (NaN included) stands for 48 kHz.
bool sizesFor(double rate, double frames, Sizes& out)
{
    if (rate > 0.0 && rate < kMinimumRate)
        return false;
    // An infinite rate gives an infinite hop, which the next check refuses; the negated frames
    // test also refuses NaN.
    const double hop = rate > 0.0 ? rate * 0.01 : 480.0;
    if (!(frames >= 0.0) || !(hop < kHopLimit))
        return false;
    std::int32_t hopFrames = static_cast<std::int32_t>(std::lround(hop));
    if (hopFrames < 2)
        hopFrames = 1;
    const std::int32_t divisor = hopFrames * 10;
    // Blocks are counted in steps of ten hops and may be fractional: 480,000 frames at 48 kHz over
    // 4,800 give 100.
    const double blocks = std::ceil(frames) / static_cast<double>(divisor);
    if (!(blocks <= kBlockLimit))
        return false;
    out = {rate > 0.0 ? rate : kDefaultRate, hopFrames, blocks};
    return true;
}

// Gives buffer room for needed doubles, replacing it only when it is too small.
void reserve(std::unique_ptr<double[]>& buffer, std::uint64_t& allocated, std::uint64_t needed)
{
    if (buffer && allocated >= needed)
        return;
    if (needed > kMaxBufferDoubles)
        std::abort(); // a length error: no caller can ask this after a successful plan
    // The old contents are not carried over and the new ones are uninitialised, so readers must
    // stay below the block counts. Allocating before the swap leaves buffer and allocated
    // consistent if new throws.
    std::unique_ptr<double[]> fresh(new double[needed]);
    buffer.swap(fresh);
    allocated = needed;
}

} // namespace

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

// Leaves out untouched on refusal. For 10 s at 48 kHz there are 100 blocks, hence capacities of
// 104 and 108.
bool LoudnessMeter::plan(double sampleRate, double frames, LoudnessMeterPlan& out)
{
    Sizes sizes{};
    if (!sizesFor(sampleRate, frames, sizes))
        return false;
    out.hopFrames = sizes.hopFrames;
    out.momentaryCapacity = static_cast<std::uint64_t>(std::trunc(sizes.blocks)) + 4;
    out.shortTermCapacity = static_cast<std::uint64_t>(std::ceil(sizes.blocks)) + 8;
    return true;
}

// Clears what feed builds up, but not the scan state (cursor, pass and the gate sums), which
// belongs to resetIntegration.
void LoudnessMeter::clearRunningState()
{
    for (int c = 0; c < maxChannels; ++c)
    {
        shelfState1[c] = 0.0;
        shelfState2[c] = 0.0;
        highPassState1[c] = 0.0;
        highPassState2[c] = 0.0;
        hopSums[c] = 0.0;
    }
    activeChannels = 0;
    hopFill = 0;
    for (double& h : hopRing)
        h = 0.0;
    ringWrite = 0;
    ringFilled = 0;
    hopsInBlock = 0;
    momentaryCount = 0;
    momentaryDropped = 0;
    shortTermDropped = 0;
    nonFiniteHops = 0;
    shortTermCount = 0;
}

bool LoudnessMeter::prepare(std::uint32_t channelCount, double sampleRate, double frames)
{
    // Cleared first, so a refused prepare leaves the meter unprepared and feed returns false until
    // a later one succeeds.
    prepared = false;
    clearRunningState();

    Sizes sizes{};
    if (channelCount < 1 || channelCount > static_cast<std::uint32_t>(maxChannels))
        return false;
    if (!sizesFor(sampleRate, frames, sizes))
        return false;

    rate = sizes.rate;
    channels = static_cast<std::int32_t>(channelCount);
    weighting.rate = rate;
    weighting.channels = channels;
    weighting.design(rate);
    hopFrames = sizes.hopFrames;
    for (double& w : weights)
        w = 1.0;

    // These two formulas must match those in plan, or the capacities it reports will differ from
    // what is used here.
    const std::uint64_t momentaryNeeded = static_cast<std::uint64_t>(std::trunc(sizes.blocks)) + 4;
    const std::uint64_t shortTermNeeded = static_cast<std::uint64_t>(std::ceil(sizes.blocks)) + 8;
    reserve(momentaryBlocks, momentaryAllocated, momentaryNeeded);
    // The limit is the size needed now, not the size allocated, so a larger buffer kept from an
    // earlier prepare does not change when blocks start to be dropped.
    momentaryLimit = momentaryNeeded;
    reserve(shortTermBlocks, shortTermAllocated, shortTermNeeded);
    shortTermLimit = shortTermNeeded;

    clearRunningState();
    prepared = true;
    return true;
}

// Accepts any split of the stream into calls: an unfinished hop stays in hopFill and hopSums for
// the next call. Fewer channels than prepared are allowed, more are refused.
bool LoudnessMeter::feed(const float* const* channelData, std::int32_t channelCount, std::int32_t frames)
{
    if (channelCount < 0 || frames < 0 || !prepared || channelCount > channels)
        return false;
    if (frames == 0)
        return true;
    if (!korvane::dsp::channelsPresent(channelData, channelCount))
        return false;

    // Channels that have stopped arriving lose their filter memory, so they start from rest if
    // they return. Energy they already added to the open hop is left out, because endHop sums only
    // the channels of the current call.
    for (std::int32_t c = channelCount; c < activeChannels; ++c)
    {
        shelfState1[c] = 0.0;
        shelfState2[c] = 0.0;
        highPassState1[c] = 0.0;
        highPassState2[c] = 0.0;
    }
    activeChannels = channelCount;

    const KWeighting::Section sh = weighting.shelf;
    const KWeighting::Section hp = weighting.highPass;
    std::int32_t position = 0;
    while (position < frames)
    {
        // Channels are independent within a hop, so each runs its share of the
        // hop alone; the per-channel operation order is that of a frame loop.
        const std::int32_t run = std::min(frames - position, hopFrames - hopFill);
        std::int32_t c = 0;
#if defined(__GNUC__)
        // Two channels side by side, one in each lane of a vector, so that the two filters'
        // chains overlap.
        typedef double Double2 __attribute__((vector_size(16)));
        for (; c + 2 <= channelCount; c += 2)
        {
            const float* in0 = channelData[c] + position;
            const float* in1 = channelData[c + 1] + position;
            Double2 s1 = {shelfState1[c], shelfState1[c + 1]};
            Double2 s2 = {shelfState2[c], shelfState2[c + 1]};
            Double2 h1 = {highPassState1[c], highPassState1[c + 1]};
            Double2 h2 = {highPassState2[c], highPassState2[c + 1]};
            Double2 sum = {hopSums[c], hopSums[c + 1]};
            for (std::int32_t i = 0; i < run; ++i)
                weightedSquare(sh, hp, Double2{static_cast<double>(in0[i]), static_cast<double>(in1[i])}, s1, s2,
                               h1, h2, sum);
            shelfState1[c] = s1[0];
            shelfState1[c + 1] = s1[1];
            shelfState2[c] = s2[0];
            shelfState2[c + 1] = s2[1];
            highPassState1[c] = h1[0];
            highPassState1[c + 1] = h1[1];
            highPassState2[c] = h2[0];
            highPassState2[c + 1] = h2[1];
            hopSums[c] = sum[0];
            hopSums[c + 1] = sum[1];
        }
#endif
        // Picks up at the c the vector loop reached: with three channels, 0 and 1 ran as a pair
        // and 2 runs here. Where the vector loop is not compiled, every channel comes this way.
        for (; c < channelCount; ++c)
        {
            const float* in = channelData[c] + position;
            double s1 = shelfState1[c], s2 = shelfState2[c];
            double h1 = highPassState1[c], h2 = highPassState2[c];
            double sum = hopSums[c];
            for (std::int32_t i = 0; i < run; ++i)
                weightedSquare(sh, hp, static_cast<double>(in[i]), s1, s2, h1, h2, sum);
            shelfState1[c] = s1;
            shelfState2[c] = s2;
            highPassState1[c] = h1;
            highPassState2[c] = h2;
            hopSums[c] = sum;
        }
        hopFill += run;
        position += run;
        // endHop sets hopFill back to 0; otherwise the next run would be empty and the loop would
        // never advance.
        if (hopFill >= hopFrames)
            endHop(channelCount);
    }
    return true;
}

// Closes a hop for the n channels of the current feed call: cleans the filter states, reduces the
// sums to one power, and stores blocks when a step is complete.
void LoudnessMeter::endHop(std::int32_t n)
{
    for (std::int32_t c = 0; c < weighting.channels; ++c)
    {
        // Flushing at each hop end confines a non-finite sample to its own hop, since the next one
        // starts from finite states.
        shelfState1[c] = flushed(shelfState1[c]);
        shelfState2[c] = flushed(shelfState2[c]);
        highPassState1[c] = flushed(highPassState1[c]);
        highPassState2[c] = flushed(highPassState2[c]);
    }

    const double hop = static_cast<double>(hopFrames);
    double power = 0.0;
    bool bad = false;
    for (std::int32_t c = 0; c < n; ++c)
    {
        // The sum of squares over the hop length is the channel's mean square. A non-finite
        // channel is skipped while the others still count, and it marks the hop as bad only if its
        // weight is not zero.
        if (std::isfinite(hopSums[c]))
            power = power + weights[c] * (hopSums[c] / hop);
        else if (weights[c] != 0.0)
            bad = true;
    }
    // A bad hop is counted once however many channels failed, and the counter stops at its maximum
    // instead of wrapping. The power is zeroed only if the total itself overflowed, so nothing
    // non-finite enters the ring.
    if (bad || !std::isfinite(power))
    {
        if (nonFiniteHops != std::numeric_limits<std::uint64_t>::max())
            nonFiniteHops += 1;
        if (!std::isfinite(power))
            power = 0.0;
    }

    // The ring is written before any block is stored, so that a block includes the hop just
    // finished.
    hopRing[ringWrite] = power;
    ringWrite = (ringWrite + 1) % ringHops;
    if (ringFilled < ringHops)
        ringFilled += 1;

    const bool blockBoundary = hopsInBlock == blockStepHops - 1;
    hopsInBlock = blockBoundary ? 0 : hopsInBlock + 1;
    // Blocks wait until the ring holds enough real hops, as the cleared slots would otherwise
    // count as silence. Short-term blocks need a full ring and share the momentary boundaries.
    if (blockBoundary && ringFilled >= momentaryHops)
    {
        storeBlock(momentaryBlocks, momentaryLimit, momentaryCount, momentaryDropped, momentaryHops);
        if (ringFilled >= ringHops)
            storeBlock(shortTermBlocks, shortTermLimit, shortTermCount, shortTermDropped, ringHops);
    }

    for (double& s : hopSums)
        s = 0.0;
    hopFill = 0;
}

// Averages the last hops entries in power, not in decibels. Callers keep hops between 1 and
// ringFilled.
double LoudnessMeter::newestMean(int hops) const
{
    double sum = 0.0;
    int slot = ringWrite;
    for (int i = 0; i < hops; ++i)
    {
        // ringWrite is the next slot to write, so the newest hop lies one before it; from slot 0
        // the walk wraps to ringHops - 1.
        slot = slot == 0 ? ringHops - 1 : slot - 1;
        sum += hopRing[slot];
    }
    return sum / static_cast<double>(hops);
}

// Once the buffer is full the earliest blocks are kept and later ones are only counted in dropped.
void LoudnessMeter::storeBlock(std::unique_ptr<double[]>& buffer, std::uint64_t limit, std::int32_t& count,
                               std::int32_t& dropped, int hops)
{
    const double value = newestMean(hops);
    if (static_cast<std::uint64_t>(count) < limit)
        buffer[static_cast<std::size_t>(count++)] = value;
    else
        dropped += 1;
}

// Averages the hops available while the ring is still filling, and returns -120 before the first
// hop ends. A partly filled hop is not included.
double LoudnessMeter::momentaryLufs() const
{
    const int n = std::min(ringFilled, momentaryHops);
    return n <= 0 ? kSilentLufs : powerToLufs(newestMean(n));
}

double LoudnessMeter::shortTermLufs() const
{
    const int n = std::min(ringFilled, ringHops);
    return n <= 0 ? kSilentLufs : powerToLufs(newestMean(n));
}

// Needed between the two scans: integrated can finish with pass at 1, which range would take for
// kRangeClear and so skip its summing stage.
void LoudnessMeter::resetIntegration()
{
    cursor = 0;
    pass = 0;
    gatedCount = 0;
    gatedSum = 0.0;
    relativeGate = 0.0;
}

// Two-pass gated mean over the momentary blocks, one block a step. False means call again:
// progress is kept and out is not yet written. Using up the budget on the last block also returns
// false, and the next call with a positive budget delivers the result.
bool LoudnessMeter::integrated(std::int32_t budget, double& out, std::int32_t& steps)
{
    steps = 0;
    const double absoluteGate = math::exp10((-70.0 + 0.691) / 10.0);
    if (steps >= budget)
        return false;
    for (;;)
    {
        if (cursor >= momentaryCount)
        {
            if (pass == 1)
            {
                out = gatedCount <= 0 ? kSilentLufs
                                      : powerToLufs(gatedSum / static_cast<double>(gatedCount));
                return true;
            }
            if (gatedCount == 0)
            {
                out = kSilentLufs;
                return true;
            }
            // A tenth of the mean power is 10 dB below it. For powers 0.01, 0.01, 0.0001 and 1e-8
            // the absolute gate drops the last; the mean 0.0067 gives a gate of 0.00067, which
            // drops 0.0001; the remaining mean 0.01 reads -20.691.
            relativeGate = (gatedSum / static_cast<double>(gatedCount)) * 0.1;
            pass = 1;
            gatedCount = 0;
            gatedSum = 0.0;
            cursor = 0;
            continue;
        }
        const double v = momentaryBlocks[static_cast<std::size_t>(cursor)];
        cursor += 1;
        if (std::isfinite(v) && v > absoluteGate && (pass == 0 || v > relativeGate))
        {
            gatedSum += v;
            gatedCount += 1;
        }
        steps += 1;
        if (steps >= budget)
            return false;
    }
}

// Stages of range, held in pass: summing above the absolute gate, clearing the
// histogram, filling it above both gates, and done.
namespace {
// Must stay 0, because resetIntegration starts a scan by setting pass to 0.
constexpr std::int32_t kRangeSum = 0;
constexpr std::int32_t kRangeClear = 1;
constexpr std::int32_t kRangeFill = 2;
constexpr std::int32_t kRangeDone = 3;
} // namespace

// Spread of the short-term blocks, worked out in stages under the same budget rule as integrated.
// Clearing a histogram bin costs a step just as reading a block does.
bool LoudnessMeter::range(std::int32_t budget, double& out, std::int32_t& steps)
{
    steps = 0;
    if (steps >= budget)
        return false;
    if (cursor < 0)
    {
        resetIntegration();
    }
    // About 1.17e-7 in power, close to the absolute gate of integrated, but here a block equal to
    // the gate passes.
    const double absoluteGate = math::exp2(-23.0239) * 1.0000000000000009;
    for (;;)
    {
        switch (pass)
        {
        case kRangeSum:
            if (cursor >= shortTermCount)
            {
                if (gatedCount == 0)
                {
                    out = 0.0;
                    return true;
                }
                // A hundredth of the mean power puts this gate 20 dB below it, lower than the 10
                // dB used by integrated.
                relativeGate = (gatedSum / static_cast<double>(gatedCount)) * 0.01;
                pass = kRangeClear;
                cursor = 0;
                // continue goes back to the for loop without counting a step, so a change of stage
                // is free; break only leaves the switch and reaches the count below.
                continue;
            }
            {
                const double p = shortTermBlocks[static_cast<std::size_t>(cursor++)];
                if (std::isfinite(p) && p >= absoluteGate)
                {
                    gatedSum += p;
                    gatedCount += 1;
                }
            }
            break;
        case kRangeClear:
            if (cursor >= rangeBins)
            {
                pass = kRangeFill;
                cursor = 0;
                rangeCount = 0;
                continue;
            }
            rangeHistogram[cursor++] = 0;
            break;
        case kRangeFill:
            if (cursor >= shortTermCount)
            {
                pass = kRangeDone;
                continue;
            }
            {
                const double p = shortTermBlocks[static_cast<std::size_t>(cursor++)];
                if (std::isfinite(p) && p >= absoluteGate && p >= relativeGate)
                {
                    int bin = 0;
                    if (p > kSilentPower)
                    {
                        // Bins are 0.1 wide and start at -70: a power of 0.01 is -20.691, which
                        // gives 493.09 and so bin 493. Values outside the histogram go to its
                        // first or last bin.
                        const double position = ((math::log10(p) * 10.0 - 0.691) + 70.0) * 10.0;
                        const double floored = std::floor(position);
                        bin = floored < 0.0 ? 0 : floored > rangeBins - 1 ? rangeBins - 1 : static_cast<int>(floored);
                    }
                    rangeHistogram[bin] += 1;
                    rangeCount += 1;
                }
            }
            break;
        default:
            // pass stays at kRangeDone, so further calls give the same result until the scan is
            // reset.
            out = rangeResult();
            return true;
        }
        steps += 1;
        if (steps >= budget)
            return false;
    }
}

double LoudnessMeter::rangeResult()
{
    const std::int32_t n = rangeCount;
    if (n < 2)
        return 0.0;
    // Zero-based ranks of the 10th and 95th percentiles, rounded to the nearest: for 100 blocks
    // 10.4 becomes 10 and 94.55 becomes 94.
    rangeLowRank = static_cast<std::int32_t>(std::trunc((n - 1) * 0.1 + 0.5));
    rangeHighRank = static_cast<std::int32_t>(std::trunc((n - 1) * 0.95 + 0.5));
    int lowBin = -1;
    int highBin = -1;
    std::int64_t cumulative = 0;
    for (int b = 0; b < rangeBins && highBin < 0; ++b)
    {
        cumulative += rangeHistogram[b];
        // The first bin whose running count exceeds a rank holds the block of that rank. Both
        // ranks are below n, so both bins are found by the time the loop ends.
        if (lowBin < 0 && cumulative > rangeLowRank)
            lowBin = b;
        if (cumulative > rangeHighRank)
            highBin = b;
    }
    // The result is a multiple of 0.1: bins 393 and 493 give 10.0.
    return static_cast<double>(highBin - lowBin) * 0.1;
}

} // namespace korvane::analysis
