/*
 * Quantises float blocks in place, with one random stream per channel. prepare and setParams turn
 * the settings into a step, code limits and filter taps; process then sends the channels through
 * ditherSample, which adds two uniform random values, rounds to a code and keeps the error for the
 * shaping filter. Generator state, error history and silence count carry over between blocks, so a
 * block continues where the last one ended. process refuses to run until prepare has succeeded.
 */
#include "core/mastering/dither/Dither.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr std::uint64_t kGamma = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t kPcgMultiplier = 6364136223846793005ull;

std::uint64_t splitMix(std::uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

/** PCG32's XSH-RR output of a state. */
std::uint32_t pcgOutput(std::uint64_t state)
{
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<std::uint32_t>(state >> 59);
    return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
}

// Takes the upper 24 bits as a value from -0.5 to just below 0.5, so the sum of two draws has a
// triangular spread of one step either way.
double uniform(std::uint32_t o)
{
    return static_cast<double>(o >> 8) * 0x1p-24 - 0.5;
}

/** One sample of a channel's stream; Taps is the shaping filter's length (-1: d.taps). */
template <int Taps>
__attribute__((always_inline)) inline float ditherSample(const Dither& d, Dither::Stream& s, float x)
{
    const float in = std::isfinite(x) ? x : 0.0f;
    // A NaN or infinite sample was turned into 0 above, so it counts towards the silence run too.
    if (d.autoBlank && in == 0.0f)
    {
        if (s.silence < d.blankLength)
            ++s.silence;
        if (s.silence >= d.blankLength)
        {
            // While blanked the generator stands still, and the cleared errors keep old noise from
            // shaping the first sample after the silence.
            s.errors.fill(0.0);
            return 0.0f;
        }
    }
    else
        s.silence = 0;

    const std::int32_t taps = Taps >= 0 ? Taps : d.taps;
    double shaped = 0.0;
    for (std::int32_t t = 0; t < taps; ++t)
        shaped += d.coefficients[static_cast<std::size_t>(t)] * s.errors[static_cast<std::size_t>(t)];
    // The errors are in steps, hence the factor d.step. With taps 1.5 and -0.5 the output's error
    // is e0 - 1.5 e1 + 0.5 e2, which cancels a constant error: 1 - 1.5 + 0.5 = 0.
    const double v = static_cast<double>(in) - shaped * d.step;

    // Two generator steps per sample: s0 and s1 supply the draws, and the state after them is
    // stored for the next sample.
    const std::uint64_t s0 = s.state;
    const std::uint64_t s1 = s0 * kPcgMultiplier + s.increment;
    s.state = s1 * kPcgMultiplier + s.increment;
    const double u1 = uniform(pcgOutput(s0));
    const double u2 = uniform(pcgOutput(s1));

    // At 16 bits scale is 32768, so 0.25 becomes 8192 plus the dither before rounding to the
    // nearest code.
    const double w = std::floor(((u2 + u1) * d.step + v) * d.scale + 0.5);
    double t;
    if (w <= static_cast<double>(d.lowestCode))
        t = static_cast<double>(d.lowestCode);
    else if (w >= static_cast<double>(d.highestCode))
        t = static_cast<double>(d.highestCode);
    else
        t = w;
    const double y = d.step * t;
    // The error covers dither, rounding and clipping. Clipping can make it thousands of steps, and
    // the limit of 8 keeps that from swamping the samples after it.
    const double e = std::clamp((y - v) * d.scale, -8.0, 8.0);
    if (taps > 0)
    {
        for (std::size_t h = 8; h > 0; --h)
            s.errors[h] = s.errors[h - 1];
        s.errors[0] = e;
    }
    return static_cast<float>(y);
}

/** Dithers the channels two at a time: each stream's chain of samples is serial, the two
    chains run side by side. The streams live in locals during the run. */
template <int Taps>
__attribute__((always_inline)) inline void runLanes(Dither& d, float* const* channelPointers, std::int32_t C, std::int32_t F)
{
    std::int32_t c = 0;
    for (; c + 2 <= C; c += 2)
    {
        Dither::Stream a = d.streams[static_cast<std::size_t>(c)];
        Dither::Stream b = d.streams[static_cast<std::size_t>(c + 1)];
        float* x = channelPointers[c];
        float* y = channelPointers[c + 1];
        for (std::int32_t i = 0; i < F; ++i)
        {
            x[i] = ditherSample<Taps>(d, a, x[i]);
            y[i] = ditherSample<Taps>(d, b, y[i]);
        }
        d.streams[static_cast<std::size_t>(c)] = a;
        d.streams[static_cast<std::size_t>(c + 1)] = b;
    }
    if (c < C)
    {
        Dither::Stream a = d.streams[static_cast<std::size_t>(c)];
        float* x = channelPointers[c];
        for (std::int32_t i = 0; i < F; ++i)
            x[i] = ditherSample<Taps>(d, a, x[i]);
        d.streams[static_cast<std::size_t>(c)] = a;
    }
}

/** The run for the shaping filter in use. */
__attribute__((always_inline)) inline void runShaped(Dither& d, float* const* channelPointers, std::int32_t C,
                                                     std::int32_t F)
{
    switch (d.taps)
    {
    case 0: runLanes<0>(d, channelPointers, C, F); break;
    case 2: runLanes<2>(d, channelPointers, C, F); break;
    case 9: runLanes<9>(d, channelPointers, C, F); break;
    default: runLanes<-1>(d, channelPointers, C, F); break;
    }
}

void runPlain(Dither& d, float* const* channelPointers, std::int32_t C, std::int32_t F)
{
    runShaped(d, channelPointers, C, F);
}

#if defined(__GNUC__) && defined(__x86_64__)
/** The same code where the processor rounds down in one instruction (AVX2 chosen at run time;
    no fused multiply-add is enabled, so every result is the same). */
__attribute__((target("avx2"))) void runAvx2(Dither& d, float* const* channelPointers, std::int32_t C,
                                             std::int32_t F)
{
    runShaped(d, channelPointers, C, F);
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#else
void runAvx2(Dither& d, float* const* channelPointers, std::int32_t C, std::int32_t F)
{
    runShaped(d, channelPointers, C, F);
}

bool hasAvx2()
{
    return false;
}
#endif

void setUp(Dither& d)
{
    d.bitsInUse = d.params.bits;
    // At 24 bits q is 23, giving codes from -8388608 to 8388607. bitsInUse keeps the unclamped
    // value, which process needs to tell 32-bit output apart.
    const std::int32_t q = std::clamp(d.params.bits, 2, 31) - 1;
    d.scale = std::ldexp(1.0, q);
    d.step = std::ldexp(1.0, -q);
    d.lowestCode = -(std::int64_t{1} << q);
    d.highestCode = (std::int64_t{1} << q) - 1;
    d.autoBlank = d.params.autoBlank;
    d.blankLength = std::max(1, d.params.autoBlankSamples);
    static constexpr double kWeighted[2] = {1.5, -0.5};
    static constexpr double kPsycho[9] = {2.412, -3.37, 3.937, -4.174, 3.353, -2.205, 1.281, -0.569, 0.0847};
    switch (d.params.shaping)
    {
    case 0:
        d.taps = 0;
        d.coefficients.fill(0.0);
        break;
    case 1:
        d.taps = 2;
        d.coefficients.fill(0.0);
        std::copy(kWeighted, kWeighted + 2, d.coefficients.begin());
        break;
    case 2:
        d.taps = 9;
        std::copy(kPsycho, kPsycho + 9, d.coefficients.begin());
        break;
    // An unknown shaping value leaves the taps and coefficients of the filter set before.
    default:
        break;
    }
}

} // namespace

void Dither::reseed(Dither& d)
{
    for (std::uint64_t k = 0; k < 16; ++k)
    {
        Stream& s = d.streams[k];
        // k + 1 gives each channel its own offset, and channel 0 one that differs from the bare
        // seed.
        const std::uint64_t base = d.params.seed ^ (kGamma * (k + 1));
        const std::uint64_t initial = splitMix(base + kGamma);
        const std::uint64_t sequence = splitMix(base + 2 * kGamma);
        s.increment = 2 * sequence + 1;
        s.state = (initial + s.increment) * kPcgMultiplier + s.increment;
        s.errors.fill(0.0);
        s.silence = 0;
    }
    d.activeChannels = 0;
}

bool Dither::prepare(Dither& d, std::int32_t, std::int32_t channelCount, double sampleRate)
{
    d.prepared = false;
    if (channelCount < 1 || channelCount > 16)
        return false;
    d.rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    d.channels = channelCount;
    setUp(d);
    reseed(d);
    d.prepared = true;
    return true;
}

void Dither::setParams(Dither& d, const DitherParams& p)
{
    // Compared before d.params is overwritten. Old errors are counted in the old step, so they no
    // longer fit once bits changes.
    const bool reshaped = p.shaping != d.params.shaping || p.bits != d.params.bits;
    const bool newSeed = p.seed != d.params.seed;
    d.params = p;
    setUp(d);
    if (newSeed)
        reseed(d);
    else if (reshaped)
        for (auto& s : d.streams)
            s.errors.fill(0.0);
}

bool Dither::process(Dither& d, float* const* channelPointers, std::int32_t C, std::int32_t F)
{
    if (C < 0 || F < 0 || !d.prepared || C > d.channels)
        return false;
    // Output above 31 bits returns before any stream is touched, so neither the random numbers nor
    // the silence counts advance.
    if (F == 0 || d.bitsInUse > 31)
        return true;
    // Channels that were in the previous call but not in this one drop their errors, or these
    // would shape their first sample on return.
    for (std::int32_t k = C; k < d.activeChannels; ++k)
        d.streams[static_cast<std::size_t>(k)].errors.fill(0.0);
    d.activeChannels = C;
    // Absent channels count as silent for F frames. The 64-bit sum cannot overflow before it is
    // cut to blankLength.
    for (std::int32_t k = C; k < 16; ++k)
    {
        Stream& s = d.streams[static_cast<std::size_t>(k)];
        if (s.silence < d.blankLength)
            s.silence = static_cast<std::int32_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(s.silence) + F, d.blankLength));
    }

    if (hasAvx2())
        runAvx2(d, channelPointers, C, F);
    else
        runPlain(d, channelPointers, C, F);
    return true;
}

} // namespace korvane::mastering
