#pragma once

#include "core/analysis/FinePeakMeter.h"
#include "core/mastering/landing/LandingSettings.h"
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/landing/LandingDecision.h"
#include "core/mastering/landing/LoudnessSolution.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/mastering/chain/PlanarBuffer.h"
#include "core/mastering/landing/SolvePass.h"
#include "core/mastering/landing/SolveProgress.h"
#include "core/mastering/chain/SourceFeed.h"
#include "core/mastering/chain/StepResult.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace korvane::mastering {

/** 10^((lufs + 0.691) / 10), the mean-square power of a loudness: NaN stays NaN, an exponent of
    308.26 or more gives +infinity, -324 or less 0. */
double lufsToPower(double lufs);

/** What a landing is given besides the chain and its input. */
struct SolveSetup {
    /** Planar output channels at the chain rate: the render of a pass lands here. */
    float* const* output = nullptr;
    std::int32_t channels = 0;
    std::int32_t outputFrames = 0;
    session::detail::LandingSettings settings{};
    /** The progress hook and its user data; the hook may be null. */
    ProgressHook progressHook = nullptr;
    void* progressUser = nullptr;
    /** The feed from the input rate to the chain rate; null when the rates are equal. */
    SourceFeed* converter = nullptr;
};

/** The pre-limiter cache: the chain's signal ahead of the limiter, recorded by one pass and
    replayed by later passes whose parameters differ only in the pre-limiter gain and the limiter
    section, with what such a replay cannot measure itself. */
struct PreLimiterCache {
    bool valid = false;
    const MasteringChain* chain = nullptr;
    /** The parameters it was made with, the fields a replay may change cleared. */
    MasteringChainParams key{};
    PlanarBuffer data{};
    std::int64_t frames = 0;
    WindowSummary compressorReduction{};
    Histogram compressorHistogram{};
    GainReductionTrace glueTrace{};
    GainReductionTrace saturationTrace{};
    std::array<std::uint8_t, LoudnessSolution::kBands * LoudnessSolution::kLanes> laneStatus{};
    std::vector<LaneRecord> lanes;

    /** Room for `channels` x `frames` samples. */
    bool prepare(std::int32_t channels, std::int64_t frames);
    /** Room for what a pass's record copies in: `pairs` lane records and two traces of
        `buckets` buckets each, and a histogram of `bins` bins, so that recording allocates
        nothing. False, never throwing, when it cannot be had. */
    bool reserve(std::size_t pairs, std::size_t buckets, std::size_t bins);
    /** Valid, made for `forChain`, and made with the same parameters apart from the fields a
        replay may change (compared field by field by their bits, so NaN matches NaN). */
    bool matches(const MasteringChain& forChain, const MasteringChainParams& params) const;
    /** After a pass that recorded the cache: remembers its key and the pass's front readings. */
    void recorded(const MasteringChain& forChain, const MasteringChainParams& params, const PassReadings& readings,
                  const LoudnessSolution& candidate);
    /** After a pass that replayed the cache: puts the front readings back. */
    void replayed(PassReadings& readings, LoudnessSolution& candidate) const;
};

/** Lands one master on its loudness target under its true-peak ceiling: scans the input, takes
    the source's gate when the settings carry one, renders the input through the chain pass by
    pass with the gains the decision picks, and confirms the winning pass by measuring the output
    once more with fresh meters, which must reproduce it bit for bit.

    `runner` is the pass object, prepared by the owner for the chain. `begin` allocates only the
    keep buffer (when it must grow); `step` never allocates beyond what the pass itself does. */
class LoudnessSolver : public LandingDecision {
public:
    /** The most passes, and the most with a walk hook installed. */
    static constexpr std::int32_t kPassLimit = 12;
    static constexpr std::int32_t kWalkPassLimit = 32;

    /** The setup check: true when a landing may start with these arguments; else writes 7
        (`runnerNotReady`) or 8 (`badSetup`) into `status`. */
    static bool checkSetup(const SolvePass* runner, const MasteringChain& chain, const ChainRender& render,
                           const MasteringChainParams& params, const float* const* input, std::int64_t inputFrames,
                           double inputRate, const SolveSetup& setup, std::int32_t& status, std::int32_t passLimit);

    /** Sizes what the passes of a landing of `frames` frames with `params` grow into: the pass
        runner's meters and containers, the candidate and the chosen solution (both emptied), the
        pre-limiter cache's records when `withCache`, and the converter's run scratch; so that
        no pass allocates. `begin` calls it; a master job whose landing begins in a later step
        calls it at its own start, with `kept` the copy it keeps of a chosen solution, which is
        sized (and emptied) likewise. Needs the runner prepared; false when room cannot be had. */
    bool reserve(const MasteringChainParams& params, std::int32_t channels, std::int32_t frames,
                 std::uint32_t traceBuckets, SourceFeed* converter, bool withCache, LoudnessSolution* kept = nullptr);

    /** Starts a landing (state `scanInput`); false, with the solution's status telling why and
        state `stopped`, when the setup check refused it, and false with nothing changed while a
        landing runs. */
    bool begin(MasteringChain& landingChain, ChainRender& landingRender, const MasteringChainParams& landingParams,
               const float* const* landingInput, std::int64_t landingInputFrames, double landingInputRate,
               SolveSetup setup);

    /** Spends at most `budget` units of the current state: `done` once the winner was
        confirmed, `failed` when the landing ended without one (or never began, or for a
        negative budget), else `running`. */
    StepResult step(std::int64_t budget);

    /** The units of the confirmation's open measuring round: one a channel, or 0 when none is
        open. With `runner->units` set, the confirmation's call that reaches the measuring opens
        the round and ends; each unit takes the last gain off its channel and reads the channel's
        4x and 16x peaks; the next call closes the round, first measuring on this thread
        whatever the units left, then feeds the loudness meter and joins the channels' peaks.
        The peaks are maxima, the same whichever meter reads them, so are the readings. */
    std::int32_t verifyUnits() const;

    /** Measures up to `budget` frames of channel `unit` of the open round: running, done once
        the channel is measured, failed for a unit outside the round or a meter that refused. */
    StepResult runVerifyUnit(std::int32_t unit, std::int64_t budget);

    /** Whether source entry `index` is above both the absolute and the source's relative gate,
        with its power. */
    std::pair<bool, double> passesSourceGate(std::int64_t index) const;

    /** The two hint codes of a confirmed landing that did not meet its target on its own (not
        at the wall, not converged, not at the limiter budget), from the input's low and
        presence shares, its crest and the winner's limiter reduction. Returns the presence
        share. */
    double asIsCodes();

    SolvePass* runner = nullptr;
    MasteringChain* chain = nullptr;
    ChainRender* render = nullptr;
    SourceFeed* converter = nullptr;
    const float* const* input = nullptr;
    float* const* output = nullptr;
    std::int32_t channels = 0;
    std::int32_t outputFrames = 0;
    /** The winning pass, counted from 1; 0 while none. */
    std::int32_t winner = 0;
    std::int32_t verifyPosition = 0;
    std::int64_t inputFrames = 0;
    std::int64_t scanPosition = 0;
    double inputRate = 0;

    SolveProgress progress{};
    /** The pass being run (the candidate). */
    LoudnessSolution report{};
    /** The chosen pass, and the result once the landing ended. */
    LoudnessSolution solution{};
    PassReadings passReadings{};

    /** Room to keep the chosen pass's output: channels x output frames floats. */
    std::unique_ptr<float[]> spare;
    std::size_t spareSize = 0;

    PreLimiterCache cache{};
    /** Bytes the cache may take; 0 keeps it off. */
    std::uint64_t cacheBudget = 0;
    bool cacheOn = false;
    bool cacheHit = false;
    bool cacheRecord = false;
    std::int32_t cacheReplays = 0;
    std::int32_t cacheRecords = 0;

    /** The input scan: three one-pole low-passes (100, 2000, 8000 Hz) per channel. */
    std::array<std::array<double, 16>, 3> scanStates{};
    std::array<double, 3> scanAlpha{};
    double energy = 0;
    double lowEnergy = 0;
    double presenceEnergy = 0;
    double peak = 0;

    double verifyTruePeakDb = 0;
    double verifyLufs = 0;

    /** Relative gate of the source, as mean-square power. */
    double relativeGate = 0;
    /** Loudness of the pass on the source's gate; NaN when not measured. */
    double passGateLufs = std::numeric_limits<double>::quiet_NaN();
    double gateSum = 0;
    std::int64_t gateIndex = 0;
    std::int64_t gateCount = 0;
    std::uint64_t gateRatioNum = 0;
    std::uint64_t gateRatioDen = 1;

    /** The trace window of the pass statistics, seconds. */
    double traceWindowSeconds = 0.01;

    // The decision's requests of the audio side.
    bool progressStopped() const override;
    bool reportPassEnd(const SolvePassRecord& record) override;
    void keepCandidate() override;
    void afterKeep() override;
    bool keepBufferHolds() const override;
    void restoreKept() override;
    bool beginDelivery() override;
    void concluded() override;
    void ended() override;
    bool rebalance(const SolvePassRecord& record, const PassReadings& readings, double landed, bool referencePass,
                   double& correctionDb) override;

private:
    StepResult stepScan(std::int64_t budget);
    StepResult stepSourceGate(std::int64_t budget);
    StepResult stepStartPass(std::int64_t budget);
    StepResult stepRunPass(std::int64_t budget);
    StepResult stepGatePass(std::int64_t budget);
    StepResult stepVerify(std::int64_t budget);
    StepResult afterDecision(int answer);
    StepResult end(std::int32_t code);
    void detachConverter();
    void setUpCache();
    void setUpSourceGate();

    /** Runs the kept pass again from the pre-limiter cache into `to`, unseen: no record, no
        progress report, no work counted, no peak columns fed. 1 done, 0 more, -1 failed. */
    int replayKept(std::int64_t budget, float* const* to);
    /** A pass's binding: the chain, its input and settings, rendering with `with` into `to`. */
    PassBinding binding(const MasteringChainParams& with, float* const* to, PassReadings& readings,
                        SolveProgress& into);

    std::int64_t runnerWork_ = 0;
    /** The parameters the current pass renders with, and whether it recorded or replayed the
        cache (which then holds its front). */
    MasteringChainParams passParams_{};
    bool passCached_ = false;
    /** The kept pass's audio is not in the keep buffer: the cache holds its front, and a replay
        with `keptParams_` renders it again. The keep buffer's pages then stay untouched. */
    bool keptInCache_ = false;
    MasteringChainParams keptParams_{};
    /** The kept pass is to be replayed into the output before the verification. */
    bool restorePending_ = false;
    bool replayBound_ = false;
    PeakColumns* replayColumns_ = nullptr;
    PassReadings replayReadings_{};
    SolveProgress replayProgress_{};
    std::array<float*, 16> spareChannels_{};
    /** The winning pass's loudness meter remainders (frames of the open hop, hops of the open
        block), which the fresh meter must match. */
    std::int32_t winnerHopFill_ = 0;
    std::int32_t winnerHopsInBlock_ = 0;
    /** The confirmation's 16x reading of the render, beside the 4x one the passes read. */
    analysis::FinePeakMeter finePeak_;
    /** The last gain (dB) is taken off the render as it is measured again. */
    bool lastGainPending_ = false;
    double lastGainDb_ = 0;

    /** A channel's own peak meters and measured frames while the confirmation runs in units. */
    struct ChannelPeaks {
        analysis::TruePeakMeter truePeak;
        analysis::FinePeakMeter finePeak;
        std::int32_t position = 0;
    };
    /** Prepares a channel's meters for each channel (allocated once); false when it cannot,
        and the confirmation then measures on one thread. */
    bool prepareChannelPeaks();
    /** Measures up to `budget` more frames of channel c: 1 once it is measured, 0 while frames
        are left, -1 when a meter refused. */
    int measureChannel(std::int32_t c, std::int64_t budget);
    std::unique_ptr<ChannelPeaks[]> channelPeaks_;
    /** This confirmation measures in units, and their round is open. */
    bool verifyInUnits_ = false;
    bool verifyOpen_ = false;
};

} // namespace korvane::mastering
