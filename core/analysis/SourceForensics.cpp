/*
 * Gathers sample statistics and summed power spectra for up to 16 channels in one pass, then turns
 * the sums into mean spectra for the wall search. For every frame, feed has observeSample update
 * the record of each prepared channel, pushes the frame into the shared spectrum and, when that
 * completes a spectrum frame, lets addFrame add its rows to the running sums. finish divides the
 * sums by the valid frames and hands the means to buildWall. The order is prepare, feed as often
 * as needed, then finish; reset starts over with the same sizes.
 */
#include "core/analysis/SourceForensics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace korvane::analysis {

namespace {

// No finite sample has this key: all ones is the bit pattern of a NaN, and observeSample turns
// non-finite samples away before it reaches the table.
constexpr std::uint32_t kEmptySlot = 0xffffffffu;

std::size_t at(std::int64_t i)
{
    return static_cast<std::size_t>(i);
}

/** The lowbias32 integer hash. */
std::uint32_t lowbias32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

std::size_t histogramBin(std::int32_t h)
{
    return h <= 24 ? static_cast<std::size_t>(h) : h <= 31 ? 25 : 26;
}

} // namespace

// With its hidden bit a normal float is an integer times 2^(e - 150), and each trailing zero bit
// of that integer saves one fractional digit. For 0.75, e is 126 and 0xC00000 has 22 trailing
// zeros, so the answer is 150 - 126 - 22 = 2. Zero has no lowest set bit, so the caller must sort
// it out first.
std::int32_t SourceForensics::gridExponent(float x)
{
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const auto e = static_cast<std::int32_t>((bits >> 23) & 0xffu);
    const std::uint32_t m = bits & 0x7fffffu;
    // Subnormals have no hidden bit and count in units of 2^-149.
    if (e == 0)
        return 149 - std::countr_zero(m);
    const std::int32_t h = 150 - e - std::countr_zero(m + 0x800000u);
    // Even whole numbers come out negative: 2.0 gives 150 - 128 - 23 = -1 but needs 0 fractional
    // digits.
    return std::max(h, 0);
}

bool SourceForensics::prepare(std::int32_t channelCount, double rate)
{
    ready = false;
    finished = false;
    // The negated comparison also refuses a NaN rate.
    if (!(rate > 0.0) || !std::isfinite(rate) || channelCount < 1 || channelCount > 16)
        return false;
    const ForensicsPlan planned = ForensicsPlan::of(channelCount, parameters, rate);
    if (!planned.ok)
        return false;
    spectrum.order = parameters.fftOrder;
    spectrum.hopSetting = parameters.hopSamples;
    if (!spectrum.prepare(channelCount, rate))
        return false;
    active = parameters;
    plan = planned;
    sampleRate = rate;
    channels = channelCount;
    bins = static_cast<std::int32_t>(plan.bins);
    // Masking equals a modulo only when the table size is a power of two.
    hashMask = plan.hashSize - 1;

    const std::size_t sums = at(channelCount) * at(bins);
    powerSum.assign(sums, 0.0);
    powerCompensation.assign(sums, 0.0);
    meanSpectrum.assign(at(bins), 0.0);
    for (auto* v : {&cellPower, &medianCells, &robustAbove, &suffixMax})
        v->assign(at(plan.cellCount), 0.0);
    sortScratch.assign(at(std::max(plan.plateauSpanCells, plan.floorSpanCells)), 0.0);
    distinctTable.assign(at(channelCount) * at(plan.hashSize), kEmptySlot);
    ready = true;
    reset();
    return true;
}

void SourceForensics::reset()
{
    finished = false;
    samplesProcessed = 0;
    framesUsedTotal = framesHoledTotal = 0;
    std::fill(powerSum.begin(), powerSum.end(), 0.0);
    std::fill(powerCompensation.begin(), powerCompensation.end(), 0.0);
    std::fill(distinctTable.begin(), distinctTable.end(), kEmptySlot);
    channelRecords.fill(Channel{});
    walls.fill(Wall{});
    if (spectrum.ready)
        spectrum.reset();
}

bool SourceForensics::feed(const float* const* channelData, std::int32_t inputChannels, std::int32_t frames)
{
    if (inputChannels < 0 || frames < 0 || !ready || finished || inputChannels > channels
        || (channelData == nullptr && inputChannels > 0))
        return false;
    // A null channel passes when there are no frames, since nothing is then read from it.
    for (std::int32_t c = 0; c < inputChannels; ++c)
        if (channelData[c] == nullptr && frames > 0)
            return false;
    float samples[16] = {};
    for (std::int32_t i = 0; i < frames; ++i)
    {
        for (std::int32_t c = 0; c < channels; ++c)
        {
            const bool present = c < inputChannels;
            const float x = present ? channelData[c][i] : 0.0f;
            // Runs before samplesProcessed advances, so the positions it records count from 0.
            observeSample(c, present, x);
            samples[c] = x;
        }
        const bool taken = spectrum.ready && !spectrum.finished && spectrum.push(samples, inputChannels);
        samplesProcessed += 1;
        if (taken)
            addFrame();
    }
    return true;
}

void SourceForensics::observeSample(std::int32_t c, bool present, float x)
{
    Channel& r = channelRecords[at(c)];
    if (!present)
    {
        r.absentSamples += 1;
        return;
    }
    if (!std::isfinite(x))
    {
        r.nonFiniteSamples += 1;
        return;
    }
    const double v = static_cast<double>(x);
    r.absPeak = std::max(r.absPeak, std::fabs(v));
    if (!r.seen)
    {
        // The first finite sample sets both ends; otherwise the initial 0 would widen the range of
        // a channel that never reaches 0.
        r.sampleMin = r.sampleMax = v;
        r.seen = true;
    }
    else
    {
        r.sampleMin = std::min(r.sampleMin, v);
        r.sampleMax = std::max(r.sampleMax, v);
    }

    if (r.distinctTracking)
    {
        // Negative zero is the same value as positive zero.
        const std::uint32_t key = x == 0.0f ? 0u : std::bit_cast<std::uint32_t>(x);
        std::uint32_t* table = distinctTable.data() + at(c) * at(plan.hashSize);
        auto slot = static_cast<std::int64_t>(lowbias32(key)) & hashMask;
        // Linear probing: a value's slot is the first one from its hash on that holds it or is
        // empty. The bound ends the search even in a full table.
        for (std::int64_t probe = 0; probe < plan.hashSize; ++probe)
        {
            std::uint32_t& held = table[at(slot)];
            if (held == kEmptySlot)
            {
                if (r.distinctValues < plan.distinctLimit)
                {
                    held = key;
                    r.distinctValues += 1;
                }
                else
                {
                    // A new value beyond the limit ends the tracking for good, leaving the count
                    // at the limit. With a limit of 3, the values 1, 2, 1, 3 are counted as 3 and
                    // a following 4 stops it.
                    r.distinctTracking = false;
                }
                break;
            }
            if (held == key)
                break;
            slot = (slot + 1) & hashMask;
        }
    }

    if (x == 0.0f)
    {
        r.zeroSamples += 1;
        return;
    }
    r.nonZeroSamples += 1;
    const std::int32_t h = gridExponent(x);
    r.gridHistogram[histogramBin(h)] += 1;
    // Strictly greater, so the position stays that of the first sample on the finest grid:
    // exponents 1, 3, 3 record the second sample.
    if (h > r.maxGridExponent)
    {
        r.maxGridExponent = h;
        r.firstMaxGridSample = samplesProcessed;
    }
    if (h >= 24)
    {
        r.offGridSamples += 1;
        if (r.firstOffGridSample < 0)
            r.firstOffGridSample = samplesProcessed;
    }
}

void SourceForensics::addFrame()
{
    for (std::int32_t c = 0; c < channels; ++c)
    {
        Channel& r = channelRecords[at(c)];
        // The channel bound is tested first because it guards the index into frameValid.
        if (c >= spectrum.channels || !spectrum.frameValid[at(c)])
        {
            r.lastFrameValid = false;
            r.invalidFrames += 1;
            continue;
        }
        r.lastFrameValid = true;
        r.validFrames += 1;
        const double* row = spectrum.powerRow(c);
        double* sum = powerSum.data() + at(c) * at(bins);
        double* compensation = powerCompensation.data() + at(c) * at(bins);
        for (std::int32_t k = 0; k < bins; ++k)
        {
            const double s = sum[k];
            const double x = row[k];
            const double next = s + x;
            // Neumaier summation: the rounding error of each addition is collected from the larger
            // operand. Adding 1 to 1e16 leaves the sum at 1e16 and puts the lost 1 here.
            // Reassociating these terms would cancel the correction to 0.
            compensation[k] += std::fabs(s) >= std::fabs(x) ? (s - next) + x : (x - next) + s;
            sum[k] = next;
        }
    }
}

double SourceForensics::meanPower(std::int32_t c, std::int32_t bin) const
{
    const Channel& r = channelRecords[at(c)];
    if (r.validFrames <= 0)
        return 0.0;
    const std::size_t i = at(c) * at(bins) + at(bin);
    return (powerSum[i] + powerCompensation[i]) / static_cast<double>(r.validFrames);
}

void SourceForensics::finish()
{
    if (!ready || finished)
        return;
    spectrum.finished = true;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        // meanSpectrum is reused for each channel and then for the average, so each wall has to be
        // built before the next spectrum overwrites it.
        for (std::int32_t k = 0; k < bins; ++k)
            meanSpectrum[at(k)] = meanPower(c, k);
        const Channel& r = channelRecords[at(c)];
        buildWall(walls[at(c)], meanSpectrum.data(), r.validFrames, r.invalidFrames);
    }

    std::int32_t measured = 0;
    framesUsedTotal = 0;
    framesHoledTotal = 0;
    for (std::int32_t c = 0; c < channels; ++c)
    {
        const Channel& r = channelRecords[at(c)];
        // Both totals add up over the channels: two channels with 100 valid frames each give 200
        // used frames.
        framesHoledTotal += r.invalidFrames;
        if (r.validFrames > 0)
        {
            measured += 1;
            framesUsedTotal += r.validFrames;
        }
    }
    // Each measured channel weighs the same however many frames it has, and channels without a
    // valid frame are left out. Means of 4 and 2 average to 3; a mean of 4 beside an unmeasured
    // channel stays 4.
    for (std::int32_t k = 0; k < bins; ++k)
    {
        double sum = 0.0;
        for (std::int32_t c = 0; c < channels; ++c)
            if (channelRecords[at(c)].validFrames > 0)
                sum += meanPower(c, k);
        meanSpectrum[at(k)] = measured > 0 ? sum / static_cast<double>(measured) : 0.0;
    }
    buildWall(walls[at(channels)], meanSpectrum.data(), framesUsedTotal, framesHoledTotal);
    finished = true;
}

} // namespace korvane::analysis
