// Route planning and sizing of the delivery resampler.
#include "core/mastering/resampler/Resampler.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 3000000.0;
constexpr double kLengthLimit = 4194304.0;
constexpr std::int64_t kTapLimit = 4194304;
constexpr std::int32_t kMaxChannels = 16;
constexpr std::int32_t kMaxBlock = 4194304;
constexpr std::int64_t kMaxStageOutput = 16777215;

// Binary greatest common divisor of two positive integers.
std::int64_t stein(std::int64_t a, std::int64_t b)
{
    // A zero operand returns the other one, because the halving loops below would never end on it.
    // Two zeros therefore give 0, which designStage tests for.
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    // Shared factors of two are counted here and put back at the end. 44100 and 48000 share two of
    // them, the subtractions arrive at 75, and 75 << 2 gives 300.
    int shift = 0;
    while (((a | b) & 1) == 0)
    {
        a >>= 1;
        b >>= 1;
        ++shift;
    }
    while ((a & 1) == 0)
        a >>= 1;
    // Both values are odd at the subtraction, so the new b is even and loses at least one bit on
    // the next pass. The swap keeps b from going negative.
    while (b != 0)
    {
        while ((b & 1) == 0)
            b >>= 1;
        if (a > b)
            std::swap(a, b);
        b -= a;
    }
    return a << shift;
}

// llround needs a value that fits its result, so planRoute checks the rate range before calling
// this.
bool integral(double rate)
{
    return static_cast<double>(std::llround(rate)) == rate;
}

} // namespace

// Sizes the filter of one stage from a to b Hz and writes stage only after every limit has held.
// For 44100 to 48000 with a 19845 Hz pass edge and 100 dB the ratio is 160/147, the half length 69
// and the phase length 140.
bool Resampler::designStage(std::int64_t a, std::int64_t b, double passHz, double attenuationDb, ResampleStage& stage)
{
    const std::int64_t g = stein(a < 0 ? -a : a, b < 0 ? -b : b);
    if (g == 0)
        return false;
    const std::int64_t l = b / g;
    const std::int64_t m = a / g;
    if (l > maxRatioTerm || m > maxRatioTerm || l < 1 || m < 1)
        return false;

    // The lower rate decides which band can survive the stage. The negated comparison also turns
    // away a NaN pass edge.
    const double nyquist = static_cast<double>(std::min(a, b)) * 0.5;
    if (!(nyquist > passHz))
        return false;
    // The stop edge lies 6 % of the gap below the lower Nyquist: 22050 - 0.06 * 2205 = 21917.7 Hz.
    // dw is the transition width in radians per sample at the upsampled rate a * l, and r is
    // Kaiser's length estimate for that width and attenuation.
    const double stop = (nyquist - passHz) * -0.06 + nyquist;
    const double dw = ((stop - passHz) * kTwoPi) / (static_cast<double>(a) * static_cast<double>(l));
    const double r = (attenuationDb - 8.0) / (dw * 2.285);
    if (!(r > 0.0) || !std::isfinite(r) || r > kLengthLimit)
        return false;

    // r counts taps at the upsampled rate, so dividing by 2 * l gives a half length in input
    // frames: 21814 / 320 rounds up to 69.
    const double halfLength = std::max(1.0, std::ceil(r / static_cast<double>(2 * l)));
    if (halfLength > kLengthLimit)
        return false;
    const auto u = static_cast<std::int64_t>(halfLength);
    if (2 * l * u > kTapLimit - 1)
        return false;
    // The result is the smallest multiple of four above 2 * u, so half lengths 68 and 69 both give
    // 140.
    const std::int64_t v = 4 * (u / 2) + 4;
    if (l * v > kTapLimit)
        return false;

    stage.inputRate = a;
    stage.outputRate = b;
    stage.up = static_cast<std::int32_t>(l);
    stage.down = static_cast<std::int32_t>(m);
    stage.halfLength = static_cast<std::int32_t>(u);
    stage.phaseLength = static_cast<std::int32_t>(v);
    stage.passHz = passHz;
    stage.stopHz = stop;
    stage.nyquistHz = nyquist;
    return true;
}

void Resampler::tryRoute(const std::int64_t* rates, int rateCount, double passHz, double attenuationDb,
                         ResampleRoute& best)
{
    if (rateCount < 2 || rateCount > ResampleRoute::maxStages + 1)
        return;
    ResampleRoute candidate;
    candidate.valid = true;
    candidate.stageCount = rateCount - 1;
    for (int s = 0; s < candidate.stageCount; ++s)
    {
        // One stage that cannot be designed drops the whole route and leaves best as it was.
        if (!designStage(rates[s], rates[s + 1], passHz, attenuationDb, candidate.stages[s]))
            return;
        const ResampleStage& st = candidate.stages[s];
        // The cost is output frames per second times taps per output frame, summed over the
        // stages.
        candidate.cost += static_cast<double>(st.outputRate) * static_cast<double>(st.phaseLength);
        candidate.coefficientCount += static_cast<std::int64_t>(st.up) * st.phaseLength;
    }
    if (!best.valid || candidate.cost < best.cost)
        best = candidate;
}

// Searches chains of one to three stages for the cheapest. A rejected request returns best as
// constructed, so callers have to test valid.
ResampleRoute Resampler::planRoute(const ResampleRequest& request)
{
    const double in = request.inputRate;
    const double out = request.outputRate;
    ResampleRoute best;
    if (!std::isfinite(in) || !std::isfinite(out) || !(in > 0.0) || !(out > 0.0))
        return best;
    const double fraction = request.passFraction;
    const double attenuation = request.attenuationDb;
    if (!std::isfinite(fraction) || !(fraction > 0.0) || !(fraction < 1.0))
        return best;
    // The lower bound keeps attenuationDb - 8 positive in designStage.
    if (!std::isfinite(attenuation) || !(attenuation >= 20.0) || !(attenuation <= 300.0))
        return best;
    if (in < kMinRate || out > kMaxRate || in > kMaxRate || out < kMinRate)
        return best;
    if (!integral(in) || !integral(out))
        return best;

    const std::int64_t a = std::llround(in);
    const std::int64_t b = std::llround(out);
    if (a == b)
    {
        best.valid = true;
        best.passThrough = true;
        return best;
    }

    // One pass edge, taken from the lower end rate, holds for every stage. At 44100 Hz and a
    // fraction of 0.9 it is 19845 Hz.
    const double passHz = static_cast<double>(std::min(a, b)) * (fraction * 0.5);

    std::int64_t candidates[maxCandidates];
    int candidateCount = 0;
    auto consider = [&](std::int64_t c) {
        if (c == a || c == b || !(static_cast<double>(c) * 0.5 > passHz))
            return;
        if (std::find(candidates, candidates + candidateCount, c) != candidates + candidateCount)
            return;
        if (candidateCount < maxCandidates)
            candidates[candidateCount++] = c;
    };
    // For 96000 to 48000 at a fraction of 0.9, only 192000, 384000 and 768000 get past consider:
    // the smaller rates cannot carry the pass band and the rest are end rates or duplicates.
    for (const std::int64_t c : {a, b})
    {
        if (c % 8 == 0)
            consider(c / 8);
        if (c % 4 == 0)
            consider(c / 4);
        if (c % 2 == 0)
            consider(c / 2);
        consider(2 * c);
        consider(4 * c);
        consider(8 * c);
    }

    // The direct route goes first, and tryRoute replaces only on a strictly lower cost, so a
    // longer chain never wins a tie against it.
    const std::int64_t direct[] = {a, b};
    tryRoute(direct, 2, passHz, attenuation, best);
    for (int i = 0; i < candidateCount; ++i)
    {
        const std::int64_t two[] = {a, candidates[i], b};
        tryRoute(two, 3, passHz, attenuation, best);
        for (int j = 0; j < candidateCount; ++j)
        {
            if (j == i)
                continue;
            const std::int64_t three[] = {a, candidates[i], candidates[j], b};
            tryRoute(three, 4, passHz, attenuation, best);
        }
    }
    return best;
}

ResamplePlan Resampler::plan(const ResampleRequest& request, std::int32_t channelCount, std::int32_t maxBlockFrames)
{
    ResamplePlan p;
    if (channelCount < 1 || channelCount > kMaxChannels || maxBlockFrames < 1 || maxBlockFrames > kMaxBlock)
        return p;
    const ResampleRoute route = planRoute(request);
    if (!route.valid)
        return p;

    std::int64_t latency = 0;
    if (!route.passThrough)
    {
        // Each half length counts frames at its own stage's input, so it is rescaled to the
        // route's input rate before summing. A single stage of half length 69 gives a latency of
        // 70.
        const double routeInput = static_cast<double>(route.stages[0].inputRate);
        double delay = 0.0;
        for (int s = 0; s < route.stageCount; ++s)
            delay += (static_cast<double>(route.stages[s].halfLength) * routeInput) /
                     static_cast<double>(route.stages[s].inputRate);
        latency = static_cast<std::int64_t>(std::ceil(delay)) + 1;
    }
    const std::int64_t maxInput = std::max<std::int64_t>(maxBlockFrames, latency);

    const std::int64_t channels = channelCount;
    std::int64_t storage = maxInput * channels;
    std::int64_t f = maxInput;
    for (int s = 0; s < route.stageCount; ++s)
    {
        const ResampleStage& st = route.stages[s];
        // A stage may yield one frame more than the floored ratio, depending on its phase. 512
        // frames at 160/147 floor to 557, so 558 are reserved, and 558 bounds the next stage's
        // input.
        const std::int64_t h = f * st.up / st.down;
        if (h > kMaxStageOutput)
            return p;
        p.stageOutputFrames[s] = static_cast<std::int32_t>(h + 1);
        f = h + 1;
        const std::int64_t u = st.halfLength;
        const std::int64_t v = st.phaseLength;
        // The second term is up * v phase coefficients plus 2 * up * u + 1 more. With two channels
        // the example stage needs 1676 + 44481 = 46157 doubles.
        storage += channels * (h + 2 * v + 1) + static_cast<std::int64_t>(st.up) * (2 * u + v) + 1;
    }

    // valid is set last, so an early return stays invalid even if some stageOutputFrames were
    // already filled in.
    p.valid = true;
    p.route = route;
    p.latencyFrames = static_cast<std::int32_t>(latency);
    p.maxInputFrames = static_cast<std::int32_t>(maxInput);
    p.storageDoubles = storage;
    p.stageCount = route.stageCount;
    p.bufferCount = channels + route.stageCount + 2 * channels * route.stageCount;
    return p;
}

} // namespace korvane::mastering
