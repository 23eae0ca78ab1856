#pragma once

#include "core/mastering/resampler/ResamplePlan.h"
#include "core/mastering/resampler/ResampleRequest.h"
#include "core/mastering/resampler/ResampleRoute.h"
#include "core/mastering/resampler/ResampleStage.h"
#include "core/mastering/landing/SolveProgress.h"
#include "core/mastering/chain/StepResult.h"

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/**
    The delivery sample-rate converter: planar float audio in at one integral
    rate, out at another, through one to three rational polyphase FIR stages
    computed in double precision.

    The static planning functions choose the cheapest admissible route through
    a few candidate intermediate rates and size every buffer, without
    allocating. prepare designs the Kaiser-windowed filters and sizes the
    buffers once; push never allocates. The output is bit-identical for every
    chunking of the input.
*/
class Resampler
{
public:
    /** Candidate intermediate rates that a route may pass through. */
    static constexpr int maxCandidates = 16;
    /** Upper bound of L and M of one stage. */
    static constexpr std::int32_t maxRatioTerm = 8192;

    /** Plans the cheapest admissible route for a request; the answer's valid
        flag is false when the request is refused or no route is admissible. */
    static ResampleRoute planRoute(const ResampleRequest& request);

    /** Plans the route and sizes it for 1..16 channels and a largest block of
        1..4194304 input frames; invalid when any of them is refused. */
    static ResamplePlan plan(const ResampleRequest& request, std::int32_t channelCount, std::int32_t maxBlockFrames);

    /** Designs one stage from rate a to rate b with pass-band edge passHz and
        stop-band attenuation attenuationDb. Returns false, with stage
        unspecified, when the stage is not admissible. */
    static bool designStage(std::int64_t a, std::int64_t b, double passHz, double attenuationDb, ResampleStage& stage);

    /** Evaluates the route through rates[0..rateCount-1] (2 to 4 rates in
        signal order) and replaces best when the route is admissible and best
        is invalid or strictly more expensive. */
    static void tryRoute(const std::int64_t* rates, int rateCount, double passHz, double attenuationDb,
                         ResampleRoute& best);

    /** The polyphase table of a stage: L rows of v doubles (row p, column m),
        from a Kaiser-windowed sinc prototype normalised to a gain of L. */
    static std::vector<double> designFir(const ResampleStage& stage, double attenuationDb);

    /** Plans, designs and sizes the converter for a request, 1..16 channels and
        the largest chunk that push converts at once, then resets it. Returns
        false, leaving the converter unprepared, when the plan is invalid. */
    bool prepare(const ResampleRequest& request, std::int32_t channelCount, std::int32_t maxBlockFrames);

    /** Returns to silence: every history ring zeroed, each stage at phase 0,
        countdown 1 and position 0, no active channels. Allocates nothing. */
    void reset();

    /** The most frames one push of the given frames can produce: 0 for a
        negative count or an unprepared converter. */
    std::int64_t maxOutputFrames(std::int64_t frames) const;

    /** Converts frames of channelCount planar channels and writes what they
        produce at the start of the output buffers, each of outputCapacity
        frames. Returns false, producing nothing and changing nothing, for
        negative arguments, an unprepared converter, too many channels, missing
        pointers or a capacity below maxOutputFrames(frames). With no channels
        the counters advance as if frames had been pushed. */
    bool push(const float* const* input, std::int32_t channelCount, std::int32_t frames, float* const* output,
              std::int32_t outputCapacity, std::int32_t& produced);

    /** Clears the history rings of the channels from n up to the active count
        in every stage, then makes n the active count. */
    void setActiveChannels(std::int32_t n);

    /** Moves every stage's counters exactly as pushing n frames would. */
    void advanceCounters(std::int64_t n);

    /** Runs the stages over one chunk of frames already in the input buffers
        and writes the last stage's output as floats at outputOffset; returns
        the frames written. */
    std::int32_t runStages(std::int32_t frames, float* const* output, std::int32_t outputOffset);

    /** The frames a whole run turns inputFrames frames into: inputFrames for an identity
        route, else ceil(inputFrames x out / in) with the two rates reduced by their gcd; -1
        without a route or on overflow. */
    std::int64_t runOutputFrames(std::int64_t inputFrames) const;

    /** Starts converting a whole buffer: inputFrames frames of `channelCount` (the prepared
        count) planar channels into exactly runOutputFrames(inputFrames) frames, latency
        compensated. Output ranges may overlap neither an input range nor each other. With a
        progress record, its hook is asked once before the run starts (false refuses it and
        stops the record). Clears the stages and the counters; allocates only a scratch that is
        too small. */
    bool beginRun(const float* const* input, std::int32_t channelCount, std::int64_t inputFrames,
                  float* const* output, std::int64_t outputFrames, SolveProgress* progress = nullptr);

    /** Sizes the scratch a run of the prepared channels needs, so that `beginRun` allocates
        nothing. False, never throwing, when unprepared or the room cannot be had. */
    bool reserveRun();

    /** Converts at most `budget` input frames of the run (blocks of zeros flush the latency
        once the input is consumed): non-finite samples become 0 and are counted, samples are
        held within +-1,000,000. Progress advances by the input frames taken. */
    StepResult stepRun(std::int64_t budget, SolveProgress* progress = nullptr);

    /** The route of the plan. */
    ResampleRoute route;
    /** True after a successful prepare. */
    bool prepared = false;
    /** Prepared channel count, 1..16. */
    std::int32_t channels = 0;
    /** Largest chunk converted at once, in input frames. */
    std::int32_t maxBlock = 0;
    /** Group delay of the route in input frames, from the plan. */
    std::int32_t latencyFrames = 0;
    /** Channel count of the last push; 0 after reset. */
    std::int32_t activeChannels = 0;
    /** Per stage, the polyphase row of the next output, 0..L-1. */
    std::int32_t phase[ResampleRoute::maxStages] = {};
    /** Per stage, input frames still to take before the next output. */
    std::int32_t countdown[ResampleRoute::maxStages] = {};
    /** Per stage, the history write position, 0..v-1. */
    std::int32_t position[ResampleRoute::maxStages] = {};
    /** Per stage, L x v coefficients. */
    std::vector<double> filters[ResampleRoute::maxStages];
    /** Rings of 2v doubles, entry stage x channels + channel. */
    std::vector<std::vector<double>> histories;
    /** Stage outputs of stageOutputFrames doubles, entry stage x channels + channel. */
    std::vector<std::vector<double>> stageOutputs;
    /** Per channel, one chunk of input converted to double. */
    std::vector<std::vector<double>> inputs;
    /** The plan's per-stage output bound. */
    std::int32_t stageOutputFrames[ResampleRoute::maxStages] = {};

    /** The whole-buffer run (see beginRun). */
    const float* const* runInput = nullptr;
    float* const* runOutput = nullptr;
    std::int32_t runChannels = 0;
    std::int64_t runInputFrames = 0;
    std::int64_t runOutputTotal = 0;
    /** Input frames taken so far. */
    std::int64_t runConsumed = 0;
    /** Output frames made so far, counted from the start of the latency. */
    std::int64_t runPosition = 0;
    /** The route's latency in output frames. */
    std::int64_t runLatency = 0;
    /** Frames of zeros fed to flush the latency. */
    std::int64_t runFlushFed = 0;
    /** Input samples replaced by 0 because they were not finite. */
    std::uint64_t runNonFinite = 0;
    /** Input frames the last stepRun took (zeros of the flush included). */
    std::int64_t runFed = 0;
    bool running = false;
    bool runFinished = false;
    /** One block of output per channel. */
    std::vector<float> runScratch;
    std::int64_t runScratchStride = 0;
};

} // namespace korvane::mastering
