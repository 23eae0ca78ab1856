#pragma once

#include "core/dynamiceq/LaneDynamics.h"
#include "core/eq/Bank.h"
#include "core/mastering/chain/ChainProbe.h"
#include "core/mastering/clipper/Clipper.h"
#include "core/mastering/clipper/ClipperLevelHistogram.h"
#include "core/mastering/compressor/Compressor.h"
#include "core/mastering/dither/Dither.h"
#include "core/mastering/chain/DryDelay.h"
#include "core/mastering/chain/GainRamp.h"
#include "core/mastering/limiter/Limiter.h"
#include "core/mastering/chain/MasteringChainConfig.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/chain/MasteringChainPlan.h"
#include "core/mastering/stereo/MidSideStage.h"
#include "core/mastering/clipper/PeakClipper.h"
#include "core/mastering/limiter/PeakColumns.h"
#include "core/mastering/compressor/SidechainHighPass.h"
#include "core/mastering/chain/StageSwitch.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvane::mastering {

/** What the limiter half of the chain takes with one internal block from the half before it:
    where the block stands in the parameter applications and the limiter's bypass switch, and at
    an application block the limiter half's share of the parameters, so that both halves apply
    at the same block however far apart they run. */
struct LimiterHandoff
{
    /** The parameters were applied at this block; the fields below `bypassChanged` hold the
        limiter half's share of them. */
    bool applied = false;
    /** The first application since the last reset (the stage switch starts from scratch). */
    bool firstApplication = false;
    /** The limiter's bypass changed at this block. */
    bool bypassChanged = false;
    /** The application's ramps jump instead of gliding. */
    bool snap = false;
    bool bypassLimiter = false;
    bool bypassDither = false;
    /** The pre-limiter gain's linear target. */
    float preLimiterGain = 1.0f;
    /** The limiter's settings with the peak-clip cut folded in. */
    LimiterParams limiter;
    DitherParams dither;
};

/** What the front's later stages (the mid/side stage, the start peak clipper, the compressor)
    take with one internal block from the stages before them: at an application block their
    share of the parameters, so that both parts apply at the same block however far apart they
    run. */
struct FrontHandoff
{
    /** The parameters were applied at this block; the fields below hold the later stages'
        share of them. */
    bool applied = false;
    /** The application's ramps jump instead of gliding. */
    bool snap = false;
    MonoBassParams monoBass{false, 120.0f, 0.0f};
    StereoAirParams stereoAir{false, 6000.0f, 0.0f};
    bool bypassMonoBass = false;
    /** The compressor's settings as the stage takes them, and its mix target. */
    CompressorParams compressor;
    float compressorMix = 1.0f;
    bool startPeakClipDelayOnly = false;
    double startPeakClipThresholdDb = 0.0;
};

/** What the clipper stage takes with one internal block from the stages before it when it runs
    apart from them (see `MasteringChain::processToClipper`): whether the block meets the stage,
    where it stands in the bypass switch's moves, and at an application block the stage's
    settings. */
struct ClipperHandoff
{
    /** The block runs through the stage (a replayed block does not). */
    bool run = false;
    /** The parameters were applied at this block: `clipper` holds the stage's settings. */
    bool applied = false;
    /** The first application since the last reset (the stage switch starts from scratch). */
    bool firstApplication = false;
    /** The clipper's bypass changed at this block; `bypassClipper` is where it stands. */
    bool bypassChanged = false;
    bool bypassClipper = false;
    ClipperParams clipper;
};

/** The internal blocks one call of `MasteringChain::processToLimiter` completed, at the
    limiter's input, for `MasteringChain::processFromLimiter`; the caller owns the arrays. */
struct LimiterBlocks
{
    /** Per channel, the blocks one after another. */
    std::array<float*, 16> audio{};
    /** Frames each channel array holds. */
    std::int32_t frameCapacity = 0;
    /** One handoff per block. */
    LimiterHandoff* handoffs = nullptr;
    /** Handoffs the array holds. */
    std::int32_t blockCapacity = 0;
    /** Blocks written by the last call. */
    std::int32_t blocks = 0;
    /** With `processToClipper`, one clipper handoff per block (as many as `handoffs`). */
    ClipperHandoff* clipperHandoffs = nullptr;
};

/** What the limiter's down-sampling takes with one internal block from the part of the limiter
    half before it (see `MasteringChain::processLimiterUp`). */
struct LimiterDownHandoff
{
    /** The limiter was reset at this block: its down-sampling starts again from silence. */
    bool reset = false;
    /** The limiter ran on this block: its output waits at the oversampled rate; otherwise the
        block's answer is its dry audio as it stands. */
    bool limited = false;
    /** The bypass switch where the block's cross-fade starts: a limited block whose switch is
        not active is mixed with its dry audio. */
    StageSwitch fade{};
    /** The limiter was bypassed at this block: its traces are silent. */
    bool bypassed = false;
};

/** The internal blocks one call of `MasteringChain::processLimiterUp` took, short of the
    limiter's down-sampling, for `MasteringChain::processLimiterDown`; the caller owns the
    arrays. */
struct LimiterDownBlocks
{
    /** Per channel, each block's limited audio at the oversampled rate, one after another. */
    std::array<float*, 16> oversampled{};
    /** Per channel, each block's dry audio, one after another (written where a block needs it). */
    std::array<float*, 16> dry{};
    /** Frames each dry array holds; the oversampled arrays hold the limiter's factor times as
        many. */
    std::int32_t frameCapacity = 0;
    /** One handoff per block. */
    LimiterDownHandoff* handoffs = nullptr;
    /** Handoffs the array holds. */
    std::int32_t blockCapacity = 0;
    /** Blocks written by the last call. */
    std::int32_t blocks = 0;
};

/** Renders a master: planar float audio goes in and comes back, processed, in the same buffers
    `latency` frames later. The stream is cut into internal blocks of `internalBlock` frames, and
    each block runs the stages in one fixed order: input sanitising and gain, the EQ, the
    mid/side stage, the start peak clipper, the compressor, the clipper, the pre-limiter gain,
    the limiter and the dither, skipping those the topology leaves out.

    Every stage is built: `plan` refuses a topology only by the topology rules.

    A plain record with static operations, like the stages: `prepare` allocates everything;
    `reset`, `setParams` and `process` never allocate. */
struct MasteringChain
{
    /** A callback of the master job's front-only path: (user data, channels, channel count,
        frames) -> bool. */
    using FrontTap = bool (*)(void*, float* const*, std::int32_t, std::int32_t);

    /** Prepared sample rate. */
    double rate = 0.0;
    /** Prepared channel count, 1..16. */
    std::int32_t channels = 0;
    /** Frames per internal block. */
    std::int32_t internalBlock = 0;
    /** Frames already gathered in the current internal block. */
    std::int32_t fill = 0;
    /** Total latency in frames, set by prepare. */
    std::int32_t latency = 0;
    /** Set by a successful prepare. */
    bool prepared = false;
    /** Apply the pending parameters at the next internal block. */
    bool paramsDirty = false;
    /** An application has happened since the last prepare or reset. */
    bool paramsApplied = false;
    /** Some EQ band has active dynamics. */
    bool dynamicsActive = false;
    /** Some stage refused a block during the current process call. */
    bool error = false;
    /** The limiter's oversampling factor with the limiter, else 1. */
    std::int32_t limiterOversampling = 1;
    /** The caller's probe, attached only while process runs. */
    ChainProbe* probe = nullptr;
    /** The same for the limiter half, which may run apart from the rest (see
        `processFromLimiter`). */
    ChainProbe* limiterProbe = nullptr;
    /** The limiter half refused a block during the current call. */
    bool limiterError = false;
    /** Frames of the current internal block the limiter half has answered. */
    std::int32_t limiterFill = 0;
    /** The limiter half's block: its last processed block, which its next frames answer with
        (`work` plays that part when both halves run in `process`). */
    std::vector<float> limiterWork;
    /** The limiter half's share of the last application. */
    LimiterHandoff limiterApplied;
    /** Input samples the front replaced by 0 since the last reset. */
    std::uint64_t nonFiniteSamples = 0;
    /** Stored audio to replay in the next run (see `stageSource`). */
    std::array<const float*, 16> stagedSource{};
    /** Stored audio of the current run. */
    std::array<const float*, 16> source{};
    /** The caller's peak columns, or null. */
    PeakColumns* peakColumns = nullptr;
    /** The callback of the master job's front-only path, or null. */
    FrontTap frontTap = nullptr;
    /** The front tap's user data. */
    void* frontTapUserData = nullptr;
    /** The front-only path runs the compressor as well. */
    bool frontTapWithCompressor = false;
    /** Frames of the staged source. */
    std::int64_t stagedFrames = 0;
    /** Frames of the source of the current run. */
    std::int64_t sourceFrames = 0;
    /** Read position in the source of the current run. */
    std::int64_t sourcePosition = 0;
    /** The current run replays stored audio instead of running the front. */
    bool storedSourceMode = false;
    /** The current run leaves the dither to its caller, who applies it to the output in order
        (cleared by `reset`). */
    bool ditherDeferred = false;
    /** The topology, copied at prepare. */
    MasteringChainConfig topology;
    /** What the last application used. */
    MasteringChainParams applied;
    /** What the next application will use. */
    MasteringChainParams pending;
    /** Bypass changes not yet acted on: eq, monoBass, compressor, clipper, limiter, dither. */
    std::array<bool, 6> bypassChanged{};
    /** The input gain glide. */
    GainRamp inputGain;
    /** The pre-limiter gain glide. */
    GainRamp preLimiterGain;
    /** The compressor mix glide. */
    GainRamp compressorMix;
    /** lround(rate x 0.03) frames. */
    std::int32_t rampLength = 0;
    /** The clipper's bypass switch. */
    StageSwitch clipperSwitch;
    /** The limiter's bypass switch. */
    StageSwitch limiterSwitch;
    /** max(1, lround(0.01 x rate)): the bypass cross-fade. */
    std::int32_t fadeLength = 1;
    /** 2 x clipper latency + 1. */
    std::int32_t clipperSettle = 1;
    /** Look-ahead + 2 x oversampler latency + 1 of the limiter. */
    std::int32_t limiterSettle = 1;
    /** The stage switches start from scratch at the next internal block. */
    bool firstApplication = false;
    /** Ramps jump instead of gliding (after a reset, until the next block starts). */
    bool snap = true;
    /** internalBlock x channels; channel c at c x internalBlock. */
    std::vector<float> work;
    /** The side-chain buffer (with a side-chain high-pass). */
    std::vector<float> sidechain;
    /** The EQ stage (with topology `eq`), kept across preparations. */
    std::unique_ptr<korvane::eq::Bank> eqBank;
    /** The dynamics of the 24 bands, in band order (empty without `eq`). */
    std::vector<korvane::dynamiceq::LaneDynamics> eqDynamics;
    /** Mono bass and stereo air (with topology `monoBass` or `stereoAir`). */
    MidSideStage midSide;
    Compressor compressor;
    /** The look-ahead true-peak limiter. */
    Limiter limiter;
    /** The dither. */
    Dither dither;
    /** The compressor's latency-matched dry path. */
    DryDelay compressorDry;
    /** The clipper's latency-matched dry path. */
    DryDelay clipperDry;
    /** The limiter's latency-matched dry path. */
    DryDelay limiterDry;
    /** The start peak clipper's latency. */
    std::int32_t peakClipperLatency = 0;
    /** The saturation stage (with topology `clipper`). */
    Clipper clipper;
    /** The clipper stage's latency in frames (0 without it). */
    std::int32_t clipperLatency = 0;
    /** The clipper input's block peaks while the stage is active. */
    ClipperLevelHistogram clipperLevels;
    /** The start peak clipper (with topology `startPeakClip`). */
    PeakClipper peakClipper;
    /** One side-chain high-pass per channel. */
    std::array<SidechainHighPass, 16> sidechainFilters{};

    /** Validates a topology for a channel count and rate and sizes it into `plan` (left as it
        was on false), by the topology rules alone, whether or not every stage is built. */
    static bool sizeTopology(std::int32_t channels, const MasteringChainConfig& topology,
                             MasteringChainPlan& plan, double rate);

    /** True when every stage the topology asks for is built. */
    static bool stagesBuilt(const MasteringChainConfig& topology);

    /** `sizeTopology`, refusing as well a topology that asks for a stage not built yet. The
        one accept/refuse rule for the chain, its owners and the engine configuration. */
    static bool plan(std::int32_t channels, const MasteringChainConfig& topology,
                     MasteringChainPlan& plan, double rate);

    /** The bytes a chain of an accepted plan holds (fixed accounting figures). */
    static std::uint64_t storageBytes(const MasteringChainPlan& plan);

    /** Plans and allocates the chain, applies the pending parameters and resets. False leaves
        it unprepared. */
    static bool prepare(MasteringChain& chain, std::int32_t channels,
                        const MasteringChainConfig& topology, double rate);

    /** Returns the chain to the start of a run, without allocating. */
    static void reset(MasteringChain& chain);

    /** Copies a whole parameter set into the pending slot; it applies at the next internal
        block. */
    static void setParams(MasteringChain& chain, const MasteringChainParams& params);

    /** Applies the pending slot to the stages (called by the chain itself). */
    static void applyParams(MasteringChain& chain);

    /** Applies the pending slot to the stages ahead of the limiter and writes the limiter half's
        share into `handoff`, to be applied by `applyLimiterShare` at the same block; with
        `clipper`, the clipper stage's share goes there instead of into the stage. */
    static void applyFrontShare(MasteringChain& chain, LimiterHandoff& handoff, ClipperHandoff* clipper = nullptr);

    /** `applyFrontShare` leaving the front's later stages' share in `later` instead of
        applying it. */
    static void applyEarlyShare(MasteringChain& chain, LimiterHandoff& handoff, FrontHandoff& later,
                                ClipperHandoff* clipper = nullptr);

    /** Applies the front's later stages' share of an application (see `FrontHandoff`). */
    static void applyLaterShare(MasteringChain& chain, const FrontHandoff& handoff);

    /** Applies the limiter half's share of an application: the pre-limiter gain, the limiter
        and the dither. */
    static void applyLimiterShare(MasteringChain& chain, const LimiterHandoff& handoff);

    /** The compressor step of one internal block in the work buffer: dry delay, side-chain
        high-pass, the stage and the dry/wet mix. `probeWanted` lets it write the probe's
        compressor trace. */
    static void processCompressor(MasteringChain& chain, bool probeWanted);

    /** The compressor step on `block` instead of the work buffer, writing no trace; false for
        a stage that refused the block. */
    static bool compressBlock(MasteringChain& chain, float* const* block);

    /** Mixes the compressor's output in `block` with its dry delay by the mix ramp. */
    static void mixCompressor(MasteringChain& chain, float* const* block);

    /** Stages stored audio for the next run: its first `channels` pointers and frame count,
        when the chain is prepared, frames > 0 and a source is given; otherwise clears it. */
    static void stageSource(MasteringChain& chain, const float* const* sourceChannels,
                            std::int64_t frames);

    /** The small-signal gain of the applied clipper setting (1 without the clipper stage). */
    static double clipperLinearGain(const MasteringChain& chain);

    /** Predicts from the clipper level histogram how the setting `other` would change the level
        against the applied one, at the quantile q (0 < q <= 1) of the block peaks: how far the
        median level falls below other's small-signal gain, and the level changes at the median
        and the top bin, in dB. False, outputs untouched, for a bad q, a chain without the clipper,
        an empty histogram or a gain that is not positive. */
    static bool clipperChangeDb(const MasteringChain& chain, const ClipperParams& other, double q,
                                double& reductionDb, double& medianChangeDb, double& topChangeDb);

    /** The 95th percentile of the limiter's peak-clip cuts in its 128 bins of 0.1 dB (see
        `tenthDbBinsP95`); -1 without the limiter stage or with nothing counted. */
    static double limiterReductionP95(const MasteringChain& chain);

    /** The side's share of the air band before the stereo-air stage, sqrt(side) / (sqrt(mid) +
        sqrt(side)) over the stage's summed energies; -1 without the stage or without energy. */
    static double stereoAirShareOne(const MasteringChain& chain);

    /** The same share after the stage. */
    static double stereoAirShareTwo(const MasteringChain& chain);

    /** Exchanges `frames` frames of each channel with the chain's stream: what comes back is
        the input of internalBlock frames earlier, processed. False, audio untouched, for bad
        arguments or a probe too small for the blocks this call completes; false also when a
        stage refused a block or a stored source ran out. */
    static bool process(MasteringChain& chain, float* const* channelPointers, std::int32_t channelCount,
                        std::int32_t frames, ChainProbe& probe);

    /** The first half of `process`: takes `frames` frames of each channel into the stream and
        runs every internal block they complete up to the limiter's input (the front stages or
        the staged source, the pre-limiter capture), writing the blocks and their handoffs into
        `out` (its `blocks` receives their count). Nothing comes back: `processFromLimiter`
        answers for the same frames, later and possibly on another thread, touching none of
        the state this half does. A run uses these two halves or `process`, not both. False as
        `process`, or for an `out` too small for the blocks this call completes. */
    static bool processToLimiter(MasteringChain& chain, const float* const* channelPointers, std::int32_t channelCount,
                                 std::int32_t frames, ChainProbe& probe, LimiterBlocks& out);

    /** `processToLimiter` in two parts that touch disjoint state: this one stops short of the
        clipper stage, writing each block it completes at the clipper's input into `out` with its
        two handoffs (`out.clipperHandoffs` holds one per block as `out.handoffs` does);
        `processClipperBlocks`, any number of calls behind and possibly on another thread, runs
        the clipper stage on those blocks in place, after which they are the blocks
        `processToLimiter` writes. A run uses these two or `processToLimiter`, not both. False as
        `processToLimiter`, and for a probe asking for the clipper's saturation trace or the
        pre-limiter capture. */
    static bool processToClipper(MasteringChain& chain, const float* const* channelPointers, std::int32_t channelCount,
                                 std::int32_t frames, ChainProbe& probe, LimiterBlocks& out);

    /** The clipper stage on the `blocks.blocks` blocks of `blocks` that `processToClipper` wrote,
        in place and in order. False for blocks that do not fit their arrays, or a stage that
        refused a block (every block is still run). */
    static bool processClipperBlocks(MasteringChain& chain, LimiterBlocks& blocks);

    /** The second half of `process`, for the same `frames` as the `processToLimiter` call that
        wrote `in`: runs its blocks through the pre-limiter gain, the limiter and the dither
        (unless deferred), and writes into `channelPointers` what `process` would have given
        back for those frames. The probe's limiter traces are written; its other arrays are
        the first half's. False for bad arguments, blocks that are not those these frames
        complete, a probe too small, or a stage that refused a block. */
    static bool processFromLimiter(MasteringChain& chain, float* const* channelPointers, std::int32_t channelCount,
                                   std::int32_t frames, ChainProbe& probe, const LimiterBlocks& in);

    /** `processFromLimiter` in two parts that touch disjoint state, for the same blocks: this
        one runs every block of `in`, in place, through the pre-limiter gain and the limiter up
        to its output at the oversampled rate (writing the probe's limiter traces), leaving each
        block's rest in `out` (its `blocks` receives their count); `processLimiterDown`, any
        number of calls behind and possibly on another thread, brings them down, cross-fades
        them with their dry audio while the limiter's bypass switch moves, and answers the
        frames, so that the two give every sample `processFromLimiter` gives. The dither must be
        deferred (or absent). A run uses these two or `processFromLimiter`, not both. False for
        a dither not deferred, a probe or `out` too small, or a stage that refused a block. */
    static bool processLimiterUp(MasteringChain& chain, ChainProbe& probe, const LimiterBlocks& in,
                                 LimiterDownBlocks& out);

    /** `processLimiterUp` in two parts that touch disjoint state, for the same blocks: this
        one runs every block of `in`, in place, through the pre-limiter gain, the dry delay, the
        bypass switch and the limiter's up-sampling, leaving each block brought up, its dry
        audio and its handoff in `out` (its `blocks` receives their count) and writing no
        trace; `processLimiterGain`, any number of calls behind and possibly on another thread,
        runs the limiter's settings, resets and gain computation on them in place, so that the
        two leave in `out` and the probe what `processLimiterUp` leaves. False as
        `processLimiterUp`, but for the probe, which is the other part's. */
    static bool processLimiterUpsample(MasteringChain& chain, const LimiterBlocks& in, LimiterDownBlocks& out);

    /** The rest of `processLimiterUp` on the blocks of `in` that `processLimiterUpsample` took
        into `out`: writes the probe's limiter traces and the limited audio at the oversampled
        rate, ready for `processLimiterDown`. False for bad arguments, blocks other than those
        of `in`, a probe too small, or a limiter that refused a block. */
    static bool processLimiterGain(MasteringChain& chain, ChainProbe& probe, const LimiterBlocks& in,
                                   LimiterDownBlocks& out);

    /** The rest of `processFromLimiter` for the same `frames` as the call whose blocks
        `processLimiterUp` took into `in`: writes into `channelPointers` what
        `processFromLimiter` would have. False for bad arguments or blocks that are not those
        these frames complete. */
    static bool processLimiterDown(MasteringChain& chain, float* const* channelPointers, std::int32_t channelCount,
                                   std::int32_t frames, const LimiterDownBlocks& in);

    /** What `runFront` hands each internal block: the front stages' output; false asks the run
        to stop. */
    using FrontHook = bool (*)(void* user, const float* const* channels, std::int32_t count, std::int32_t frames);

    /** Runs `frames` frames of `inputs` (silence when null) through the front stages only (input
        gain, equaliser, mid/side, start peak clipper, and the compressor when `runCompressor`)
        in internal blocks, handing each block to `hook`. Nothing is delivered and nothing is
        allocated. False for bad arguments, a failed stage or a hook that asked to stop (the
        frames are still all run). */
    static bool runFront(MasteringChain& chain, const float* const* inputs, std::int32_t channelCount,
                         std::int64_t frames, FrontHook hook, void* user, bool runCompressor);

    /** What `runFrontToMidSide` hands each internal block: the stages' output up to the
        mid/side stage's input, with the block's handoff; false asks the run to stop. */
    using EarlyHook = bool (*)(void* user, const float* const* channels, std::int32_t count, std::int32_t frames,
                               const FrontHandoff& handoff);

    /** `runFront` in two parts that touch disjoint state: this one runs the parameters'
        application and the stages before the mid/side stage (input gain, equaliser), handing
        each block with its handoff to `hook`; `runFrontFromMidSide`, any number of blocks
        behind and possibly on another thread, runs the rest on each block in the same order,
        and the two give every sample `runFront` gives. A run uses these two or `runFront`,
        not both. False as `runFront`. */
    static bool runFrontToMidSide(MasteringChain& chain, const float* const* inputs, std::int32_t channelCount,
                                  std::int64_t frames, EarlyHook hook, void* user);

    /** The rest of the front on one internal block handed by `runFrontToMidSide`, in place:
        the block's share of an application, the mid/side stage, the start peak clipper and the
        compressor when `runCompressor`. False for a block of other than the chain's channels
        and internal block, or a stage that refused it. */
    static bool runFrontFromMidSide(MasteringChain& chain, float* const* block, std::int32_t channelCount,
                                    std::int32_t frames, const FrontHandoff& handoff, bool runCompressor);
};

} // namespace korvane::mastering
