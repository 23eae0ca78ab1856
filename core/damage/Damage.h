#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/damage/DamageModel.h"
#include "core/damage/DamageResampler.h"
#include "core/damage/DamageWindow.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/session/records/master/MasterDamage.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/units/StoredCode.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace korvane::session::detail {

/** Where a damage job is: the values of Damage::state. */
enum class DamageJobState : std::uint8_t
{
    idle = 0,
    /** Rendering and measuring. */
    rendering = 1,
    integrating = 2,
    grading = 3,
    finished = 4,
};

/** Stored as `code(s)`; a stored state code read by name: `state == DamageJobState::grading`. */
constexpr bool storedCode(DamageJobState) { return true; }

/** The damage grading's configuration, from the engine rules' "cost" / "damage" table. */
struct DamageSettings
{
    double windowSeconds = 0.0;
    double hopSeconds = 0.0;
    /** How far below the master's input gain the reference chain's input is set, dB. */
    double referenceBelowDb = 0.0;
    /** The lowest ODG of grades 5, 4, 3 and 2. */
    double gradeFloorsOdg[4] = {0.0, 0.0, 0.0, 0.0};
    /** Taps of the resampler to 48 kHz, before its widening for downsampling. */
    std::int32_t resamplerTaps = 0;
};

/** What a grading needs, sized before anything exists. */
struct DamagePlan
{
    std::uint8_t possible = 0;
    /** A MeasurementReason: 3 (unsupported) until the plan succeeds, then 0. */
    std::uint8_t reason = code(MeasurementReason::unsupported);
    DamageSettings settings{};
    /** Left empty when the source is at 48 kHz. */
    DamageResampler::Shape shape{};
    std::uint8_t resample = 0;
    /** 48 kHz frames to grade. */
    std::int64_t frames = 0;
    std::int64_t hopFrames = 0;
    /** 1..4; a window is hopsPerWindow x hopFrames frames. */
    std::int32_t hopsPerWindow = 0;
    /** The master's chain configuration with the dither off. */
    mastering::MasteringChainConfig chain{};
    std::int64_t bytes = 0;
    /** The largest single temporary allocation among the job's parts. */
    std::int64_t scratchBytes = 0;
    /** The extra storage of the replay copies. */
    std::int64_t replayBytes = 0;
    /** One replay copy. */
    std::int64_t replayPeakBytes = 0;
};

/** One damage grading: renders the master again at 48 kHz beside a reference rendering of the
    same chain run far below its working level with the compressor bypassed, matches the two in
    integrated loudness, cuts them into overlapping windows, grades each with the perceptual model
    and keeps the worst. A passive state machine advanced in small budgets; nothing is allocated
    after `begin`. The source PCM and the master chain must outlive the job. */
struct Damage
{
    /** The plan the job was begun with (the static `plan` sizes one). */
    DamagePlan jobPlan{};
    mastering::MasteringChain referenceChain{};
    /** Not owned. */
    mastering::MasteringChain* masterChain = nullptr;
    DamageResampler resampler{};
    analysis::LoudnessMeter masterMeter{};
    analysis::LoudnessMeter referenceMeter{};
    /** One model per window slot; only the first hopsPerWindow are used. */
    DamageModel models[4]{};
    /** The hop at which each slot's window started, -1 for a free slot. */
    std::int64_t windowStart[4] = {-1, -1, -1, -1};
    /** Three regions of channels x block floats: input, master and reference blocks. */
    std::unique_ptr<float[]> work{};
    /** channels x jobPlan.frames floats each (channel c at c x frames), or none: the replay
        copies of a stepped job, or a grading in rounds' kept renderings. */
    std::unique_ptr<float[]> masterCopy{};
    std::unique_ptr<float[]> referenceCopy{};
    std::int32_t block = 0;
    std::int32_t channels = 0;
    /** Not owned. */
    const float* const* source = nullptr;
    std::uint64_t sourceFrames = 0;
    std::int64_t readPosition = 0;
    std::int64_t rendered = 0;
    std::int64_t graded = 0;
    std::int64_t latency = 0;
    double matchGain = 1.0;
    double referenceOutputGain = 1.0;
    double masterLufs = 0.0;
    double referenceLufs = 0.0;
    double referenceInputScale = 1.0;
    std::uint8_t preScale = 0;
    /** The meter being integrated: 0 master, 1 reference. */
    std::uint8_t meter = 0;
    /** A DamageJobState: 0 idle, 1 rendering and measuring, 2 integrating, 3 grading, 4 finished. */
    std::uint8_t state = code(DamageJobState::idle);
    /** A MeasurementReason: why the job finished without a grade, 0 if it did not. */
    std::uint8_t failure = code(MeasurementReason::notImplemented);
    std::uint32_t windowsGraded = 0;
    std::uint32_t windowsAudible = 0;
    std::uint32_t windowsFailed = 0;
    std::int64_t worstStart = -1;
    DamageWindow worst{};
    std::uint8_t sawNonFinite = 0;
    std::uint8_t sawNoValue = 0;
    std::uint8_t sawOverRange = 0;

    // Grading in rounds of independent units (begun with beginInRounds). Each pass is cut into
    // rounds; a round's units share nothing they write, so its owner may run them at once on
    // several threads (runUnit), and `step` tallies a finished round in the fixed order of the
    // windows before it opens the next. Unit 0 runs the master's chain up to its limiter, unit 1
    // the reference's, each through its own resampler, staging the blocks at the limiter's input
    // in a ring of hops; two further units run the master's and the reference's limiter halves
    // over the blocks staged up to the round's start. With a clipper in the chain, units 0 and 1
    // stop short of it and two more units run the clipper stage, in place in the ring, over the
    // blocks staged up to the round's start, the limiter halves then taking those it had run by
    // the round's start: each part a round behind the one before it. The limiter halves' output
    // goes to the meters in the first pass; in the grading pass it goes into the same ring,
    // behind the staged blocks, which stands in for the replay copies, and the units after the
    // first two grade whole windows from the ring's earlier hops, each with a model of its own.
    // In the first pass of a resampled source a last unit brings the source to 48 kHz once for
    // both renderings, a round ahead of them, into their rings in front of what they stage.
    // Begun keeping its renderings, the first pass also copies both renderings' output whole, and
    // the grading pass renders nothing: its window units read those copies.

    /** The most windows one round grades. */
    static constexpr std::int32_t kMostWindowUnits = 8;
    /** The hops each rendering advances by in one round. */
    static constexpr std::int64_t kRoundHops = 4;

    /** One rendering's own position: source frames read, 48 kHz frames taken into its chain's
        first half (the chain's tail included), the frames its limiter half has answered and may
        answer in the current round, and usable frames produced after the latency; with the
        clipper apart, the blocks its clipper stage has run and may run in the current round,
        and the frames taken when that round opened. */
    struct Lane
    {
        std::int64_t readPosition = 0;
        std::int64_t rendered = 0;
        std::int64_t answered = 0;
        std::int64_t stagedTo = 0;
        std::int64_t produced = 0;
        std::int64_t clipped = 0;
        std::int64_t clipTo = 0;
        std::int64_t clipFrames = 0;
    };

    /** One window graded by a unit: its model, the window's hop index and the frames pushed. */
    struct WindowUnit
    {
        DamageModel model{};
        std::int64_t window = -1;
        std::int64_t pushed = 0;
    };

    std::uint8_t inRounds = 0;
    DamageResampler referenceResampler{};
    Lane lanes[2]{};
    /** kMostWindowUnits units, made by beginInRounds. */
    std::unique_ptr<WindowUnit[]> windowUnits{};
    /** Per rendering and channel, ringHops hops of hopFrames floats (hop h in slot h mod ringHops). */
    std::unique_ptr<float[]> ring{};
    /** Per window unit, channels x 1,024 floats for the reference scaled by matchGain. */
    std::unique_ptr<float[]> unitScratch{};
    std::int64_t ringHops = 0;
    /** The windows the grading opens, and the first one not yet handed to a unit. */
    std::int64_t windowCount = 0;
    std::int64_t nextWindow = 0;
    /** The frames each rendering produces up to in the current round. */
    std::int64_t laneTarget = 0;
    /** Windows graded in the current round, from nextWindow on. */
    std::int32_t roundWindows = 0;
    /** The unit steps of 1,024 frames the current round takes in all, and the steps a stepped
        job would take over the same frames; the latter summed over the rounds closed so far. */
    std::int64_t roundWork = 0;
    std::int64_t roundCredit = 0;
    std::int64_t credited = 0;
    /** The 48 kHz quarter frames the current pass's rounds have advanced it by, this round's
        included: four times the pass's frames at its end. */
    std::int64_t passDone = 0;
    /** Per unit of the round: 0 running, 1 done, 2 failed. */
    std::uint8_t unitState[6 + kMostWindowUnits] = {};
    /** 2 when the round runs the limiter halves (some rendering has staged blocks), else 0. */
    std::int32_t roundLimiters = 0;
    /** 1 when the chain's clipper stage runs in units of its own. */
    std::uint8_t clipperApart = 0;
    /** 2 when the round runs the clipper stages (some rendering has blocks for them), else 0. */
    std::int32_t roundClippers = 0;
    /** 1 when the round runs the resampling unit, else 0. */
    std::int32_t roundResample = 0;
    /** The resampling unit's source frames read and 48 kHz frames written into both rings, the
        frames it writes up to in the current round, and the frames written when the round
        opened (the renderings take no more). */
    std::int64_t resampleRead = 0;
    std::int64_t resampledTo = 0;
    std::int64_t resampleTarget = 0;
    std::int64_t resampledAtOpen = 0;
    /** The resampling targets the progress has counted, up to the last. */
    std::int64_t resampleCredited = 0;
    /** Per rendering, the handoffs of its staged blocks, block b at b mod handoffCapacity. */
    std::unique_ptr<mastering::LimiterHandoff[]> handoffRing{};
    /** With the clipper apart, the same for the clipper stage. */
    std::unique_ptr<mastering::ClipperHandoff[]> clipperHandoffRing{};
    std::int64_t handoffCapacity = 0;
    /** Per rendering, the blocks of one call of each half between the ring and the chain, and
        a block of its limiter half's output: stageBlocks x internal block floats per channel
        for each half, then 1,024 per channel, then stageBlocks x internal block floats per
        channel for the clipper stage. */
    std::unique_ptr<float[]> stageScratch{};
    std::unique_ptr<mastering::LimiterHandoff[]> handoffScratch{};
    /** Per rendering, a call's clipper handoffs for the first half and for the clipper stage. */
    std::unique_ptr<mastering::ClipperHandoff[]> clipperHandoffScratch{};
    std::int32_t stageBlocks = 0;
    /** The windows still open when the rendering ends, by slot: tallied last, in slot order. */
    std::unique_ptr<DamageWindow[]> tail{};
    std::int64_t tailStart[4] = {-1, -1, -1, -1};

    /** The storage a grading in rounds needs beyond the plan's bytes: the ring, the window
        units' models and scratch, the second resampler, and the handoffs and scratch of the
        chains' halves; 0 when the plan cannot be graded in rounds (a hop shorter than two render
        blocks). */
    static std::int64_t roundsBytes(const DamagePlan& plan, std::int32_t channels);
    /** As `begin` without replay copies, then prepares the grading in rounds; false (finished
        with failure 3) when either fails. With `keep`, it also holds both renderings of the first
        pass whole (the plan's replayBytes more) so that the grading pass need not render them
        again; the results are the same. */
    bool beginInRounds(const DamagePlan& newPlan, mastering::MasteringChain& chain,
                       const mastering::MasteringChainParams& params, const float* const* sourceChannels,
                       std::uint64_t frames, std::int32_t channelCount, bool keep = false);
    /** A grading in rounds holding its first pass's renderings. */
    bool keptRenderings() const { return inRounds && masterCopy != nullptr; }
    /** Sets the renderings of a grading pass that reads the kept renderings as run to their end. */
    void skipRenderings();
    /** Allocates both whole copies (channels x the plan's frames each); false, holding neither,
        when memory is short. */
    bool holdCopies();
    /** The units of the current round; 0 when the job is not graded in rounds or is not in a
        rendering or grading pass. */
    std::int32_t units() const;
    /** Runs unit `unit` of the current round by at most `budget` frames: 0 running, 1 done,
        2 failed. Different units may run at once; nothing else of the job may run meanwhile. */
    std::uint8_t runUnit(std::int32_t unit, std::int64_t budget);
    /** `step` of a job graded in rounds: one budget of the first unfinished unit, or the
        tally of a finished round. */
    bool stepRounds(std::int64_t budget);
    /** One render block of a rendering's chain up to its limiter, the blocks it completes staged
        in the ring at their frames; false on a failure. */
    bool laneFeed(std::int32_t lane, std::int64_t budget);
    /** One step of a rendering's limiter half over its staged blocks, up to the frames staged
        when the round opened, its output delivered; false on a failure. */
    bool limiterFeed(std::int32_t lane, std::int64_t budget);
    /** One step of a rendering's clipper stage over its staged blocks, in place in the ring, up
        to the blocks staged when the round opened; false on a failure. */
    bool clipperFeed(std::int32_t lane, std::int64_t budget);
    /** One push of the resampling unit, its output copied into both renderings' rings. */
    void resampleFeed(std::int64_t budget);
    /** The first pass of a resampled source reads the resampling unit's output. */
    bool resampledAhead() const;
    /** Hands `n` frames a rendering's chain answered, from its `answered` frames on, to its
        meter in the first pass or into the ring in the grading pass, after the latency; false
        on a failure. */
    bool deliver(std::int32_t lane, float* const* out, std::int64_t n, std::int64_t answered);
    /** Copies `count` frames of a rendering's channel between `samples` and its ring from frame
        `position` on, into the ring when `in`. */
    void ringCopy(std::int32_t lane, std::int32_t channel, std::int64_t position, float* samples, std::int64_t count,
                  bool in);
    /** The usable frames a rendering's first half has taken: its frames past the latency. */
    std::int64_t fedOf(const Lane& lane) const;
    /** One push of a window unit; 0 running, 1 done, 2 failed. */
    std::uint8_t windowFeed(std::int32_t index, std::int64_t budget);
    /** Tallies the finished round and opens the next (or moves the job on); true when the
        job has finished. */
    bool closeRound();
    /** Opens a round of the current pass. */
    void openRound();
    /** Counts one window's result, as closeWindow does. */
    void tally(const DamageWindow& result, std::int64_t start);

    /** The settings of the built-in rules. */
    static DamageSettings configured();
    /** Sizes a grading of `frames` source frames at `rate` Hz for 1 or 2 channels and the
        master's chain configuration; not possible (reason 3) for anything it cannot serve. */
    static DamagePlan plan(std::uint32_t rate, std::uint64_t frames, std::int32_t channels,
                           mastering::MasteringChainConfig config);
    /** Prepares everything for a possible plan and starts the first pass; false (finished with
        failure 3) otherwise, including when an allocation fails. Never throws. */
    bool begin(const DamagePlan& newPlan, mastering::MasteringChain& chain,
               const mastering::MasteringChainParams& params, const float* const* sourceChannels,
               std::uint64_t frames, std::int32_t channelCount, bool keepReplay);
    /** Progress of the current pass, 0..1, in the rendering and grading states. */
    std::optional<double> walk() const;
    /** Advances the job by at most `budget` frames; true once it has finished. */
    bool step(std::int64_t budget);
    /** Reads the next block of a rendering's input into `out` at the grading rate: resampled or
        copied from the source from `position` (advanced), silence for the chain's tail once
        `rendered` frames are rendered; the frames written, at most `most`. */
    std::int64_t readInput(DamageResampler& toRate, std::int64_t& position, std::int64_t rendered, std::int64_t most,
                           float* const* out);
    /** Scales `count` samples in place by `factor`, rounding each product once to float. */
    static void scale(float* samples, std::int64_t count, double factor);
    /** One render (or replay) step; false on a failure. */
    bool feed(std::int64_t budget);
    /** One grading step from the replay copies. */
    bool replay(std::int64_t budget);
    /** Grades `frames` frames at the current position; `reference` is scaled in place. */
    bool grade(const float* const* master, float* const* reference, std::int32_t frames);
    /** Finishes and tallies the window of a slot. */
    void closeWindow(std::int32_t slot);
    /** Fills the record of a master that equals its source. */
    static void identical(std::uint32_t rate, std::uint64_t frames, MasterDamage& damage);
    /** Writes the job's outcome into the record. */
    void publish(MasterDamage& damage) const;
};

} // namespace korvane::session::detail
