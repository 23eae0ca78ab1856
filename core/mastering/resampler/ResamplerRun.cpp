/*
 * Resamples a whole signal of known length in budgeted steps. beginRun checks the caller's
 * buffers, reserves scratch space and records the run. stepRun then feeds input blocks through the
 * stages, carries on with silence once the input is used up, and copies the result to the caller
 * with the filter delay cut off. The run fields hold the position between steps, so one object
 * carries one run at a time.
 */
#include "core/mastering/resampler/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numeric>

namespace korvane::mastering {

namespace {

constexpr float kSampleBound = 1000000.0f;

/** [a, a + na) and [b, b + nb) share a sample. */
bool overlaps(const float* a, std::int64_t na, const float* b, std::int64_t nb)
{
    if (na <= 0 || nb <= 0)
        return false;
    // std::less orders pointers into unrelated arrays, where the built-in < gives no specified
    // result.
    const std::less<const float*> less;
    return less(a, b + nb) && less(b, a + na);
}

} // namespace

// Gives the output length rounded up, or -1 if it cannot be computed. 1000 frames from 44100 to
// 48000 Hz make 160000 / 147, which is 1088 with a remainder, so 1089.
std::int64_t Resampler::runOutputFrames(std::int64_t inputFrames) const
{
    if (!prepared || !route.valid || inputFrames < 0)
        return -1;
    if (route.passThrough || route.stageCount < 1)
        return inputFrames;
    std::int64_t in = route.stages[0].inputRate;
    std::int64_t out = route.stages[route.stageCount - 1].outputRate;
    if (in <= 0 || out <= 0)
        return -1;
    // Reducing the ratio first keeps the product small, so longer inputs pass the overflow test
    // below.
    const std::int64_t g = std::gcd(in, out);
    in /= g;
    out /= g;
    if (inputFrames > 0 && out > std::numeric_limits<std::int64_t>::max() / inputFrames)
        return -1;
    const std::int64_t product = inputFrames * out;
    return product / in + (product % in != 0 ? 1 : 0);
}

bool Resampler::reserveRun()
{
    if (!prepared)
        return false;
    // An identity route writes up to maxBlock input samples straight into the scratch, so the
    // stride must cover that as well as the stage output.
    const std::int64_t stride = std::max<std::int64_t>(maxOutputFrames(maxBlock), maxBlock);
    const auto wanted = static_cast<std::size_t>(stride) * static_cast<std::size_t>(channels);
    // The scratch only grows. Calling this ahead of beginRun therefore moves the allocation out of
    // beginRun, as long as the sizes stay the same.
    if (runScratch.size() < wanted) {
        try {
            runScratch.assign(wanted, 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    runScratchStride = stride;
    return true;
}

bool Resampler::beginRun(const float* const* input, std::int32_t channelCount, std::int64_t inputFrames,
                         float* const* output, std::int64_t outputFrames, SolveProgress* progress)
{
    if (!prepared || inputFrames < 0 || channelCount != channels)
        return false;
    const std::int64_t expected = runOutputFrames(inputFrames);
    if (expected < 0 || outputFrames != expected)
        return false;
    // An empty run never touches the buffers, so null pointers are accepted for it.
    if (outputFrames > 0) {
        if (input == nullptr || output == nullptr)
            return false;
        for (std::int32_t c = 0; c < channelCount; ++c)
            if (input[c] == nullptr || output[c] == nullptr)
                return false;
        for (std::int32_t c = 0; c < channelCount; ++c)
            for (std::int32_t d = 0; d < channelCount; ++d) {
                // stepRun writes output while later input is still unread, so no output may share
                // samples with any input channel. Inputs may alias one another.
                if (overlaps(output[c], outputFrames, input[d], inputFrames))
                    return false;
                if (d != c && overlaps(output[c], outputFrames, output[d], outputFrames))
                    return false;
            }
    }
    // This delay is in output frames, unlike the input-frame latency of plan(). A half length of
    // 69 from 44100 to 48000 is 75.1, so 75 frames are cut.
    double delay = 0.0;
    if (!route.passThrough)
        for (int s = 0; s < route.stageCount; ++s)
            delay += static_cast<double>(route.stages[s].halfLength) *
                     static_cast<double>(route.stages[route.stageCount - 1].outputRate) /
                     static_cast<double>(route.stages[s].inputRate);
    const std::int64_t latency = std::llround(delay);
    // stepRun adds the latency to the output length, so the sum has to fit.
    if (latency > std::numeric_limits<std::int64_t>::max() - outputFrames)
        return false;

    if (!reserveRun())
        return false;

    if (progress != nullptr && outputFrames > 0) {
        progress->total = inputFrames;
        progress->step = std::max<std::int64_t>(1, inputFrames / 200);
        progress->done = 0;
        progress->reported = 0;
        // The hook runs before reset(), so a refusal here leaves the stream state and the run
        // fields untouched.
        if (progress->hook != nullptr && !progress->hook(progress->user, progress->phase)) {
            progress->stopped = true;
            return false;
        }
    }

    reset();
    setActiveChannels(channels);
    // stepRun reads and writes through these pointers, so the caller's buffers must stay valid
    // until the run ends.
    runInput = input;
    runOutput = output;
    runChannels = channelCount;
    runInputFrames = inputFrames;
    runOutputTotal = outputFrames;
    runConsumed = 0;
    runPosition = 0;
    runLatency = latency;
    runFlushFed = 0;
    runNonFinite = 0;
    runFed = 0;
    runFinished = outputFrames == 0;
    running = true;
    return true;
}

StepResult Resampler::stepRun(std::int64_t budget, SolveProgress* progress)
{
    runFed = 0;
    if (budget < 0 || !running)
        return StepResult::failed;
    if (runFinished)
        return StepResult::done;
    if (budget == 0)
        return StepResult::running;

    float* out[16];
    for (std::int32_t c = 0; c < runChannels; ++c)
        out[c] = runScratch.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(runScratchStride);

    while (budget > 0 && !runFinished) {
        const std::int64_t left = runInputFrames - runConsumed;
        const bool flushing = left == 0;
        // Silence goes in as full blocks whatever the budget, so a step may overrun it: with 100
        // left and a block of 512, the budget ends at -412 and the loop stops.
        const std::int32_t k = static_cast<std::int32_t>(flushing ? maxBlock : std::min<std::int64_t>({budget, left, maxBlock}));
        if (flushing) {
            runFlushFed += k;
            // This bound on the silence ends the run if the stages stop delivering output, where
            // the loop could otherwise go on from step to step.
            if (runFlushFed > 64 * std::int64_t{maxBlock} + runLatency + runOutputTotal) {
                running = false;
                return StepResult::failed;
            }
        }
        // Sanitise into the stage input (or straight into the scratch on an identity route).
        for (std::int32_t c = 0; c < runChannels; ++c) {
            const float* in = flushing ? nullptr : runInput[c] + runConsumed;
            double* stage = route.passThrough ? nullptr : inputs[static_cast<std::size_t>(c)].data();
            for (std::int32_t i = 0; i < k; ++i) {
                float x = in != nullptr ? in[i] : 0.0f;
                // std::clamp would let a NaN through, so non-finite samples become 0 first and are
                // counted per channel sample.
                if (!std::isfinite(x)) {
                    x = 0.0f;
                    ++runNonFinite;
                }
                x = std::clamp(x, -kSampleBound, kSampleBound);
                if (stage != nullptr)
                    stage[i] = static_cast<double>(x);
                else
                    out[c][i] = x;
            }
        }
        const std::int32_t made = route.passThrough ? k : runStages(k, out, 0);
        // The block covers stream positions from runPosition on, and the caller wants those from
        // runLatency on. With a latency of 75 and a first block of 557 frames, samples 75 to 556
        // land at output 0 to 481, and the next block continues at 482.
        const std::int64_t first = std::max<std::int64_t>(0, runLatency - runPosition);
        const std::int64_t last = std::min<std::int64_t>(made, runOutputTotal + runLatency - runPosition);
        if (last > first)
            for (std::int32_t c = 0; c < runChannels; ++c)
                std::copy_n(out[c] + first, last - first, runOutput[c] + (runPosition - runLatency + first));
        runPosition += made;
        if (!flushing)
            runConsumed += k;
        runFed += k;
        budget -= k;
        runFinished = runConsumed == runInputFrames && runPosition >= runOutputTotal + runLatency;
        // Progress counts real input only, since its total is the input length. A refusal fails
        // the run even when this block completed it.
        if (progress != nullptr && !flushing && !progress->advance(k)) {
            running = false;
            return StepResult::failed;
        }
    }
    return runFinished ? StepResult::done : StepResult::running;
}

} // namespace korvane::mastering
