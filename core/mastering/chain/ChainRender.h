#pragma once

#include "core/mastering/chain/ChainProbe.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/landing/PassAccumulation.h"
#include "core/mastering/landing/SolveProgress.h"
#include "core/mastering/chain/StepResult.h"

#include <array>
#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** Where each stage's readings of a prepared chain fall behind its input (all zero when the
    chain is not prepared). */
ChainDelays chainDelays(const MasteringChain& chain);

/** Pushes a whole programme through a chain in budgeted steps, latency compensated: output
    frame i is the chain's answer to input frame i. The chain's latency tail is flushed with
    zeros. Input and output may be the same buffers (the output written trails the input read by
    the latency), so a render can run in place.

    `prepare` allocates the one-block scratch; `begin` and the steps never allocate. */
struct ChainRender {
    /** Frames pushed per chunk, at most. */
    static constexpr std::int32_t kBlock = 1024;

    /** channelCapacity x block floats; channel c at c x block. */
    std::vector<float> scratch;
    std::uint32_t channelCapacity = 0;
    std::int32_t block = kBlock;
    const float* const* input = nullptr;
    float* const* output = nullptr;
    std::int32_t frames = 0;
    std::int32_t channels = 0;
    std::int64_t latency = 0;
    /** Frames pushed so far, input plus zero flush. */
    std::int64_t pushed = 0;
    /** Frames the chain's probe has accounted so far. */
    std::int64_t probeCount = 0;
    bool active = false;
    bool finished = false;
    MasteringChain* chain = nullptr;
    /** Where the chain's pre-limiter audio is captured, per channel (null: not captured). */
    std::array<float*, 16> capture{};
    /** The capture pointers of the current chunk. */
    std::array<float*, 16> captureAt{};
    /** `begin` leaves the chain's dither to the caller (see MasteringChain::ditherDeferred). */
    bool deferDither = false;
    /** When set, a chunk's whole answer (every frame of it, before the dither the chain left)
        goes here, one pointer per channel, instead of into the output: the caller dithers it
        and writes back what is due. */
    float* const* chunkTo = nullptr;
    /** When set, a chunk runs only up to the limiter's input: its internal blocks go here
        (MasteringChain::processToLimiter) and nothing is written to the output; whoever runs
        the limiter half answers for the chunk's frames. Needs `oneChunk` runs. */
    LimiterBlocks* limiterTo = nullptr;
    /** Output frames at the end of every run faded to silence, a raised cosine whose last frame
        is 0 (0: none). The chain's low filters answer a source's fade late: cut where the source
        ends, their answer would end the master on a step. Kept across runs; `begin` leaves it. */
    std::int64_t endFade = 0;

    /** Sizes the scratch for up to `channelCapacity` channels (1..16). False, never throwing,
        when the room cannot be had. */
    bool prepare(std::int32_t channelCapacity);

    /** Starts a run of `frames` frames of `channelCount` channels: resets the chain (a staged
        source becomes the replay of this run) and takes its latency. False for a chain not
        prepared or of another channel count, a scratch too small, negative frames, missing
        pointers, or a probe whose buffers cannot hold one chunk's internal blocks. With
        `captureTo`, the pre-limiter audio of every internal block is written there, frame by
        frame from the start of the run. */
    bool begin(MasteringChain& chain, const float* const* input, float* const* output, std::int32_t channelCount,
               std::int32_t frames, const ChainProbe& probe, float* const* captureTo = nullptr);

    /** Pushes at most `budget` frames, never reading input at or beyond `available` (frames
        the caller has filled so far). With progress, chunks stop at its report step and a stop
        fails the run. */
    StepResult step(MasteringChain& chain, ChainProbe& probe, std::int64_t budget, std::int64_t available,
                    SolveProgress* progress);

    /** `step`, handing every processed chunk's probe to the pass statistics (when given) with
        the chain's delays. `pushedFrames` receives the frames pushed in this call. With
        `oneChunk` the call pushes one chunk at most, so that `probe` holds all it pushed. */
    StepResult run(MasteringChain& chain, ChainProbe& probe, PassStatistics* statistics, const ChainDelays& delays,
                   std::int64_t budget, std::int64_t available, SolveProgress* progress,
                   std::int64_t& pushedFrames, bool oneChunk = false);

    /** Fades the output frames at..at + n - 1 (as frame numbers of the run) that fall in the end
        fade, in place, in `output`'s channels; whoever writes a run's output calls it. */
    void fadeEnd(float* const* output, std::int64_t at, std::int64_t n) const;

    /** Ends the run (its references are kept until the next begin). */
    void release() { active = false; }
};

} // namespace korvane::mastering
