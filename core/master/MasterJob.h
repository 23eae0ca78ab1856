#pragma once

#include "core/analysis/FinePeakMeter.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/analysis/TruePeakMeter.h"
#include "core/config/Engine.h"
#include "core/dsp/WaveColumnMeter.h"
#include "core/master/CostMath.h"
#include "core/master/CurveLanding.h"
#include "core/master/CurveProgress.h"
#include "core/master/LateCrest.h"
#include "core/master/MasterMetering.h"
#include "core/master/MasterPhase.h"
#include "core/master/MasterPlan.h"
#include "core/mastering/chain/ChainRender.h"
#include "core/mastering/clipper/ClipperLoudLevels.h"
#include "core/mastering/landing/LoudnessSolver.h"
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/resampler/Resampler.h"
#include "core/mastering/landing/SolvePass.h"
#include "core/mastering/chain/SourceFeed.h"
#include "core/mastering/chain/StepResult.h"
#include "core/planner/Rules.h"
#include "core/session/records/Command.h"
#include "core/session/records/master/LandingMeasure.h"
#include "core/session/records/master/LandingSummary.h"
#include "core/session/records/master/MasterReport.h"
#include "core/session/records/master/ProbeMemo.h"
#include "core/session/records/measurement/MeasurementResult.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/Project.h"
#include "core/units/StagedRing.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace korvane::session {
class Session;
}

namespace korvane::session::detail {

/** What a master job reads of the session's loaded source: its planar samples (channel c at
    c x frames), its shape and its measurement results (one per analyser slot). */
struct MasterSource {
    /** The source's channels, null past `channels`. */
    std::array<const float*, 2> samples{};
    std::uint32_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0;
    /** The session's results, `resultCount` of them; null when there are none. */
    const MeasurementResult* results = nullptr;
    std::size_t resultCount = 0;
    /** The session's count of master rows when the job starts. */
    std::uint64_t masterRows = 0;
};

/** What a saturation probe reads besides the source's samples, and so what its key hashes: the
    chain request, the chain's front at the probe's drive, the probe's own clipper, the needle
    rules, the render's and the audio's sizes. The records are the caller's. No field has a default:
    the job names every one where it fills them, and a field it leaves out fails the build there
    (`Rule4ProbeReads{}` holds zeros, null records and the clipper's defaults). */
struct Rule4ProbeReads {
    const command::MasterReady* ready;
    const mastering::MasteringChainParams* front;
    const CurveRules* rules;
    mastering::ClipperParams clipper;
    /** The probe's drive, dB. */
    double driveDb;
    bool glue;
    std::int32_t latency;
    std::int32_t internalBlock;
    bool saturationOff;
    std::int32_t factor;
    std::uint32_t channels;
    std::uint32_t sourceRate;
    std::uint64_t sourceFrames;
    std::uint32_t deliveryRate;
    std::uint64_t deliveryFrames;
    std::uint64_t framesPerColumn;
    std::uint64_t columnCapacity;
    double columnSeconds;
};

/** Visits the plain fields of Rule4ProbeReads `a` beside `b`'s (all but its three records, its
    clipper and its drive), as `m(a.field, b.field)`. */
template <class Reads, class Visit>
void rule4ReadFields(Reads& a, Reads& b, Visit& m)
{
    m(a.glue, b.glue);
    m(a.latency, b.latency);
    m(a.internalBlock, b.internalBlock);
    m(a.saturationOff, b.saturationOff);
    m(a.factor, b.factor);
    m(a.channels, b.channels);
    m(a.sourceRate, b.sourceRate);
    m(a.sourceFrames, b.sourceFrames);
    m(a.deliveryRate, b.deliveryRate);
    m(a.deliveryFrames, b.deliveryFrames);
    m(a.framesPerColumn, b.framesPerColumn);
    m(a.columnCapacity, b.columnCapacity);
    m(a.columnSeconds, b.columnSeconds);
}

/** How the loudness-range change of a master was settled. */
struct LraSettlement {
    /** A MeasurementReason code: 0 settled; else why not (7, no signal, for a source range of 0). */
    std::uint8_t status = 0;
    /** The source's loudness range, LU (0 when not found). */
    double sourceLu = 0;
};

/** The peaks-only delivery's render in windows of two work units on a staged ring
    (units::StagedRing), when the job runs in units: the front renders the chain into the
    delivery, the back rounds and meters the chunks of the measuring phase (MasterJob::kSlice
    frames, the last what is left) once the front has written them whole, in order. The delivery
    holds the whole render, so the front never waits for the back. */
struct DeliveryWindow {
    /** Chain frames a window pushes at most (a whole number of render chunks). */
    static constexpr std::int64_t kFrames = 65536;
    /** The units' stages. */
    enum Stage : std::size_t { front = 0, back = 1 };
    using Ring = units::StagedRing<2>;

    /** The chunks the front has written whole and those the back has metered. */
    Ring stages{{0, 1u << front}, Ring::kUnbounded};
    /** The render's pushed frames the open window ends at. */
    std::int64_t end = 0;
    bool open = false;
};

/** The master job. Planning turns one master command into a checked, priced `MasterPlan`
    before anything is allocated; `begin` allocates exactly what the plan priced, and `step`
    renders the master in bounded slices through its phases, without allocating, until it
    reports done or failed. The session owns the job, steps it, then reads `report`, the
    delivery buffer and the solver's `LoudnessSolution`. */
class MasterJob
{
public:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    /** Frames per slice of the measuring and copying phases. */
    static constexpr std::int64_t kSlice = 1024;
    /** Frames of a round of the delivery metering's parts when the landing runs in units (the
        round ends at the next block boundary). */
    static constexpr std::uint64_t kMeterRoundFrames = 262144;
    /** Rows of earlier landings the job keeps. */
    static constexpr std::size_t kPassTable = 32;

    /** The plan of `master` for `project` under the built-in rules. */
    static MasterPlan plan(const Session& session, const command::Master& master, const Project& project);
    /** The plan under `rules`. Reads only; allocates nothing, changes nothing, never traps: a
        refusal is the plan's `answer`. */
    static MasterPlan plan(const Session& session, const command::Master& master, const Project& project,
                           const Rules& rules);

    /** What a job reads of the session's source. */
    static MasterSource sourceOf(const Session& session);

    /** Prepares the job for `plan` of the session's source and enters its first phase. False
        (never throwing) when an allocation or a preparation fails; the job then still frees
        everything it took when destroyed. */
    bool begin(const Session& session, const MasterPlan& plan);
    /** `begin` over a source described directly. The source must outlive the job. */
    bool begin(const MasterSource& source, const MasterPlan& plan);

    /** The units of the job's open window: a landing pass's 4 (SolvePass::unitCount), a
        saturation probe's 5, the landing's confirmation one a channel
        (LoudnessSolver::verifyUnits), the peaks-only delivery's render 2, the delivery
        metering's MasterMetering::kParts, or 0 when none is open (then `step` goes on). */
    std::int32_t unitCount() const;
    /** Steps unit `unit` (0 the front, then the stages behind it) of the open window by at
        most `budget` frames: running, done, failed (also for no such unit), or waiting for the
        unit before it or, for a front, for the units behind it to take the work of a full
        ring. The units may run at once on as many threads, nothing else of the job
        meanwhile. */
    mastering::StepResult runUnit(std::int32_t unit, std::int64_t budget);

    /** Starts rendering the delivery with the delivery parameters: the chain takes them, the
        meters are cleared, and the phase becomes `resample` or `render`. */
    bool beginDeliveryRender();

    /** Spends at most `budget` units of the current phase. `done` in `measured` and `finished`,
        `failed` in `failed` (for any budget, 0 too); `failed` for a negative budget (nothing
        changes) or an unknown phase; `running` for 0 elsewhere. */
    mastering::StepResult step(std::int64_t budget);

    /** A 64-bit FNV-1a hash of a chain request: equal requests give equal fingerprints. */
    static std::uint64_t fingerprint(const command::MasterReady& ready);
    /** The key of a saturation probe that reads `reads`: equal reads give equal keys. */
    static ProbeKey rule4ProbeKey(const Rule4ProbeReads& reads);

    /** The chain parameters the delivered master was rendered with. */
    mastering::MasteringChainParams winningParams() const;
    /** When the plan asked for steering: writes the steered values the job keeps (clipper drive
        and mix, compressor mix, peak-clip cut, the needle clip's cut and reference) into `params`. */
    void steer(mastering::MasteringChainParams& params) const;

    /** The landing's limiter reduction (its P95 by the settings' budget kind) once the solver
        finished and confirmed it; NaN otherwise. */
    double landedDb() const;

    /** The landing's figures that the report's landing sentences read beside its summary. */
    LandingMeasure landingMeasure() const;

    /** Settles the master's loudness-range change against the source's "lraLu" reading, into
        the report's damage record. */
    LraSettlement settleLra();

    MasterPhase phase() const { return phase_; }
    /** Sets the phase byte as it is (the session's and tests' hook on a job it restores). */
    void setPhaseByte(std::uint8_t value) { phase_ = static_cast<MasterPhase>(value); }

    // What the session reads.

    MasterReport report{};
    /** The delivery: channels x deliveryFrames floats, channel c at c x deliveryFrames. Shared,
        so that the late crest reads the handed-over master itself rather than a copy of it. */
    std::shared_ptr<float[]> delivery;
    std::uint32_t channels = 0;
    std::int64_t deliveryFrames = 0;
    std::uint32_t deliveryRate = 0;
    std::uint32_t deliveryBits = 0;
    std::uint32_t sourceRate = 0;
    std::int64_t sourceFrames = 0;
    mastering::LoudnessSolver solver;
    /** Passes and work of the landings before the current one. */
    std::int32_t passesBefore = 0;
    std::uint64_t workBefore = 0;
    /** The rows of the landings before the current one, in order. */
    std::array<LandingPass, kPassTable> passTable{};
    std::uint32_t passTableRows = 0;
    /** The damage grading is wanted for this delivery (the session grades it). */
    bool damageWanted = false;

    // The plan's copies.

    MasterPlan planned{};
    bool peaksWithLimiter = false;
    bool handAmounts = false;
    LandingSettings floorSettings{};
    config::Rule4BarWeights barWeights{};
    mastering::MasteringChainParams mainParams{};
    mastering::MasteringChainParams workParams{};
    double targetLufs = kNaN;
    double ceilingDbTp = kNaN;
    double sourceLufs = kNaN;

    // Landing book-keeping.

    mastering::MasteringChainParams steerParams{};
    bool floorRan = false;
    double firstLandedLufs = kNaN;
    bool cleanPending = false;
    bool cleanRan = false;
    bool firstBelowFloor = false;
    std::optional<double> cleanFirstLufs;
    std::optional<double> cleanFirstLimiterDb;
    std::uint8_t cleanVerdict = 0;
    /** The target the current landing aims at. */
    double landingTargetLufs = kNaN;
    double peakClipP95Db = kNaN;
    /** The clipper's level statistics were captured for the cost phase. */
    bool saturationCaptured = false;
    /** The clipper's loud levels captured at settlement (the saturation reading's input). */
    mastering::ClipperLoudLevels clipperLevels{};

    // The peaks-only delivery.

    /** The parameters the delivery renders with; a retry lowers their gain (and ceiling). */
    mastering::MasteringChainParams deliveryParams{};
    double deliveryGainDb = kNaN;
    double limiterDb = kNaN;
    bool retried = false;
    bool toppedUp = false;
    double deliveryLufs = kNaN;
    /** The gain taken off the delivery as it is measured again, its 16x peak being over the
        ceiling that its 4x reading is within (dB, negative; 0 when none). */
    double lastGainDb = 0;
    /** The measuring phase applies `lastGainDb` to each slice before rounding it. */
    bool lastGainPending = false;

    // The audio side, all sized by begin.

    mastering::MasteringChain chain;
    mastering::ChainRender render;
    mastering::SolvePass pass;
    /** The saturation probes' ring, when the landing runs in units. */
    std::unique_ptr<Rule4ProbeRing> probeRing;
    /** Where the saturation probes' figures are shared with other masters of the source and
        order (none when null): a probe found there is not rendered. */
    std::shared_ptr<ProbeMemo> probeMemo;
    /** The peaks-only delivery's render window, used when the landing runs in units. */
    DeliveryWindow deliveryWindow;
    mastering::Resampler resampler;
    mastering::SourceFeed feed;
    analysis::TruePeakMeter truePeak;
    /** The delivery's 16x reading, beside the 4x one it is reported by. */
    analysis::FinePeakMeter finePeak;
    analysis::LoudnessMeter loudness;
    bool loudnessReady = false;
    dsp::WaveColumnMeter wave;
    bool waveEnabled = false;
    std::unique_ptr<float[]> inputBlock;
    std::unique_ptr<float[]> scratch;
    std::array<const float*, 16> sourceChannels{};
    std::array<float*, 16> deliveryChannels{};
    /** The render's input after a resampling run: the delivery buffer itself. */
    std::array<const float*, 16> renderInput{};
    /** Frames the measuring or copying phase has taken so far. */
    std::int64_t cursor = 0;

    // The master's own measurement and costs.

    /** The master row's storage, which the session provides before the measurement; a part left
        empty is skipped and the readings it feeds get their reasons. */
    MasterMeterRow row{};
    /** One slot per source short-term value each: the shape scan's sections, and the work span
        the shape and crest scans share. */
    std::span<MasterSection> sectionStore;
    std::span<double> costWork;
    /** The source's band crest and the master's on its grid, read when the report's crest is
        ready. */
    analysis::BandCrestResult sourceCrest{};
    MasterCrestBlocks crestBlocks{};
    MasterMetering metering;
    /** The frame where the open round of the metering's parts ends when the landing runs in
        units (its parts are the round's units), 0 when no round is open. */
    std::uint64_t meterRoundEnd = 0;
    CostRules costSettings{};
    /** The cost as it is graded; the report takes it when the loudness range settles. */
    MasterCost cost{};
    PumpScan pumpScan;
    ShapeScan shapeScan;
    CrestScan crestScan;
    /** The samples behind the cost's device readings. */
    struct CostCounts {
        std::uint64_t limiter = 0;
        std::uint64_t limiterShare = 0;
        std::uint64_t glue = 0;
        std::uint64_t saturation = 0;
    };
    CostCounts costCounts{};
    /** A curve landing (not its plain fallback) delivered the master through the glue: the
        glue's trace is graded for pumping as well, into `gluePumpingDb`. */
    bool curveGlueDelivered = false;
    std::optional<double> gluePumpingDb;
    std::uint64_t scanCursor = 0;
    std::uint64_t scanActive = 0;
    std::uint64_t scanCompared = 0;
    std::uint64_t bestSection = 0;
    std::int32_t crestBand = 0;
    bool shapeStarted = false;
    bool crestStarted = false;

    // The late crest.

    /** The master row's crest storage, which the session provides: 10 doubles a block for the
        master, 5 for the source's values beside them. */
    std::span<double> crestStore;
    std::span<double> crestSourceStore;
    /** The delivery the late crest measures, shared read-only with whoever holds the master. */
    std::shared_ptr<const float[]> keptDelivery;
    bool useKept = false;
    std::int64_t crestPushed = 0;
    std::int64_t crestLatency = 0;
    std::uint64_t crestCursor = 0;
    bool keepSourceValues = false;
    analysis::BandCrest bandCrest;
    /** The chain the late crest re-renders with at the source rate, when that differs from the
        delivery rate (prepared only then). */
    mastering::MasteringChain sourceChain;
    analysis::BandCrestResult sourceCrestView{};

    /** In `measured`, with a delivery at the source's rate and length and crest storage: keeps a
        share of the delivery for the late crest and frees the idle solver's spare buffer. False,
        with nothing kept, when the solver has no spare buffer that fits (the crest then
        re-renders, as it always has in that case). */
    bool keepDelivery();
    /** After the hand-over, before the late crest: frees what only the landing read (the
        pre-limiter cache, the candidate's records, the winner's traces, which the master's record
        holds by then, an unkept keep buffer, the curve landing's best-try copy and needle work),
        so that a job measuring its late crest holds only what that measurement reads. */
    void dropLanding();
    /** In `measured` (and with a kept copy when `onKeptCopy`): starts the late crest measurement
        on the kept copy or on a render of the source through the winning parameters. */
    bool beginLateCrest(bool onKeptCopy);

    // The curve landing.

    /** The curve landing of a curve-mode master; null for every other master. */
    std::unique_ptr<CurveLanding> curveLanding;
    /** How far a rule-4 master was pulled down to its loudness ceiling, dB. */
    double ceilingPullDownDb = 0;
    /** The bar memory the rule-4 bar keeps (the delivery bar goes on from it). */
    ExpectedBar barMemory{};
    /** A curve landing is running its needle scan, front pass or tries (not yet settled). */
    bool curveRunning() const;
    /** The progress bar of a curve landing (see `curveBar`), from the job's counters. */
    CurveBarValue curveProgress(double floor, double measureShare);

private:
    mastering::StepResult stepSolve(std::int64_t budget);
    bool beginCurve();
    mastering::StepResult stepCurveNeedles(std::int64_t budget);
    mastering::StepResult stepCurveFront(std::int64_t budget);
    /** After a try's (or the fallback's) landing: the try's results, then the next try, the
        best try's settlement or the fallback. */
    mastering::StepResult curveLanded(mastering::StepResult result);
    /** Starts the next try at lever `u`; false when it cannot start. */
    bool curveBegin(double u);
    /** The start of the first try. */
    mastering::StepResult curveFirstTry();
    void fillCurveTry(mastering::StepResult result);
    mastering::StepResult curveSettle();
    mastering::StepResult curveFallback();
    /** Writes the curve summary into the report. */
    void curveReport();
    /** Called after every measured pass of a try: keeps what the pass left in the chain, and
        steers a curve3 landing's needle clip. */
    static bool curveSteer(void* job, mastering::MasteringChainParams& params);

    // The rule-4 landing of a curve4 master.

    /** Sets the landing's rule-4 part up from the plan: its rules, gains and probe state. */
    bool rule4Setup(CurveLanding& landing);
    /** After the needle set-up: the rule-4 record cleared, the source resampled when the rates
        differ, then the saturation probes. */
    mastering::StepResult rule4Start();
    /** Phase 24: the saturation walk's probes, one render through the chain's front per drive,
        then the limiter landing. */
    mastering::StepResult stepRule4Saturation(std::int64_t budget);
    /** The next `frames` frames of the probe through the chain's front, each block to `hook`;
        with `early`, through the front's stages before the mid/side stage only, each block and
        its handoff to `early`. */
    bool rule4Render(std::int64_t frames, mastering::MasteringChain::FrontHook hook,
                     mastering::MasteringChain::EarlyHook early, void* user);
    /** Steps the front unit of a probe's open window; with `mayWait`, a ring too full for the
        step's blocks answers waiting for a while when units behind it are being stepped. */
    mastering::StepResult rule4Front(std::int64_t budget, bool mayWait);
    /** Arms one saturation probe at drive `passGainDb`. */
    bool rule4Pass(double passGainDb);
    /** The key of the probe that rule4Pass set up last. */
    ProbeKey rule4ProbeKey() const;
    /** A rule-4 try's parameters and settings: the drive the walk settled on, the landing's
        start at the probe's peak, the pump model and the walk hook. */
    void rule4Try(mastering::MasteringChainParams& params, LandingSettings& settings);
    /** After the landing: a master louder than the loudness ceiling is pulled down to it; false
        when that fails. */
    bool rule4Ceiling();
    /** The bar of a rule-4 landing from the job's counters `s`, on the job's bar memory. */
    double rule4Progress(MasterProgressState s, double floor);

    mastering::StepResult stepCopySource(std::int64_t budget);
    mastering::StepResult stepResample(std::int64_t budget);
    mastering::StepResult stepRender(std::int64_t budget);
    /** The render of a job in units: closes the open window (running here what its units
        left), then opens the next one or ends the render. */
    mastering::StepResult stepRenderWindow();
    mastering::StepResult deliveryFront(std::int64_t budget);
    mastering::StepResult deliveryBack(std::int64_t budget);
    /** The delivery's chunks of the measuring phase that the render has written whole. */
    std::int64_t deliveryChunks() const;
    /** Rounds the next `n` delivery frames from `cursor` to the delivery's word length and
        feeds them to the delivery's meters. */
    bool meterDelivery(std::int64_t n);
    mastering::StepResult stepMeasureDelivery(std::int64_t budget);
    mastering::StepResult stepDeliveryLoudness(std::int64_t budget);
    mastering::StepResult deliveryMeasured();
    /** Enters the master's measurement. */
    void beginMeasure();
    mastering::StepResult stepMeasure(std::int64_t budget);
    /** Steps part `unit` of the open metering round by at least a slice: 1 at the round's end. */
    mastering::StepResult runMeterUnit(std::int32_t unit, std::int64_t budget);
    mastering::StepResult stepCost();
    mastering::StepResult stepColumnRms(std::int64_t budget);
    mastering::StepResult stepPumpLimiter(std::int64_t budget);
    mastering::StepResult stepPumpGlue(std::int64_t budget);
    mastering::StepResult stepActiveShare(std::int64_t budget);
    mastering::StepResult stepShape(std::int64_t budget);
    mastering::StepResult stepSections(std::int64_t budget);
    mastering::StepResult stepCrestScan(std::int64_t budget);
    mastering::StepResult stepSettleLra();
    /** How the steered devices met their asked shares, from the cost's device readings. */
    MasterWaterfall steeringSummary(const MasterCost& cost) const;
    mastering::StepResult crestUnavailable(MeasurementReason reason);
    mastering::StepResult stepLateCrestPrepare();
    mastering::StepResult stepLateCrestFeed(std::int64_t budget);
    mastering::StepResult stepLateCrestFinish();
    mastering::StepResult stepCrestRecords();
    bool crestDelivered(std::int32_t n);
    bool crestRendered(std::int32_t n, std::int64_t total);
    /** The chain the late crest's re-render runs through. */
    mastering::MasteringChain& lateChain();
    /** The last of the source's named arrays called `name`; null without one. */
    const MeasurementArray* sourceArray(std::string_view name) const;
    mastering::StepResult fail();

    /** After the solver's final result: keep, re-land or settle. */
    mastering::StepResult landingFinished(mastering::StepResult result);
    mastering::StepResult settleLanding(mastering::StepResult result);
    bool beginLanding(const mastering::MasteringChainParams& params, const LandingSettings& settings);
    bool beginClean();
    bool beginFloor();
    /** Keeps the rows of the landing just finished in the pass table. */
    bool keepRows();
    void fillLandingReport();
    void sourceReading(const char* name, std::optional<double>& value) const;

    MasterSource source_{};
    /** The delivery render's probe: nothing is captured. */
    mastering::ChainProbe probe_{};
    MasterPhase phase_ = MasterPhase::failed;
};

/** True when every real-valued chain parameter is finite and every enumerated one inside its
    range. */
bool paramsFinite(const mastering::MasteringChainParams& params);

/** A landing stopped under its floor: floor - tolerance > landed (all finite; strict). */
bool belowFloor(double floorLufs, double toleranceLu, double landedLufs);

/** The P95 of the start peak clipper's cut depths (128 bins of 0.1 dB): (i + 1) x 0.1 dB at the
    first bin where the running count reaches ceil(0.95 x total); 12.8 dB when none does, 0 for
    an empty histogram. */
double peakClipP95Of(const std::uint64_t* bins, std::size_t count);

/** The `q` quantile of a histogram by the landing's rule (`mastering::histogramQuantile`): the
    smallest or largest value seen when the target count falls on them, else the middle of the bin
    where the running count reaches it, kept within the values seen. False for q outside 0..1, an
    empty histogram, or a quantile beyond its range. */
bool histogramQuantile(const mastering::Histogram& h, double q, double& out);

/** The plan asked the machine to share the reduction out between the devices. */
bool steeringAsked(const LandingSettings& landing);

} // namespace korvane::session::detail
