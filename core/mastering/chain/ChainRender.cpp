/*
 * Runs a whole programme through a mastering chain in chunks and lines the output up with the
 * input. After prepare has sized the scratch, begin checks the buffers, resets the chain and sets
 * the counters; run then copies input to scratch, processes it there, and writes back what is due.
 * Two counters drive this: pushed counts frames fed in, probeCount counts frames the probe
 * reported, and they can differ because the chain works in internal blocks. Once the input is used
 * up, zeros push out the latency tail.
 */
#include "core/mastering/chain/ChainRender.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace korvane::mastering {

namespace {

constexpr double kPi = 3.141592653589793;

} // namespace

ChainDelays chainDelays(const MasteringChain& chain)
{
    ChainDelays d;
    if (!chain.prepared)
        return d;
    d.prepared = true;
    d.block = chain.internalBlock;
    d.oversampling = chain.limiterOversampling;
    d.peakClip = chain.peakClipperLatency;
    d.compressor =
        chain.topology.compressor && chain.compressor.prepared ? std::max(chain.compressor.lookaheadSamples, 0) : 0;
    d.clipper = chain.clipperLatency;
    // Probe positions count frames as the stages see them, so the internal block's own delay is
    // not part of where the limiter's readings fall.
    d.latency = std::max<std::int64_t>(0, std::int64_t{chain.latency} - chain.internalBlock);
    d.offset = 0;
    d.chainLatency = chain.latency;
    // Without the limiter stage its delay and clip counts stay 0.
    if (chain.topology.limiter) {
        d.limiterLookahead = chain.limiter.lookaheadFrames;
        d.limiterDelay = Limiter::latency(chain.limiter);
        d.limiterClipped = chain.limiter.clippedFrames;
        d.limiterClipperFrames = chain.limiter.clipperFrames;
    }
    const std::int64_t f = std::max(chain.topology.oversampleFactor, 1);
    // The last term is half the filter length in base-rate frames, rounded down: factor 4 with 16
    // taps gives (4 * 17 - 1) / 8 = 8.
    d.totalDelay = d.compressor + d.clipper + d.peakClip + (f * (chain.topology.tapsPerPhase + 1) - 1) / (2 * f);
    d.monoBassSplit = chain.topology.monoBass && chain.applied.monoBass.enabled;
    d.monoBassHz = chain.applied.monoBass.frequencyHz;
    d.monoBassWidth = chain.applied.monoBass.lowWidth;
    if (chain.topology.compressor) {
        const double mix = chain.applied.compressorMix;
        // A mix that is not finite counts as fully wet; 1.7 is clamped to 1.
        d.compressorWetMix = std::isfinite(mix) ? std::clamp(mix, 0.0, 1.0) : 1.0;
    }
    return d;
}

bool ChainRender::prepare(std::int32_t capacity)
{
    // The upper bound of 16 matches the fixed arrays of slice and capture pointers.
    if (capacity < 1 || capacity > 16 || block < 1)
        return false;
    try {
        scratch.assign(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(block), 0.0f);
    } catch (const std::bad_alloc&) {
        scratch.clear();
        // With a capacity of 0, begin refuses every channel count until a later prepare succeeds.
        channelCapacity = 0;
        return false;
    }
    channelCapacity = static_cast<std::uint32_t>(capacity);
    return true;
}

bool ChainRender::begin(MasteringChain& c, const float* const* in, float* const* out, std::int32_t channelCount,
                        std::int32_t frameCount, const ChainProbe& probe, float* const* captureTo)
{
    // All checks come before the first change, so a refused begin leaves the chain and any earlier
    // run as they were.
    if (block < 1 || !c.prepared || channelCount < 1 || channelCount != c.channels ||
        static_cast<std::uint32_t>(channelCount) > channelCapacity || frameCount < 0 ||
        scratch.size() < static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(block))
        return false;
    if (frameCount > 0 && (in == nullptr || out == nullptr))
        return false;
    if (frameCount > 0)
        for (std::int32_t k = 0; k < channelCount; ++k)
            if (in[k] == nullptr || out[k] == nullptr)
                return false;
    // One chunk completes at most this many frames of internal blocks.
    const std::int64_t most = std::int64_t{block} + c.internalBlock - 1;
    if ((probe.compressorGainTrace || probe.clipperSaturationTrace || captureTo) && probe.frameCapacity < most)
        return false;
    if ((probe.limiterGainTrace || probe.limiterPeakTrace || probe.limiterClipTrace) &&
        probe.oversampledCapacity < most * c.limiterOversampling)
        return false;
    // With chunks of 1024 and internal blocks of 256, up to 255 frames can be waiting, so 1279
    // frames may be reported and 1279 / 256 = 4 blocks completed.
    if (probe.eqDynamicsRecord && probe.blockCapacity < most / c.internalBlock)
        return false;

    MasteringChain::reset(c);
    c.ditherDeferred = deferDither;
    chain = &c;
    input = in;
    output = out;
    frames = frameCount;
    channels = channelCount;
    latency = c.latency;
    pushed = 0;
    probeCount = 0;
    capture.fill(nullptr);
    captureAt.fill(nullptr);
    if (captureTo != nullptr)
        for (std::int32_t k = 0; k < channelCount; ++k)
            capture[static_cast<std::size_t>(k)] = captureTo[k];
    // An empty run is done at once only when the chain has no latency; otherwise the zeros still
    // have to be pushed.
    finished = frames + latency == 0;
    active = true;
    return true;
}

void ChainRender::fadeEnd(float* const* out, std::int64_t at, std::int64_t n) const
{
    // A fade longer than the run is shortened to the run.
    const std::int64_t fade = std::min<std::int64_t>(endFade, frames);
    if (fade < 1)
        return;
    const std::int64_t start = std::int64_t{frames} - fade;
    const std::int64_t to = std::min<std::int64_t>(at + n, frames);
    // Only the overlap with the fade is touched: for 1000 frames and a fade of 100, a call for
    // frames 850 to 949 scales 900 to 949.
    for (std::int64_t p = std::max(at, start); p < to; ++p) {
        // Frame k of the fade (0..fade - 1) keeps (1 + cos(pi (k + 1) / fade)) / 2: the last one 0.
        const double turn = static_cast<double>(p - start + 1) / static_cast<double>(fade);
        // A fade of 4 frames has the gains 0.854, 0.5, 0.146 and 0.
        const auto gain = static_cast<float>(0.5 * (1.0 + math::cos(kPi * turn)));
        for (std::int32_t ch = 0; ch < channels; ++ch)
            out[ch][p] *= gain;
    }
}

StepResult ChainRender::step(MasteringChain& c, ChainProbe& probe, std::int64_t budget, std::int64_t available,
                             SolveProgress* progress)
{
    // Without statistics the delays go unread, so default ones do.
    std::int64_t ignored = 0;
    return run(c, probe, nullptr, ChainDelays{}, budget, available, progress, ignored);
}

StepResult ChainRender::run(MasteringChain& c, ChainProbe& probe, PassStatistics* statistics,
                            const ChainDelays& delays, std::int64_t budget, std::int64_t available,
                            SolveProgress* progress, std::int64_t& pushedFrames, bool oneChunk)
{
    pushedFrames = 0;
    // The chain must be the one given to begin, since the counters describe its state. A run up to
    // the limiter's input takes one chunk per call and no statistics.
    if (!active || budget < 0 || available < 0 || &c != chain || available > frames ||
        (limiterTo != nullptr && (!oneChunk || statistics != nullptr)))
        return StepResult::failed;
    // Tested before the budget, so a finished run reports done even for a budget of 0.
    if (finished)
        return StepResult::done;
    if (budget == 0)
        return StepResult::running;

    // 48000 frames with a latency of 600 take 48600 pushed frames.
    const std::int64_t end = std::int64_t{frames} + latency;
    float* slices[16];
    for (std::int32_t k = 0; k < channels; ++k)
        slices[k] = scratch.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(block);

    while (pushed < end) {
        // Waiting for more input is not a failure: the loop ends and the result is running.
        if (pushed < frames && pushed >= available)
            break;
        // The zero flush waits until the caller declares the whole input available.
        if (pushed >= frames && available < frames)
            break;
        std::int64_t h = std::min<std::int64_t>({end - pushed, budget, block});
        if (progress != nullptr && progress->hook != nullptr)
            h = std::min(h, std::max<std::int64_t>(progress->step, 1));
        // This also keeps input and flush zeros in separate chunks, as available is at most
        // frames.
        if (pushed < frames)
            h = std::min(h, available - pushed);
        if (h < 1)
            break;

        const std::int64_t inputLeft = std::max<std::int64_t>(0, std::min<std::int64_t>(h, frames - pushed));
        for (std::int32_t k = 0; k < channels; ++k) {
            if (inputLeft > 0)
                std::copy_n(input[k] + pushed, inputLeft, slices[k]);
            std::fill(slices[k] + inputLeft, slices[k] + h, 0.0f);
        }
        if (capture[0] != nullptr) {
            // Capture pointers move on by the frames reported, not pushed, because the chain
            // writes from index 0 in each call and only for completed internal blocks.
            for (std::int32_t k = 0; k < channels; ++k)
                captureAt[static_cast<std::size_t>(k)] = capture[static_cast<std::size_t>(k)] + probeCount;
            probe.preLimiterCapture = captureAt.data();
        }
        if (limiterTo != nullptr) {
            if (!MasteringChain::processToLimiter(c, slices, channels, static_cast<std::int32_t>(h), probe, *limiterTo))
                return StepResult::failed;
        } else if (!MasteringChain::process(c, slices, channels, static_cast<std::int32_t>(h), probe)) {
            return StepResult::failed;
        }
        // Write back what is due: chunk frame k answers input frame pushed - latency + k.
        const std::int64_t first = std::max<std::int64_t>(0, latency - pushed);
        // With latency 600, a first chunk of 1024 yields its frames 600 to 1023 as output 0 to
        // 423, and the next chunk goes on at 424. A chunk that ends within the latency writes
        // nothing.
        const std::int64_t last = std::min<std::int64_t>(h, std::int64_t{frames} + latency - pushed);
        // The caller gets all h frames, early ones included and without the end fade, which it
        // applies through fadeEnd.
        if (limiterTo == nullptr && chunkTo != nullptr)
            for (std::int32_t ch = 0; ch < channels; ++ch)
                std::copy_n(slices[ch], h, chunkTo[ch]);
        else if (limiterTo == nullptr && last > first) {
            for (std::int32_t ch = 0; ch < channels; ++ch)
                std::copy_n(slices[ch] + first, last - first, output[ch] + (pushed - latency + first));
            fadeEnd(output, pushed - latency + first, last - first);
        }
        // Has to come before probeCount grows, as the statistics want the count before this chunk.
        if (statistics != nullptr)
            accumulatePassStatistics(probe, *statistics, delays, probeCount);
        // The counters move before the progress report, so a stop there still leaves pushedFrames
        // covering the chunk just processed.
        pushed += h;
        pushedFrames += h;
        probeCount += probe.framesWritten;
        if (progress != nullptr && !progress->advance(h))
            return StepResult::failed;
        budget -= h;
        if (budget < 1 || oneChunk)
            break;
    }
    // No chunk exceeds end - pushed, so the count meets end exactly. The run stays active, and
    // further valid calls return done.
    finished = pushed == end;
    return finished ? StepResult::done : StepResult::running;
}

} // namespace korvane::mastering
