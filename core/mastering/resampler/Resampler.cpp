/*
 * Designs the filter tables of a planned route and streams audio through its stages. prepare must
 * succeed before push accepts input; it builds one coefficient table per stage and ends in reset.
 * push cuts its input into chunks of at most maxBlock frames, and runStages carries each chunk
 * from stage to stage in double precision. The channels share one phase, countdown and position
 * per stage but have their own history rings, so the counters must move by the same amount whether
 * or not audio is present.
 */
#include "core/mastering/resampler/Resampler.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Kaiser's empirical formula for the window shape; 100 dB gives 0.1102 x 91.3, about 10.06. Below
// 21 dB the result is 0, which makes the window rectangular.
double kaiserBeta(double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);
    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    return 0.0;
}

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x)
{
    const double q = x * x * 0.25;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 199; ++k)
    {
        // Each term is the previous one times q / k^2, which avoids computing factorials and
        // powers that could overflow.
        term = (q / (static_cast<double>(k) * static_cast<double>(k))) * term;
        sum = sum + term;
        if (sum * 1e-18 > term)
            break;
    }
    return sum;
}

// Dot product of v coefficients with v history values, in four interleaved
// partial sums so that the order (and so the result) is fixed.
double dot(const double* row, const double* history, std::int32_t v)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::int32_t m = 0; m < v; m += 4)
    {
        s0 += row[m] * history[m];
        s1 += row[m + 1] * history[m + 1];
        s2 += row[m + 2] * history[m + 2];
        s3 += row[m + 3] * history[m + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

} // namespace

std::vector<double> Resampler::designFir(const ResampleStage& stage, double attenuationDb)
{
    const std::int64_t l = stage.up;
    const std::int64_t u = stage.halfLength;
    const std::int64_t v = stage.phaseLength;
    const std::int64_t n = 2 * l * u;
    const std::int64_t centre = l * u;
    const double beta = kaiserBeta(attenuationDb);
    const double i0Beta = besselI0(beta);
    // The cutoff lies midway between the pass and stop edges, in cycles per sample at the
    // upsampled rate. With edges of 20000 and 24100 Hz, 44100 Hz in and L = 160 it is 22050 /
    // 7056000 = 0.003125.
    const double fc = ((stage.passHz + stage.stopHz) * 0.5) /
                      (static_cast<double>(stage.inputRate) * static_cast<double>(l));

    std::vector<double> taps(static_cast<std::size_t>(n + 1));
    // One more than the largest |t|, so the ratio stays below 1 and the window does not run out at
    // the end taps.
    const double edge = static_cast<double>(centre + 1);
    for (std::int64_t j = 0; j <= n; ++j)
    {
        const double t = static_cast<double>(j - centre);
        // At t = 0 the quotient would be 0 / 0; its limit is 2 x fc.
        const double sinc = std::fabs(t) < 1e-13 ? 2.0 * fc : std::sin((kTwoPi * fc) * t) / (t * kPi);
        const double ratio = t / edge;
        const double window = besselI0(beta * std::sqrt(std::max(1.0 - ratio * ratio, 0.0))) / i0Beta;
        taps[static_cast<std::size_t>(j)] = sinc * window;
    }
    double sum = 0.0;
    for (const double tap : taps)
        sum += tap;
    // Upsampling by L spreads each input sample over L slots, so the taps must sum to L for a
    // constant signal to keep its level.
    const double scale = sum == 0.0 ? 1.0 : static_cast<double>(l) / sum;
    for (double& tap : taps)
        tap *= scale;

    // Row p holds every L-th tap from tap p, and column m weights the input m samples old. With L
    // = 3 and u = 2 there are 13 taps and v = 8: row 0 gets taps 0, 3, 6, 9 and 12, row 1 gets 1,
    // 4, 7 and 10, and the remaining columns stay 0.
    std::vector<double> table(static_cast<std::size_t>(l * v), 0.0);
    for (std::int64_t p = 0; p < l; ++p)
        for (std::int64_t m = 0; m < v; ++m)
            if (p + m * l <= n)
                table[static_cast<std::size_t>(p * v + m)] = taps[static_cast<std::size_t>(p + m * l)];
    return table;
}

bool Resampler::prepare(const ResampleRequest& request, std::int32_t channelCount, std::int32_t maxBlockFrames)
{
    // Stays false until every buffer is sized, so a refused plan or a throwing allocation leaves
    // push refusing input.
    prepared = false;
    const ResamplePlan p = plan(request, channelCount, maxBlockFrames);
    if (!p.valid)
        return false;

    for (int s = 0; s < ResampleRoute::maxStages; ++s)
        filters[s] = s < p.route.stageCount ? designFir(p.route.stages[s], request.attenuationDb) : std::vector<double>{};

    route = p.route;
    channels = channelCount;
    maxBlock = maxBlockFrames;
    latencyFrames = p.latencyFrames;
    const auto buffers = static_cast<std::size_t>(route.stageCount) * static_cast<std::size_t>(channels);
    histories.assign(buffers, {});
    stageOutputs.assign(buffers, {});
    for (int s = 0; s < route.stageCount; ++s)
        for (int c = 0; c < channels; ++c)
        {
            const std::size_t entry = static_cast<std::size_t>(s * channels + c);
            histories[entry].assign(static_cast<std::size_t>(2 * route.stages[s].phaseLength), 0.0);
            stageOutputs[entry].assign(static_cast<std::size_t>(p.stageOutputFrames[s]), 0.0);
        }
    inputs.assign(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(p.maxInputFrames), 0.0));
    for (int s = 0; s < ResampleRoute::maxStages; ++s)
        stageOutputFrames[s] = p.stageOutputFrames[s];

    prepared = true;
    reset();
    return true;
}

void Resampler::reset()
{
    for (auto& ring : histories)
        std::fill(ring.begin(), ring.end(), 0.0);
    for (int s = 0; s < ResampleRoute::maxStages; ++s)
    {
        phase[s] = 0;
        // A countdown of 1 makes the very first input frame produce an output.
        countdown[s] = 1;
        position[s] = 0;
    }
    activeChannels = 0;
}

std::int64_t Resampler::maxOutputFrames(std::int64_t frames) const
{
    if (frames < 0 || !prepared)
        return 0;
    if (route.passThrough)
        return frames;
    std::int64_t n = frames;
    // Rounds down and adds 1 per stage, which covers any starting phase. At L = 160 and M = 147,
    // 147 frames give a bound of 161, though a run from reset makes 160.
    for (int s = 0; s < route.stageCount; ++s)
        n = n * route.stages[s].up / route.stages[s].down + 1;
    return n;
}

bool Resampler::push(const float* const* input, std::int32_t channelCount, std::int32_t frames, float* const* output,
                     std::int32_t outputCapacity, std::int32_t& produced)
{
    produced = 0;
    if (frames < 0 || channelCount < 0 || outputCapacity < 0 || !prepared || channelCount > channels)
        return false;
    if (frames == 0)
        return true;
    // Needs no buffers: time passes for the counters while produced stays 0.
    if (channelCount == 0)
    {
        setActiveChannels(0);
        advanceCounters(frames);
        return true;
    }
    if (input == nullptr || output == nullptr)
        return false;
    for (std::int32_t c = 0; c < channelCount; ++c)
        if (input[c] == nullptr || output[c] == nullptr)
            return false;
    // Tests the bound and not the exact count, before any state changes, so a refused push can be
    // repeated with a larger buffer.
    if (maxOutputFrames(frames) > outputCapacity)
        return false;

    setActiveChannels(channelCount);
    if (route.passThrough)
    {
        for (std::int32_t c = 0; c < channelCount; ++c)
            std::copy(input[c], input[c] + frames, output[c]);
        produced = frames;
        return true;
    }

    for (std::int32_t offset = 0; offset < frames; offset += maxBlock)
    {
        const std::int32_t chunk = std::min(maxBlock, frames - offset);
        for (std::int32_t c = 0; c < channelCount; ++c)
        {
            const float* in = input[c] + offset;
            double* dst = inputs[static_cast<std::size_t>(c)].data();
            for (std::int32_t i = 0; i < chunk; ++i)
                dst[i] = static_cast<double>(in[i]);
        }
        // produced doubles as the write offset, so each chunk's output follows the previous one.
        produced += runStages(chunk, output, produced);
    }
    return true;
}

// Dropped channels are silenced here so that they return without stale samples. Channels being
// added need no clearing, because their rings are still zero from reset or from when they were
// dropped.
void Resampler::setActiveChannels(std::int32_t n)
{
    for (int s = 0; s < route.stageCount; ++s)
        for (std::int32_t c = n; c < activeChannels; ++c)
        {
            auto& ring = histories[static_cast<std::size_t>(s * channels + c)];
            std::fill(ring.begin(), ring.end(), 0.0);
        }
    activeChannels = n;
}

// Closed form of the counter steps in runStages; the two must change together. The outputs of one
// stage are the input count of the next, and a stage that makes none leaves the later ones
// untouched.
void Resampler::advanceCounters(std::int64_t n)
{
    for (int s = 0; s < route.stageCount && n > 0; ++s)
    {
        const std::int64_t l = route.stages[s].up;
        const std::int64_t m = route.stages[s].down;
        const std::int64_t v = route.stages[s].phaseLength;
        // The position moves down one slot per frame. The remainder of a negative number is
        // negative in C++, hence the added v and second remainder.
        position[s] = static_cast<std::int32_t>((((position[s] - n) % v) + v) % v);
        std::int64_t out = 0;
        if (countdown[s] > n)
            countdown[s] = static_cast<std::int32_t>(countdown[s] - n);
        else
        {
            // With L = 3, M = 2, phase 0, countdown 1 and n = 2 this gives (6 - 0 - 1) / 2 + 1 = 3
            // outputs; t is then 6, so the phase returns to 0 and the countdown to 1.
            out = (l * (n - countdown[s] + 1) - phase[s] - 1) / m + 1;
            const std::int64_t t = m * out + phase[s];
            phase[s] = static_cast<std::int32_t>(t % l);
            countdown[s] = static_cast<std::int32_t>((countdown[s] - n) + t / l);
        }
        n = out;
    }
}

std::int32_t Resampler::runStages(std::int32_t frames, float* const* output, std::int32_t outputOffset)
{
    std::int32_t count = frames;
    for (int s = 0; s < route.stageCount; ++s)
    {
        const ResampleStage& st = route.stages[s];
        const std::int32_t l = st.up;
        const std::int32_t m = st.down;
        const std::int32_t v = st.phaseLength;
        const double* table = filters[s].data();
        // Every channel starts from the stored counters, so these are written back only after the
        // channel loop. They do not depend on sample values, so any channel's final values serve
        // for all.
        std::int32_t endPhase = phase[s], endCountdown = countdown[s], endPosition = position[s];
        std::int32_t made = 0;
        for (std::int32_t c = 0; c < activeChannels; ++c)
        {
            const std::size_t entry = static_cast<std::size_t>(s * channels + c);
            const double* in = s == 0 ? inputs[static_cast<std::size_t>(c)].data()
                                      : stageOutputs[static_cast<std::size_t>((s - 1) * channels + c)].data();
            double* ring = histories[entry].data();
            double* out = stageOutputs[entry].data();
            std::int32_t ph = phase[s], cd = countdown[s], pos = position[s];
            std::int32_t k = 0;
            for (std::int32_t i = 0; i < count; ++i)
            {
                if (pos == 0)
                    pos = v;
                // Storing the sample twice, v apart, keeps the newest v values contiguous from pos
                // - 1, newest first, so dot never wraps. With v = 8 and pos = 3 the sample goes to
                // slots 2 and 10 and dot reads 2 to 9.
                ring[pos - 1] = in[i];
                ring[pos - 1 + v] = in[i];
                cd -= 1;
                // One input can yield several outputs. With L = 3 and M = 2 from reset, the first
                // sample yields rows 0 and 2, the second row 1.
                while (cd == 0)
                {
                    out[k++] = dot(table + static_cast<std::size_t>(ph) * static_cast<std::size_t>(v), ring + (pos - 1), v);
                    ph += m;
                    cd = ph / l;
                    ph = ph % l;
                }
                pos -= 1;
            }
            endPhase = ph;
            endCountdown = cd;
            endPosition = pos;
            made = k;
        }
        phase[s] = endPhase;
        countdown[s] = endCountdown;
        position[s] = endPosition;
        count = made;
    }

    // A pass-through route never gets here, so there is at least one stage. Only this final copy
    // rounds to float.
    const int last = route.stageCount - 1;
    for (std::int32_t c = 0; c < activeChannels; ++c)
    {
        const double* src = stageOutputs[static_cast<std::size_t>(last * channels + c)].data();
        float* dst = output[c] + outputOffset;
        for (std::int32_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(src[i]);
    }
    return count;
}

} // namespace korvane::mastering
