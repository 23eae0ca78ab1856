/*
 * Measures peak and energy hop by hop, both of the plain samples and of four frequency bands taken
 * at four times the rate. Input arrives through feed, or through bankFeed for each channel
 * followed by sumFeed; both ways go through bankUp, bankPositions, plainFrames and sumPositions.
 * The channels are pooled into one set of accumulators, which closeRecord and closePlainHop write
 * into blocks sized by prepare. framesFed ties it together, as filter flushes and reported frame
 * numbers are derived from it. finish drains the oversampler, and after it a new prepare is
 * needed.
 */
#include "core/analysis/BandCrest.h"

#include "core/analysis/BandCrestBank.h"

#include "core/dsp/PlanarInput.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr std::uint64_t kMostHops = 268435455;
// One oversampled chunk: 1024 frames times 4.
constexpr std::uint64_t kScratchPerChannel = 4096;
constexpr std::int32_t kChunkFrames = 1024;
constexpr std::int32_t kFactor = 4;
constexpr std::int32_t kTapsPerPhase = 32;
// 32 frames are 128 positions, enough to make up for the 63 that the warm-up leaves uncounted.
constexpr std::int32_t kDrainFrames = 32;
constexpr std::int32_t kWarmUpPositions = 63;
constexpr std::int32_t kFlushPhase = 63;

/** Grows `v` to at least n entries: a new block is obtained before the old one is released, and
    a block that is large enough is kept. */
template <typename T>
void reserveBlock(std::vector<T>& v, std::uint64_t n)
{
    // Old contents are not copied over, and a block that is kept still holds old values, so the
    // stored counts tell what is valid.
    if (v.size() < n)
    {
        std::vector<T> fresh(static_cast<std::size_t>(n));
        v.swap(fresh);
    }
}

// Stops at the largest value instead of wrapping to zero.
void countUp(std::uint64_t& counter)
{
    if (counter != std::numeric_limits<std::uint64_t>::max())
        ++counter;
}

// Expects a finite value, as a NaN would stay in the sum. Squaring in double cannot overflow for a
// float.
void accumulate(double& peak, double& sum, float y)
{
    const double v = static_cast<double>(y);
    peak = std::max(peak, std::fabs(v));
    sum += v * v;
}

} // namespace

// Works out the sizes without touching the object, so a caller can ask beforehand what a run will
// need.
BandCrestPlan BandCrest::plan(std::uint32_t channels, std::uint64_t frames,
                              const BandCrestParams& params, double rate)
{
    BandCrestPlan refused;
    // Written as a negated range so that a NaN rate is refused too; the hop length below is tested
    // the same way.
    if (!(rate >= 8000.0 && rate <= 768000.0) || channels < 1 || channels > 16 ||
        frames > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return refused;
    if (!(params.hopMs >= 10.0 && params.hopMs <= 10000.0) || params.blockHops < 1 ||
        params.blockHops > 64)
        return refused;

    // The edges must lie below 49% of the oversampled rate: 94080 Hz for 48000 Hz input.
    const double lim = 4.0 * rate * 0.49;
    const auto& e = params.bandEdgesHz;
    for (double edge : e)
        if (!std::isfinite(edge))
            return refused;
    if (!(e[0] > 0.0 && e[0] <= lim && e[0] < e[1] && e[1] <= lim && e[1] < e[2] && e[2] <= lim))
        return refused;

    // The hop is a whole number of 10 ms units, each rounded to whole frames. 400 ms at 44100 Hz
    // is 441 * 40 = 17640; at 11025 Hz it is 110 * 40 = 4400, not the 4410 of direct rounding.
    const long long hop = std::max(1LL, std::llround(rate * 0.01)) *
                          std::max(1LL, std::llround(params.hopMs / 10.0));
    if (hop < 1 || hop > std::numeric_limits<std::int32_t>::max())
        return refused;
    const std::uint64_t hops = frames / static_cast<std::uint64_t>(hop);
    if (hops > kMostHops)
        return refused;

    BandCrestPlan p;
    p.ok = true;
    p.hopFrames = static_cast<std::int32_t>(hop);
    // One more than the whole hops, for the partial hop that finish closes. 48000 frames in hops
    // of 19200 give 2 whole hops, so a capacity of 3 and 30 record values.
    p.capacity = hops + 1;
    p.plainCapacity = hops + 1;
    p.recordValues = 10 * hops + 10;
    p.scratchFloats = channels * kScratchPerChannel;
    p.channels = static_cast<std::int32_t>(channels);
    return p;
}

bool BandCrest::prepare(std::int32_t channelCount, std::uint64_t frames, double sampleRate)
{
    // State and counters are reset before the plan is checked, so after a refusal feed returns
    // false and old results no longer count.
    prepared = finished = false;
    plainHopsStored = recordsStored = recordsDropped = framesFed = 0;
    nonFiniteSamples = nonFiniteBandValues = partialChannelFrames = 0;
    maxChannels = activeChannels = 0;
    firstNonFiniteFrame = -1;

    // A negative channel count turns into a huge unsigned one here and fails the limit of 16.
    const BandCrestPlan p =
        plan(static_cast<std::uint32_t>(channelCount), frames, params, sampleRate);
    if (!p.ok)
        return false;
    rate = sampleRate;
    configured = params;
    hopFrames = p.hopFrames;
    channels = p.channels;
    capacity = p.capacity;

    reserveBlock(records, p.recordValues);
    reserveBlock(plainPeaks, p.plainCapacity);
    reserveBlock(plainMeanSquares, p.plainCapacity);
    reserveBlock(recordCounts, p.capacity);

    scratch.assign(static_cast<std::size_t>(p.scratchFloats), 0.0f);
    banks.resize(static_cast<std::size_t>(channels));
    for (ChannelBank& bank : banks)
    {
        korvane::dsp::PolyphaseOversampler::prepare(bank.oversampler, kFactor, 1, kTapsPerPhase);
        for (std::size_t e = 0; e < bank.edges.size(); ++e)
        {
            // The band filters run on oversampled positions, so they are designed for four times
            // the rate.
            bank.edges[e].setup(kFactor * rate, 1);
            bank.edges[e].designWith(static_cast<float>(configured.bandEdgesHz[e]),
                                     [](double x) { return korvane::math::tan(x); });
        }
    }

    // Decibels to power: -70 dB becomes 1e-7.
    floorPower = korvane::math::exp10(configured.floorDb / 10.0);
    bandSharePower = korvane::math::exp10(configured.bandShareFloorDb / 10.0);

    prepared = true;
    for (ChannelBank& bank : banks)
    {
        for (auto& edge : bank.edges)
            edge.clear();
        korvane::dsp::PolyphaseOversampler::clear(bank.oversampler);
        bank.live = false;
    }
    warmUp = 0;
    bankHopFill = bankCounted = bankSamples = 0;
    plainHopFill = 0;
    plainPeak = plainSum = 0.0;
    plainCount = 0;
    clearAccumulators();
    return true;
}

bool BandCrest::feedable(const float* const* in, std::int32_t channelCount, std::int32_t frames) const
{
    return prepared && !finished && channelCount >= 0 && frames > 0 && channelCount <= channels &&
           korvane::dsp::channelsPresent(in, channelCount);
}

// Takes fewer channels than prepared, but not more. A refused call changes nothing.
bool BandCrest::feed(const float* const* in, std::int32_t channelCount, std::int32_t frames)
{
    if (!prepared || finished || channelCount < 0 || frames < 0 || channelCount > channels)
        return false;
    // Accepted before the channel pointers are looked at.
    if (frames == 0)
        return true;
    if (!feedable(in, channelCount, frames))
        return false;

    noteChannels(channelCount, frames);
    for (std::int32_t offset = 0; offset < frames;)
    {
        const std::int32_t chunk = std::min(frames - offset, kChunkFrames);
        // Goes over the prepared channels, not just those given: an absent one is passed as null
        // so that bankUp can cut it off.
        for (std::int32_t c = 0; c < channels; ++c)
            bankUp(c, c < channelCount ? in[c] + offset : nullptr, chunk,
                   scratch.data() + static_cast<std::size_t>(c) * kScratchPerChannel);
        plainFrames(in, channelCount, offset, chunk);
        bankAndSum(kFactor * chunk, channelCount, -1);
        // Advanced only after the plain and the band work, since both derive positions from the
        // frame at which the chunk starts.
        framesFed += static_cast<std::uint64_t>(chunk);
        offset += chunk;
    }
    return true;
}

// The filter half of feed for one channel. It writes that channel's bank and scratch and the
// caller's buffers, but no shared counters. firstFrame must be the number of frames fed before
// this call, or the flushes fall elsewhere than in feed. Each frame yields 4 samples and 16 band
// values.
void BandCrest::bankFeed(std::int32_t channel, const float* const* in, std::int32_t channelCount,
                         std::int32_t frames, std::uint64_t firstFrame, float* samples, float* bands)
{
    if (!prepared || finished || channel < 0 || channel >= channels)
        return;
    const bool present = channel < channelCount;
    // The channel's work runs in its own scratch and goes out a stretch at a time, so that the
    // thread that sums reads what the bank wrote in whole lines.
    float* local = scratch.data() + static_cast<std::size_t>(channel) * kScratchPerChannel;
    constexpr std::int32_t kSegment = kFlushPhase + 1;
    float out[kSegment * 4];
    for (std::int32_t offset = 0; offset < frames;)
    {
        const std::int32_t chunk = std::min(frames - offset, kChunkFrames);
        bankUp(channel, present ? in[channel] + offset : nullptr, chunk, local);
        // The output is left untouched, yet the call matters for an absent channel, because bankUp
        // has just cleared its filters.
        if (!present)
            return;
        const std::int32_t count = kFactor * chunk;
        const std::uint64_t first = static_cast<std::uint64_t>(kFactor) * (firstFrame + static_cast<std::uint64_t>(offset));
        for (std::int32_t start = 0; start < count;)
        {
            // Stretches end at multiples of 64 positions, which is also what out can hold. From
            // frame 10 the first position is 40, so the first stretch has 24.
            const auto phase = static_cast<std::int32_t>((first + static_cast<std::uint64_t>(start)) % kSegment);
            const std::int32_t n = std::min(count - start, kSegment - phase);
            bankPositions(channel, local + start, n, first + static_cast<std::uint64_t>(start), out);
            std::copy_n(out, 4 * n, bands + 4 * (static_cast<std::size_t>(kFactor) * offset + start));
            start += n;
        }
        // Copied after the bank has run, because bankPositions replaces non-finite samples in
        // place and the sums must see the replaced ones.
        std::copy_n(local, count, samples + static_cast<std::size_t>(kFactor) * offset);
        offset += chunk;
    }
}

// The summing half of feed. Calls must follow in frame order, each after bankFeed has filled the
// buffers for the same frames, as the sums and hop counts carry over from call to call.
void BandCrest::sumFeed(const float* const* in, std::int32_t channelCount, std::int32_t frames,
                        const float* const* samples, const float* const* bands)
{
    if (!prepared || finished)
        return;
    noteChannels(channelCount, frames);
    plainFrames(in, channelCount, 0, frames);
    std::int64_t countedHere = 0;
    sumPositions(samples, bands, channelCount, kFactor * frames, -1, countedHere);
    framesFed += static_cast<std::uint64_t>(frames);
}

// Frames count as partial when they have fewer channels than the largest count so far. One channel
// followed by two adds nothing; two followed by one adds the later frames.
void BandCrest::noteChannels(std::int32_t channelCount, std::int32_t frames)
{
    if (channelCount > maxChannels)
        maxChannels = channelCount;
    else if (channelCount < maxChannels)
        partialChannelFrames += static_cast<std::uint64_t>(frames);
    activeChannels = channelCount;
}

// Oversamples one channel's frames into four times as many samples. The live flag keeps a channel
// that stays away from being cleared on every call.
void BandCrest::bankUp(std::int32_t channel, const float* in, std::int32_t frames, float* samples)
{
    ChannelBank& bank = banks[static_cast<std::size_t>(channel)];
    if (in == nullptr)
    {
        // A channel that stops is cut off: its filters start from silence if it comes back.
        if (bank.live)
        {
            korvane::dsp::PolyphaseOversampler::clear(bank.oversampler);
            for (auto& edge : bank.edges)
                edge.clear();
        }
        bank.live = false;
        return;
    }
    bank.live = true;
    korvane::dsp::PolyphaseOversampler::up(bank.oversampler, &in, 1, frames, &samples);
}

// The phase comes from the absolute position, so the flushes fall on the same positions however
// the input was cut into calls.
void BandCrest::bankPositions(std::int32_t channel, float* samples, std::int32_t count, std::uint64_t first,
                              float* bands)
{
    ChannelBank& bank = banks[static_cast<std::size_t>(channel)];
    constexpr std::int32_t kSegment = kFlushPhase + 1;
    for (std::int32_t start = 0; start < count;)
    {
        const auto phase = static_cast<std::int32_t>((first + static_cast<std::uint64_t>(start)) % kSegment);
        const std::int32_t n = std::min(count - start, kSegment - phase);
        float* x = samples + start;
        // Done before the filters, whose state would otherwise keep a NaN or infinity.
        for (std::int32_t i = 0; i < n; ++i)
            if (!std::isfinite(x[i]))
                x[i] = 0.0f;
        runBandBank(bank.edges, x, n, bands + static_cast<std::size_t>(start) * 4);
        // The states are flushed after every 64th position since prepare.
        if (phase + n == kSegment)
            for (auto& edge : bank.edges)
                edge.flush();
        start += n;
    }
}

// Works on the samples as they came. The peak is the largest magnitude in any channel; the energy
// is pooled. A frame of 0.5 and -0.25 gives a peak of 0.5 and adds 0.3125 to the sum and 2 to the
// count. Non-finite samples enter neither sum nor count.
void BandCrest::plainFrames(const float* const* in, std::int32_t channelCount, std::int32_t offset,
                            std::int32_t frames)
{
    for (std::int32_t i = 0; i < frames; ++i)
    {
        float m = 0.0f;
        for (std::int32_t c = 0; c < channelCount; ++c)
        {
            const float x = in[c][offset + i];
            if (!std::isfinite(x))
            {
                countUp(nonFiniteSamples);
                if (firstNonFiniteFrame < 0)
                    firstNonFiniteFrame = static_cast<std::int64_t>(framesFed) + i;
                continue;
            }
            m = std::max(m, std::fabs(x));
            const double v = static_cast<double>(x);
            plainSum += v * v;
            ++plainCount;
        }
        plainPeak = std::max(plainPeak, static_cast<double>(m));
        if (++plainHopFill == hopFrames)
            closePlainHop();
    }
}

void BandCrest::bankAndSum(std::int32_t count, std::int32_t channelCount, std::int64_t limit)
{
    std::int64_t countedHere = 0;
    // Flush to flush: each channel's bank takes the stretch, then the sums take it position
    // after position, channel after channel.
    constexpr std::int32_t kSegment = kFlushPhase + 1;
    // Room for 64 positions of 4 bands in 16 channels, the most that plan accepts.
    float bands[kSegment * 16 * 4];
    const float* samplesOf[16];
    const float* bandsOf[16];
    const std::uint64_t first = static_cast<std::uint64_t>(kFactor) * framesFed;
    for (std::int32_t start = 0; start < count;)
    {
        const auto phase = static_cast<std::int32_t>((first + static_cast<std::uint64_t>(start)) % kSegment);
        const std::int32_t n = std::min(count - start, kSegment - phase);
        for (std::int32_t c = 0; c < channelCount; ++c)
        {
            float* x = scratch.data() + static_cast<std::size_t>(c) * kScratchPerChannel + static_cast<std::size_t>(start);
            float* out = bands + static_cast<std::size_t>(c) * kSegment * 4;
            bankPositions(c, x, n, first + static_cast<std::uint64_t>(start), out);
            samplesOf[c] = x;
            bandsOf[c] = out;
        }
        sumPositions(samplesOf, bandsOf, channelCount, n, limit, countedHere);
        start += n;
    }
}

// Adds up positions in time order, channel by channel, so the floating-point sums come out the
// same from feed and from sumFeed. A negative limit means none; otherwise positions beyond it are
// still added but no longer move the hop on.
void BandCrest::sumPositions(const float* const* samples, const float* const* bands, std::int32_t channelCount,
                             std::int32_t count, std::int64_t limit, std::int64_t& countedHere)
{
    for (std::int32_t i = 0; i < count; ++i)
    {
        bool counted = false;
        // The first 63 positions are added without being counted, to allow for the delay. With
        // hops of 480 frames the first record therefore spans 63 + 1920 positions and later ones
        // 1920.
        if (warmUp < kWarmUpPositions)
            ++warmUp;
        else
            counted = limit < 0 || countedHere < limit;

        for (std::int32_t c = 0; c < channelCount; ++c)
            accumulateBands(bands[c] + static_cast<std::size_t>(i) * 4, samples[c][i]);

        // Comes after the adding, so the position that completes a hop belongs to the record being
        // closed.
        if (counted)
        {
            ++countedHere;
            ++bankCounted;
            if (++bankHopFill == static_cast<std::int64_t>(kFactor) * hopFrames)
                closeRecord();
        }
    }
}

inline void BandCrest::accumulateBands(const float* bands, float x)
{
    for (std::size_t b = 0; b < 4; ++b)
    {
        if (std::isfinite(bands[b]))
            accumulate(bandPeaks[b], bandSums[b], bands[b]);
        else
            countUp(nonFiniteBandValues);
    }
    // The fifth slot takes the unsplit oversampled signal. bankSamples goes up once per channel
    // and position, so it serves as the divisor for a mean over the pooled channels.
    accumulate(bandPeaks[4], bandSums[4], x);
    ++bankSamples;
}

// A record is ten doubles: peak and sum for each of the four bands, then for the unsplit signal.
// When the block is full the record is counted as dropped, and the accumulators start afresh
// either way.
void BandCrest::closeRecord()
{
    bankHopFill = 0;
    if (recordsStored < capacity)
    {
        double* at = records.data() + kRecordValues * recordsStored;
        for (std::size_t b = 0; b < bandPeaks.size(); ++b)
        {
            at[2 * b] = bandPeaks[b];
            at[2 * b + 1] = bandSums[b];
        }
        recordCounts[static_cast<std::size_t>(recordsStored)] = bankSamples;
        ++recordsStored;
    }
    else
    {
        ++recordsDropped;
    }
    clearAccumulators();
}

void BandCrest::closePlainHop()
{
    if (plainHopsStored < capacity)
    {
        const auto k = static_cast<std::size_t>(plainHopsStored);
        plainPeaks[k] = plainPeak;
        // A hop without a single finite sample gets 0 instead of a division by zero.
        plainMeanSquares[k] = plainCount == 0 ? 0.0 : plainSum / static_cast<double>(plainCount);
    }
    ++plainHopsStored;
    plainPeak = plainSum = 0.0;
    plainCount = 0;
    plainHopFill = 0;
}

void BandCrest::clearAccumulators()
{
    bankSamples = 0;
    bandPeaks.fill(0.0);
    bandSums.fill(0.0);
}

// Pushes 32 frames of silence through the channels of the last feed, so that the positions still
// held back by the delay get counted. A second call does nothing.
void BandCrest::finish()
{
    if (!prepared || finished)
        return;
    static const std::array<float, kDrainFrames> zeros{};
    for (std::int32_t c = 0; c < activeChannels; ++c)
        bankUp(c, zeros.data(), kDrainFrames, scratch.data() + static_cast<std::size_t>(c) * kScratchPerChannel);
    const std::int64_t inputPositions = static_cast<std::int64_t>(kFactor * framesFed);
    // Counts just as many positions as the input had. 1000 frames make 4000 positions, of which
    // 3937 are counted by now, so 63 of the 128 drained ones still count. The limit must not fall
    // below zero, as a negative one would mean no limit.
    bankAndSum(kFactor * kDrainFrames, activeChannels, std::max<std::int64_t>(0, inputPositions - bankCounted));
    // Hops left incomplete go out as they are, into the extra place that plan allows for; after an
    // exact number of hops there is nothing to close.
    if (bankHopFill > 0)
        closeRecord();
    if (plainHopFill > 0)
        closePlainHop();
    finished = true;
}

} // namespace korvane::analysis
