/*
 * Runs every channel through two cascaded biquads and sums the squared output into 10 ms
 * sub-blocks, which land in a 3 s ring. Each closed sub-block updates the ring, and every tenth
 * one also stores a 400 ms gating block and a 3 s block once enough audio is there. endHop reads
 * the ring for the two curves, while finish gates the stored blocks into the integrated loudness
 * and the range. prepare resets all of this state, the weights included, so weigh belongs after it
 * and before the first feed. finish moves the curves out, so another track needs a new prepare.
 */
#include "measure/Measurement.h"

#include "core/math/math.h"
#include "measure/Reservation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvello::detail {

namespace {

constexpr int ringSize = 300;     // 3 s of 10 ms sub-blocks
constexpr int momentaryBlocks = 40; // 400 ms
// Energies at or below this read as the silence value, which keeps log10 away from zero.
constexpr double silentEnergy = 1e-12;
// Also the starting value of both maxima; finish leaves a maximum unset when it has not risen
// above this.
constexpr double silence = -120.0;
// 10 to the power (-70 + 0.691) / 10: the energy of the absolute gate at -70 LUFS.
constexpr double absoluteGate = 1.1724653045822981e-7;

// An energy of 0.01 gives -20 - 0.691 = -20.691 LUFS. A NaN fails the comparison and reads as
// silence.
double loudnessOf(double energy)
{
    return energy > silentEnergy ? 10.0 * std::log10(energy) - 0.691 : silence;
}

bool finite(double x)
{
    return std::isfinite(x);
}

#if defined(__GNUC__)
/** Two doubles in one vector register; lane-wise arithmetic rounds exactly like scalar code. */
typedef double Double2 __attribute__((vector_size(16)));
#endif

/** One sample through a biquad in transposed direct form II (of one channel for double, of
    two channels side by side for Double2). */
template <class T>
inline T biquad(const T (&c)[5], T& s1, T& s2, T x)
{
    // The output uses s1 from the previous sample, and s1 must be renewed before s2 because it
    // takes in the old s2. The coefficients are already divided by a0, with c[3] and c[4] the
    // feedback pair.
    const T y = c[0] * x + s1;
    s1 = c[1] * x - c[3] * y + s2;
    s2 = c[2] * x - c[4] * y;
    return y;
}

} // namespace

// Rounds the 10 ms sub-block first and then takes ten of them, so a hop ends exactly on a
// sub-block edge. At 11025 Hz that is 110 frames per sub-block and 1100 per hop, not 1102.
// prepareEnergy rounds the same way, and the two must stay in step.
int Measurement::hopFrames(double rate)
{
    return 10 * std::max(1, static_cast<int>(std::lround(rate * 0.01)));
}

bool Measurement::supports(double rate, int channelCount)
{
    // A NaN rate fails these comparisons and is refused.
    return channelCount >= 1 && channelCount <= 16 && rate >= 8000.0 && rate <= 768000.0;
}

bool Measurement::prepare(double r, int channelCount, std::int64_t frames)
{
    sampleRate = r;
    channels = channelCount;
    hops = 0;
    shortTermMax = silence;
    momentaryMax = silence;
    shortTerm.clear();
    momentary.clear();

    // A known length gets one second of slack; an unknown one (negative) counts as four hours,
    // 14400 s.
    const double hint = frames >= 0 ? static_cast<double>(frames) + r : 14400.0 * r;
    const bool energyReady = prepareEnergy(r, channelCount, hint);
    const bool peakReady = truePeak.prepare(hopFrames(r), channelCount, r);
    if (!energyReady || !peakReady)
        return false;
    if (frames >= 0)
    {
        // One curve entry per hop, plus one for an incomplete last hop: 480000 frames at 48 kHz
        // reserve 101.
        const auto entries = reservationFor(frames / hopFrames(r) + 1);
        shortTerm.reserve(entries);
        momentary.reserve(entries);
    }
    return true;
}

bool Measurement::prepareEnergy(double r, int channelCount, double lengthHint)
{
    // Dropped first and set again at the very end, so after a refusal below feedEnergy turns down
    // all audio.
    prepared = false;
    const double fs = r > 0.0 ? r : 48000.0;
    if (channelCount < 1 || channelCount > 16)
        return false;
    if (r > 0.0 && r < 8000.0)
        return false;
    // The negated comparison also refuses a NaN length. The second limit keeps a hop of ten
    // sub-blocks within an int: 214748364 * 10 = 2147483640.
    if (!(lengthHint >= 0.0) || fs * 0.01 >= 214748364.5)
        return false;
    const int sub = std::max(1, static_cast<int>(std::lround(fs * 0.01)));
    // The length in 100 ms blocks. Ten seconds announced at 48 kHz arrive here as 528000 frames,
    // slack included, which gives 110 blocks and capacities of 114 and 118.
    const double c = std::ceil(lengthHint) / (10.0 * sub);
    // With the 8 spare entries added below, the largest count still fits an int: 2147483639 + 8 =
    // 2147483647.
    if (c > 2147483639.0)
        return false;

    rate = fs;
    maxChannels = channelCount;
    subFrames = sub;
    activeChannels = 0;

    const double pi = std::numbers::pi;
    {
        // The tangent maps the analogue corner frequency to this sample rate, so the filter keeps
        // its shape at rates other than 48 kHz.
        const double K = std::tan(pi * 1681.974450955533 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        shelf[0] = (Vh + Vb * K / Q + K * K) / a0;
        shelf[1] = 2.0 * (K * K - Vh) / a0;
        shelf[2] = (Vh - Vb * K / Q + K * K) / a0;
        shelf[3] = 2.0 * (K * K - 1.0) / a0;
        shelf[4] = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan(pi * 38.13547087602444 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // Unlike the shelf's, this numerator is not divided by a0; dividing it would lower every
        // reading by about 0.04 dB at 48 kHz. Its terms add up to zero, so a constant offset in
        // the audio is filtered out.
        highPass[0] = 1.0;
        highPass[1] = -2.0;
        highPass[2] = 1.0;
        highPass[3] = 2.0 * (K * K - 1.0) / a0;
        highPass[4] = (1.0 - K / Q + K * K) / a0;
    }

    for (auto& s : state)
        std::fill(std::begin(s), std::end(s), 0.0);
    std::fill(std::begin(weights), std::end(weights), 1.0);
    std::fill(std::begin(energy), std::end(energy), 0.0);
    subFrameCount = 0;
    ring.assign(ringSize, 0.0);
    ringNext = 0;
    ringFill = 0;
    subBlocks = 0;
    // Room for one block per 100 ms of the announced length; a header may overstate the
    // length, so only a bounded part is reserved now and the rest grows as audio arrives.
    gatingCapacity = static_cast<std::int64_t>(std::trunc(c)) + 4;
    shortCapacity = static_cast<std::int64_t>(std::ceil(c)) + 8;
    gatingBlocks.clear();
    shortBlocks.clear();
    gatingBlocks.reserve(reservationFor(gatingCapacity));
    shortBlocks.reserve(reservationFor(shortCapacity));
    gatingDropped = 0;
    shortDropped = 0;
    nonFinite = 0;
    prepared = true;
    return true;
}

bool Measurement::feed(const float* const* samples, int frames)
{
    feedEnergy(samples, channels, frames);
    return truePeak.feed(samples, channels, frames);
}

void Measurement::weigh(const std::vector<double>& channelWeights)
{
    // Bounded by both sizes: a short vector leaves the remaining channels at their present weight.
    // Weights are applied when a sub-block closes, so a change in the middle of one affects all of
    // it.
    const auto n = std::min<std::size_t>(channelWeights.size(), static_cast<std::size_t>(maxChannels));
    for (std::size_t c = 0; c < n; ++c)
        weights[c] = channelWeights[c];
}

bool Measurement::feedEnergy(const float* const* samples, int channelCount, int frames)
{
    if (!prepared || frames < 0 || channelCount < 0 || channelCount > maxChannels)
        return false;
    // A channel that no longer arrives loses its filter memory, so it would start afresh on its
    // return.
    for (int c = channelCount; c < activeChannels; ++c)
        std::fill(std::begin(state[c]), std::end(state[c]), 0.0);
    activeChannels = channelCount;

    // Channel by channel up to each sub-block edge: the same sums in the same order as
    // frame by frame, with the filter state kept in registers.
    int done = 0;
    while (done < frames)
    {
        // A run stops at the sub-block edge or at the end of the input. With 441-frame sub-blocks,
        // 1000 frames split into 441, 441 and 118, and the next call first completes the open
        // sub-block with up to 323 more.
        const int run = std::min(frames - done, subFrames - subFrameCount);
        int c = 0;
#if defined(__GNUC__)
        // Two channels at a time, one to a vector lane: each lane does exactly the scalar
        // arithmetic below, while the two filter chains overlap in time.
        Double2 shelf2[5], highPass2[5];
        for (int k = 0; k < 5; ++k)
        {
            shelf2[k] = Double2{shelf[k], shelf[k]};
            highPass2[k] = Double2{highPass[k], highPass[k]};
        }
        // An odd last channel is left to the scalar loop below, which carries on from the same c.
        for (; c + 1 < channelCount; c += 2)
        {
            const float* x0 = samples[c] + done;
            const float* x1 = samples[c + 1] + done;
            double* s = state[c];
            double* t = state[c + 1];
            Double2 s1 = {s[0], t[0]}, s2 = {s[1], t[1]}, s3 = {s[2], t[2]}, s4 = {s[3], t[3]};
            Double2 e = {energy[c], energy[c + 1]};
            for (int i = 0; i < run; ++i)
            {
                const Double2 x = {static_cast<double>(x0[i]), static_cast<double>(x1[i])};
                const Double2 y = biquad(shelf2, s1, s2, x);
                const Double2 z = biquad(highPass2, s3, s4, y);
                e += z * z;
            }
            // Written back after each run because closeSubBlock cleans the stored state and the
            // next run loads it again.
            s[0] = s1[0], t[0] = s1[1];
            s[1] = s2[0], t[1] = s2[1];
            s[2] = s3[0], t[2] = s3[1];
            s[3] = s4[0], t[3] = s4[1];
            energy[c] = e[0];
            energy[c + 1] = e[1];
        }
#endif
        for (; c < channelCount; ++c)
        {
            const float* x = samples[c] + done;
            double* s = state[c];
            double s1 = s[0], s2 = s[1], s3 = s[2], s4 = s[3];
            double e = energy[c];
            for (int i = 0; i < run; ++i)
            {
                const double y = biquad(shelf, s1, s2, static_cast<double>(x[i]));
                const double z = biquad(highPass, s3, s4, y);
                e += z * z;
            }
            s[0] = s1;
            s[1] = s2;
            s[2] = s3;
            s[3] = s4;
            energy[c] = e;
        }
        done += run;
        subFrameCount += run;
        if (subFrameCount == subFrames)
            closeSubBlock();
    }
    return true;
}

void Measurement::closeSubBlock()
{
    bool bad = false;
    double sum = 0.0;
    for (int c = 0; c < activeChannels; ++c)
    {
        // A NaN or infinity left in the filter memory would spoil every later sample, so it is
        // cleared here and the damage stays within its sub-block. Values below 1e-15 are zeroed
        // too, which keeps fading tails out of slow subnormal arithmetic.
        for (double& s : state[c])
            if (!finite(s) || std::fabs(s) < 1e-15)
                s = 0.0;
        // A broken channel with weight 0 does not count as damage; one with another weight is left
        // out of the sum and marks the sub-block as bad.
        if (finite(energy[c]))
            sum += weights[c] * energy[c] / subFrames;
        else if (weights[c] != 0.0)
            bad = true;
    }
    if (bad || !finite(sum))
    {
        // Stops at the largest value instead of wrapping to zero, which finish would report as
        // undamaged.
        if (nonFinite != std::numeric_limits<std::uint64_t>::max())
            ++nonFinite;
        if (!finite(sum))
            sum = 0.0;
    }
    // ringNext is the slot to write next, so the newest entry sits just before it; newestMean
    // relies on this.
    ring[static_cast<std::size_t>(ringNext)] = sum;
    ringNext = (ringNext + 1) % ringSize;
    ringFill = std::min(ringFill + 1, ringSize);

    // Nine sub-blocks came before this one, so a 100 ms step is complete. The first gating block
    // appears after 40 sub-blocks and the first 3 s block after 300, then one of each per step, so
    // neighbours overlap.
    if (subBlocks == 9)
    {
        subBlocks = 0;
        if (ringFill >= momentaryBlocks)
        {
            if (static_cast<std::int64_t>(gatingBlocks.size()) < gatingCapacity)
                gatingBlocks.push_back(newestMean(momentaryBlocks));
            else
                ++gatingDropped;
        }
        if (ringFill == ringSize)
        {
            if (static_cast<std::int64_t>(shortBlocks.size()) < shortCapacity)
                shortBlocks.push_back(newestMean(ringSize));
            else
                ++shortDropped;
        }
    }
    else
    {
        ++subBlocks;
    }
    std::fill(std::begin(energy), std::end(energy), 0.0);
    subFrameCount = 0;
}

// Averages the newest `count` sub-blocks, walking backwards from ringNext. `count` must lie
// between 1 and ringFill, or the zeros of unfilled slots would pull the mean down.
double Measurement::newestMean(int count) const
{
    double sum = 0.0;
    int index = ringNext;
    for (int i = 0; i < count; ++i)
    {
        // Adding ringSize - 1 steps back without going negative: index 0 becomes 299.
        index = (index + ringSize - 1) % ringSize;
        sum += ring[static_cast<std::size_t>(index)];
    }
    return sum / count;
}

// Expects exactly hopFrames frames to have been fed since the last call and does not check it.
// Early hops average what the ring holds, so the second momentary value covers 200 ms.
void Measurement::endHop()
{
    ++hops;
    const double shortValue = ringFill == 0 ? silence : loudnessOf(newestMean(std::min(ringFill, ringSize)));
    const double momentaryValue = ringFill == 0 ? silence : loudnessOf(newestMean(std::min(ringFill, momentaryBlocks)));
    shortTerm.push_back(static_cast<float>(shortValue));
    momentary.push_back(static_cast<float>(momentaryValue));
    // The maxima wait for full windows, 4 hops for 400 ms and 30 for 3 s, so a loud start averaged
    // over a short stretch cannot set them.
    if (hops >= 4)
        momentaryMax = std::max(momentaryMax, momentaryValue);
    if (hops >= 30)
        shortTermMax = std::max(shortTermMax, shortValue);
}

void Measurement::sofar(LoudnessReport& report) const
{
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.shortTerm = shortTerm;
    report.momentary = momentary;
}

std::optional<double> Measurement::integratedLoudness() const
{
    double sum = 0.0;
    std::int64_t count = 0;
    for (double e : gatingBlocks)
        if (finite(e) && e > absoluteGate)
        {
            sum += e;
            ++count;
        }
    if (count == 0)
        return std::nullopt;
    // A tenth of the mean energy is 10 LU below it. Energies 0.01, 0.01 and 0.0001 average 0.0067,
    // so the gate is 0.00067, the third block drops out and the result is -20.691 LUFS.
    const double relativeGate = sum / static_cast<double>(count) * 0.1;
    double gatedSum = 0.0;
    std::int64_t gatedCount = 0;
    for (double e : gatingBlocks)
        if (finite(e) && e > absoluteGate && e > relativeGate)
        {
            gatedSum += e;
            ++gatedCount;
        }
    // The gate lies below the loudest block, so this is reached when the first sum overflowed to
    // infinity.
    if (gatedCount == 0)
        return std::nullopt;
    const double g = gatedSum / static_cast<double>(gatedCount);
    if (!(g > silentEnergy) || !(loudnessOf(g) > -70.0))
        return std::nullopt;
    return loudnessOf(g);
}

std::optional<double> Measurement::loudnessRange() const
{
    double sum = 0.0;
    std::int64_t count = 0;
    for (double e : shortBlocks)
        if (finite(e) && e >= absoluteGate)
        {
            sum += e;
            ++count;
        }
    if (count == 0)
        return 0.0;
    // A hundredth of the mean energy, which is 20 LU below it.
    const double relativeGate = sum / static_cast<double>(count) * 0.01;

    constexpr int bins = 1000;
    std::vector<std::int64_t> histogram(bins, 0);
    std::int64_t n = 0;
    for (double e : shortBlocks)
        if (finite(e) && e >= absoluteGate && e >= relativeGate)
        {
            // Bins are 0.1 LU wide and start at -70 LUFS: -23.04 falls into bin 469, which reads
            // back as -23.1. Clamping before the cast keeps rounding at the gate and anything
            // above +30 LUFS inside the histogram.
            const double bin = std::trunc((loudnessOf(e) + 70.0) * 10.0);
            ++histogram[static_cast<std::size_t>(std::clamp(bin, 0.0, 999.0))];
            ++n;
        }
    if (n <= 1)
        return 0.0;
    // Finds the value at a zero-based rank in sorted order by adding up bins until the total
    // passes the rank.
    const auto valueAt = [&](std::int64_t index) {
        std::int64_t cumulative = 0;
        for (int b = 0; b < bins; ++b)
        {
            cumulative += histogram[static_cast<std::size_t>(b)];
            if (cumulative > index)
                return b * 0.1 - 70.0;
        }
        return 999 * 0.1 - 70.0;
    };
    // Ranks are rounded to the nearest block: 30 blocks give 0.95 * 29 = 27.55, hence rank 28, and
    // 2.9, hence rank 3.
    const auto high = static_cast<std::int64_t>(std::trunc(0.95 * static_cast<double>(n - 1) + 0.5));
    const auto low = static_cast<std::int64_t>(std::trunc(0.10 * static_cast<double>(n - 1) + 0.5));
    return valueAt(high) - valueAt(low);
}

LoudnessReport Measurement::finish(std::int64_t frames)
{
    // Must run before the peaks are read below.
    truePeak.flush();
    LoudnessReport report;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.seconds = static_cast<double>(frames) / sampleRate;

    report.integrated = integratedLoudness();

    // The larger of the two is taken, so the reported peak does not fall below the highest sample.
    // Digital silence leaves the peak unset, and with it the peak-to-loudness ratio.
    const double m = std::max(truePeak.samplePeak, truePeak.truePeak);
    if (finite(m) && m > 0.0)
        report.truePeak = 20.0 * korvane::math::log10(std::max(m, 1e-12));

    // Two 3 s blocks exist from 3.1 s of audio on; a shorter track gets no range.
    if (report.integrated && shortBlocks.size() >= 2)
        report.lra = loudnessRange();

    if (hops >= 30 && shortTermMax > silence)
        report.shortTermMax = shortTermMax;
    if (hops >= 4 && momentaryMax > silence)
        report.momentaryMax = momentaryMax;

    // A peak of -1.0 and a loudness of -14.0 give 13.0.
    if (report.truePeak && report.integrated)
        report.plr = *report.truePeak - *report.integrated;

    report.shortTerm = std::move(shortTerm);
    report.momentary = std::move(momentary);
    report.damaged = nonFinite > 0;
    return report;
}

} // namespace orvello::detail
