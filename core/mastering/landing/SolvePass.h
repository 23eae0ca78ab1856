#pragma once

#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/mastering/chain/ChainProbe.h"
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/chain/Histogram.h"
#include "core/mastering/landing/LoudnessSolution.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/MasteringChainParams.h"
#include "core/mastering/landing/PassAccumulation.h"
#include "core/mastering/landing/PassReadings.h"
#include "core/mastering/landing/PassStatistics.h"
#include "core/mastering/landing/SolveProgress.h"
#include "core/mastering/chain/SourceFeed.h"
#include "core/mastering/chain/StepResult.h"
#include "core/units/StagedRing.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace korvane::mastering {

/** What a pass takes from the landing settings. */
struct PassSettings {
    /** Reductions above this (dB) count as the statistics' share above the threshold. */
    double statisticsThreshold = 0.1;
    /** Limiter windows count as active when the limiter's input rose above this level (dB). */
    double activityDb = -60;
    /** Quantile level of the chain-rate (compressor) summary. */
    double baseQuantile = 0.95;
    /** Quantile level of the oversampled (limiter) summaries. */
    double oversampledQuantile = 0.95;
    std::uint32_t traceBuckets = 1000;
    /** The output is rounded to 16, 20 or 24 bits before it is metered; other values leave it. */
    std::uint32_t deliveryBits = 0;
    /** The peak-clip cut counts with the limiter's reduction in the active statistic. */
    bool cutWithLimiter = false;
};

/** What one pass is bound to; every pointer is the caller's and must outlive the pass. */
struct PassBinding {
    MasteringChain* chain = nullptr;
    ChainRender* render = nullptr;
    /** The parameters the pass renders with (set on the chain when the render begins). */
    const MasteringChainParams* params = nullptr;
    /** The input, ignored while a source feed or a replay supplies it. */
    const float* const* input = nullptr;
    float* const* output = nullptr;
    std::int32_t channels = 0;
    std::int32_t frames = 0;
    PassSettings settings{};
    PassReadings* readings = nullptr;
    LoudnessSolution* candidate = nullptr;
    SolveProgress* progress = nullptr;
    /** Every state change and trace step ticks the progress. */
    bool progressPerState = true;
    /** Fill the pre-limiter cache during this pass (one pointer per channel). */
    float* const* cacheWrite = nullptr;
    /** Replay the pre-limiter cache instead of running the stages before the limiter. */
    const float* const* cacheReplay = nullptr;
    std::int64_t cacheCapacity = 0;
};

/** A render window of a pass run as four work units on a staged ring (units::StagedRing): the
    front takes chunks up to the limiter's input (a replay's front also brings them up to the
    limiter's oversampled rate), the limiter unit runs them through the limiter half of the chain
    short of the limiter's down-sampling, the down-sampling unit brings them down into the chunk's
    answer, and the back folds them into the statistics and meters, each in order. Each slot holds
    one chunk's blocks at the limiter's input, the same short of the down-sampling, its answer and
    its own probe arrays. A front without room leaves the work to the units behind it that are
    being stepped, for a while, and does the rest itself. */
struct PassWindow {
    /** Chunks a window renders at most, and the chunks the ring holds. */
    static constexpr std::int32_t kChunks = 64;
    static constexpr std::int32_t kSlots = 16;
    /** The units' stages, each taking from the one before it. */
    enum Stage : std::size_t { front = 0, limiter = 1, lower = 2, back = 3 };
    using Ring = units::StagedRing<4>;

    struct Slot {
        ChainProbe probe{};
        /** The render's probe count before the chunk. */
        std::int64_t probeCount = 0;
        /** Output frames written once the chunk is in. */
        std::int64_t written = 0;
        /** The chunk's whole answer before the dither, per channel; its first frame's place in
            the chain's output, its frames, and whether the chain's dither was on. */
        std::array<float*, 16> chunk{};
        std::int64_t pushedBefore = 0;
        std::int64_t frames = 0;
        bool dither = false;
        /** The chunk's internal blocks at the limiter's input, with their handoffs. */
        LimiterBlocks blocks{};
        /** The same blocks short of the limiter's down-sampling. */
        LimiterDownBlocks down{};
    };
    std::array<Slot, kSlots> slots{};
    /** Every slot's probe arrays, blocks and chunk. */
    std::vector<float> storage;
    /** Every slot's block handoffs. */
    std::vector<LimiterHandoff> handoffs;
    std::vector<LimiterDownHandoff> downHandoffs;

    /** The chunks each stage has passed on, its token, state and steps. */
    Ring ring{{0, 1u << front, 1u << limiter, 1u << lower}, kSlots};
    /** The front's calls in a row that found no room and left the work to the units. */
    Ring::Patience patience{};
    /** A replay's front, which has little work of its own, brings each chunk up to the
        limiter's oversampled rate itself (`MasteringChain::processLimiterUpsample`), and the
        limiter's work is then the rest of the way to the down-sampling
        (`MasteringChain::processLimiterGain`). */
    bool upsamplingInFront = false;

    bool open = false;
    /** The meters were prepared for this pass. */
    bool metersReady = false;
    /** The front's own: chunks rendered, work spent, the render ended. */
    std::int32_t chunks = 0;
    std::int64_t frontWork = 0;
    bool rendered = false;
    /** The back's work's own (under its token): frames metered in this window. */
    std::int64_t metered = 0;
};

/** One landing pass, in budgeted steps: the whole input through the chain (from the source
    feed, or replayed from the pre-limiter cache), every processed slice folded into the pass
    statistics, the output rounded to the delivery word length and metered. Leaves the pass's
    readings and its statistics in the bound `PassReadings` and candidate `LoudnessSolution`.

    `prepare` and `reserve` allocate; so do the first steps of a pass (set-up, trace growth,
    meter preparation) for a shape that was not reserved. Rendering and metering never do. */
class SolvePass {
public:
    /** The states of a pass, in order. */
    enum State : std::int32_t {
        setUp = 0,
        growTraces = 1,
        render = 2,
        prepareMeters = 3,
        meter = 4,
        flushPeak = 5,
        laneRecords = 6,
        fixedTraces = 7,
        integrate = 8,
        range = 9,
        readingsState = 10,
        finished = 11,
        failed = 12,
    };

    /** Sizes the probe buffers for the chain (prepared) and the three statistics' histograms
        (0..400 dB in `histogramStep`). False, never throwing, when the room cannot be had. */
    bool prepare(const MasteringChain& chain, double histogramStep = 0.01);

    /** Sizes, before a landing's first pass, everything its passes grow into, so that no pass
        allocates: the meters at the passes' shape (`channels` x `frames` at the chain rate), the
        per-pair containers for the lanes `params` measures, and in each of `solutions` (emptied
        as a default one, its room kept) the four fixed traces, the lane records with their
        traces and the three histogram copies. False, never throwing, when the room cannot be
        had. Needs `prepare`. */
    bool reserve(const MasteringChainParams& params, std::int32_t channels, std::int32_t frames,
                 std::uint32_t traceBuckets, std::span<LoudnessSolution* const> solutions);

    /** The dynamic-EQ lanes a pass with `params` measures: those switched on in bands whose
        dynamics are on with a non-zero range. */
    static std::size_t pairCount(const MasteringChainParams& params);

    /** Binds the next pass and returns it to its first state. The first bind of an object
        that was not reserved clears its meters. */
    bool bind(const PassBinding& binding);

    /** Spends at most `budget` work units: running while work remains, done once the
        readings are written, failed for a failed pass, an unbound object or a negative budget
        (which change nothing). */
    StepResult run(std::int64_t budget);

    /** The render runs in windows of work units (set before `prepare`): the front (the source
        feed and the chain up to the limiter's input), a chunk behind it the limiter (the
        chain's limiter half short of the limiter's down-sampling), a chunk behind that the
        down-sampling (the rest of the limiter half), and a chunk behind that the back (the
        dither, the pass statistics and the metering of the output), so that the owner may step
        them at once on four threads. In a pass that replays the pre-limiter cache the front
        replays the cache and runs the limiter half up to the limiter's up-sampling, and the
        limiter unit the limiter's gain computation. Each sample meets the same operations in
        the same order as in a pass run on one thread. */
    bool units = false;

    /** The units of the open render window: 4, or 0 when none is open. A
        window opens when a `run` reaches the render (that call then ends); the next `run`
        closes it, first stepping on this thread whatever of its units is left. */
    std::int32_t unitCount() const;

    /** Steps unit `unit` (0 the front, 1 the limiter, 2 the down-sampling, 3 the back) of the
        open window by at most `budget` frames: running, done, failed
        (also for no such unit or window), or waiting while the unit has nothing of the one
        before it to take, or, for the front, while the ring is full and the units behind it
        that have been stepped have not yet taken their work (after a while the front takes it
        itself). The units may run at once on as many threads, calling nothing else of the pass
        meanwhile. */
    StepResult runUnit(std::int32_t unit, std::int64_t budget);

    /** The master job's source feed, or null for plain input. */
    SourceFeed* feed = nullptr;
    /** A finite entry replaces the loudness meter's weight of that channel. */
    std::array<double, 16> weights = filledWeights();

    double rate = 0;
    std::int32_t frameCapacity = 0;
    std::int32_t oversampledCapacity = 0;
    std::int32_t blockCapacity = 0;
    std::vector<float> compressorBuffer;
    std::vector<float> clipperBuffer;
    std::vector<float> laneBuffer;
    std::vector<float> limiterBuffer;
    std::vector<float> limiterInputBuffer;
    std::vector<float> cutBuffer;
    bool ready = false;

    std::int32_t state = failed;
    /** The source feed's FeedStatus, as its last step answered. */
    std::int32_t feedStatus = code(FeedStatus::more);
    bool feedInUse = false;
    bool bound = false;
    PassBinding binding{};

    std::int64_t meteringPosition = 0;
    std::uint32_t pairCursor = 0;
    std::uint32_t fixedCursor = 0;
    std::uint32_t preparationCursor = 0;
    /** Work units spent by this pass. */
    std::int64_t work = 0;
    /** Output samples that were not finite when metered. */
    std::uint64_t outputNonFinite = 0;
    /** Source samples the feed replaced by 0, latched once the feed has read the whole source. */
    std::uint64_t feedNonFinite = 0;
    bool feedLatched = false;

    /** The shape of the last meter preparation: frames, channels, rate. */
    std::int64_t meteredFrames = -1;
    std::int32_t meteredChannels = 0;
    double meteredRate = 0;

    std::array<float*, 16> outputCopy{};
    std::array<float*, 16> cacheCopy{};

    /** The measured dynamic-EQ lanes: band in the low half, lane in the high half. */
    std::vector<std::uint64_t> pairs;
    /** Two histograms per pair: its windows, then its gated windows. */
    std::vector<Histogram> pairHistograms;
    std::vector<LaneStatistics> laneStatistics;
    std::vector<TraceFill> pairFills;

    Histogram compressorHistogram;
    Histogram limiterHistogram;
    Histogram gatedHistogram;
    PassStatistics statistics{};
    /** Compressor reduction, limiter reduction, peak-clip cut, clipper reduction. */
    std::array<TraceFill, 4> fills{};
    ChainProbe probe{};
    ChainDelays delays{};

    analysis::LoudnessMeter loudness;
    analysis::TruePeakMeter truePeak;

private:
    static std::array<double, 16> filledWeights()
    {
        std::array<double, 16> w;
        w.fill(std::numeric_limits<double>::quiet_NaN());
        return w;
    }

    bool setUpPass();
    bool beginRender();
    bool prepareMetering();
    bool meterChunk(std::int64_t chunk);
    bool stepWindow();
    bool openWindow();
    StepResult runFront(std::int64_t budget);
    /** Stage `stage`'s work (the limiter's, the down-sampling's or the back's) on chunk `chunk`,
        taking its frames off `budget`; false when it fails. */
    bool chunkWork(std::size_t stage, std::int64_t chunk, std::int64_t& budget);
    StepResult runBehind(std::size_t stage, std::int64_t budget);
    bool ditherChunk(const PassWindow::Slot& slot);
    void writeReadings();
    bool fail();
    /** One step of the pass's current state; false when the state ends the call. */
    bool step();
    /** Moves to state `next`, spending a unit and ticking the progress per state. */
    bool changeState(std::int32_t next);
    /** The states' steps, each while the budget lasts. */
    bool stepGrowTraces();
    bool stepRender();
    bool stepMeter();
    bool stepLaneRecords();
    bool stepFixedTraces();
    bool stepIntegrate();
    bool stepRange();
    void spend(std::int64_t units);

    std::int64_t remaining_ = 0;
    bool everBound_ = false;
    std::unique_ptr<PassWindow> window_;
};

/** Rounds every finite sample of x[0..n) in place to the word length `bits` (S = 2^(bits - 1)):
    q = floor(x S + 0.5) held within -S..S-1, then q / S. Answers how many samples were not
    finite (they are left as they are). */
std::uint64_t roundToWord(float* x, std::int64_t n, std::uint32_t bits);

} // namespace korvane::mastering
