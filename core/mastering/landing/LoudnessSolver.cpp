/*
 * Runs one landing as a state machine that the caller advances in small budgets. `begin` checks
 * the arguments, makes the room and resets the shared state; each `step` then works in the current
 * state: the input scan, the source gate when it is usable, and then, pass by pass, the start, the
 * render, the gated loudness and the decision. The gate counters serve the source first and each
 * pass later, so they are cleared in between. The step functions here report failure through
 * `end`, which undoes a half-run replay before it records the code.
 */
#include "core/mastering/landing/LoudnessSolver.h"

#include "core/mastering/landing/LandingChecks.h"
#include "core/mastering/landing/LandingStorage.h"
#include "core/mastering/landing/SolverStorage.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

namespace korvane::mastering {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
/** log2 10 split in two parts, so that x log2 10 keeps its accuracy. */
constexpr double kLog2TenHigh = 3.321928083896637;
constexpr double kLog2TenLow = 1.0990725384979695e-8;

// NaN and infinities are refused. The upper bound keeps the integer products of `setUpSourceGate`
// far inside 64 bits: at most 10 x 100000 x 10^7 = 10^13 for the numerator and 10^8 x 10^7 = 10^15
// for the denominator.
bool isWholeRate(double r) { return std::isfinite(r) && r >= 1 && r <= 10000000 && std::floor(r) == r; }

} // namespace

// Computes the power of ten as 2^(e x log2 10). For -10.691 LUFS, e is -1 and the power 0.1; for
// -0.691 LUFS, e is 0 and the power 1.
double lufsToPower(double lufs)
{
    if (std::isnan(lufs))
        return kNaN;
    const double e = (lufs + 0.691) / 10;
    // The infinities end in these two tests: +infinity LUFS gives infinite power and -infinity
    // gives 0, so `exp2` gets a finite exponent.
    if (e >= 308.26)
        return kInf;
    if (e <= -324)
        return 0;
    return math::exp2(e * kLog2TenHigh + e * kLog2TenLow);
}

bool LoudnessSolver::checkSetup(const SolvePass* runner, const MasteringChain& chain, const ChainRender& render,
                                const MasteringChainParams& params, const float* const* input,
                                std::int64_t inputFrames, double inputRate, const SolveSetup& setup,
                                std::int32_t& status, std::int32_t passLimit)
{
    // Set first, so that each plain `return false` below reports a bad setup; a null or unready
    // runner alone overwrites it. On success the status is `converged`, which says that nothing
    // was refused, not that a landing was made.
    status = static_cast<std::int32_t>(SolveStatus::badSetup);
    if (runner == nullptr || !runner->ready) {
        status = static_cast<std::int32_t>(SolveStatus::runnerNotReady);
        return false;
    }
    const session::detail::LandingSettings& s = setup.settings;
    const std::int32_t channels = setup.channels;
    // The rate test is written as a negated `<=`, so a NaN rate on either side is refused as well.
    if (!chain.prepared || chain.channels != channels || channels < 1 || channels > 16
        || !(std::fabs(chain.rate - runner->rate) <= 1e-9) || render.channelCapacity < static_cast<std::uint32_t>(channels))
        return false;
    if (!session::detail::landingSettingsFit(s, params.inputGainDb, static_cast<std::uint32_t>(passLimit)))
        return false;
    if (!std::isfinite(s.targetLufs) || !std::isfinite(s.ceilingDbTp) || !std::isfinite(s.toleranceLu)
        || s.toleranceLu < 0)
        return false;
    if (inputFrames <= 0 || !(inputRate > 0) || !std::isfinite(inputRate) || setup.outputFrames <= 0)
        return false;
    if (input == nullptr || setup.output == nullptr)
        return false;
    for (std::int32_t c = 0; c < channels; ++c)
        if (input[c] == nullptr || setup.output[c] == nullptr)
            return false;
    // Later passes read the input again after earlier ones have written the output. If the two
    // shared memory, a pass would render already rendered audio.
    if (!session::detail::buffersDisjoint(input, setup.output, channels, inputFrames, setup.outputFrames))
        return false;
    if (s.sourceGate && (s.sourceGateValues == nullptr || s.sourceGateCount == 0 || s.sourceGateStep == 0))
        return false;
    // Asked for its `valid` answer alone; nothing is allocated here. 120 lanes is 24 bands x 5
    // lanes, the size of `laneStatus`.
    const auto storage = session::detail::landingStorage(inputFrames, channels, setup.outputFrames, s.traceBuckets,
                                                         120, chain.rate, 0.01);
    if (!storage.valid)
        return false;
    // Without a converter, input and output run frame for frame, so both lengths and both rates
    // must be exactly equal.
    if (setup.converter == nullptr) {
        if (inputFrames != setup.outputFrames || inputRate != chain.rate)
            return false;
    } else {
        const Resampler* r = setup.converter->resampler;
        // At least one stage is required because the route's ends are read next, by index 0 and
        // `stageCount - 1`.
        if (r == nullptr || !r->prepared || !r->route.valid || r->route.stageCount < 1)
            return false;
        const ResampleStage& first = r->route.stages[0];
        const ResampleStage& last = r->route.stages[r->route.stageCount - 1];
        // The route must start at the input rate and end at the chain rate, and the resampler's
        // own count of output frames must be the length the caller gave. A route of one stage is
        // its own first and last.
        if (static_cast<double>(first.inputRate) != inputRate || static_cast<double>(last.outputRate) != chain.rate
            || r->runOutputFrames(inputFrames) != setup.outputFrames)
            return false;
    }
    status = static_cast<std::int32_t>(SolveStatus::converged);
    return true;
}

bool LoudnessSolver::begin(MasteringChain& landingChain, ChainRender& landingRender,
                           const MasteringChainParams& landingParams, const float* const* landingInput,
                           std::int64_t landingInputFrames, double landingInputRate, SolveSetup setup)
{
    // A running landing is refused before any member is touched, so it can go on undisturbed.
    if (state != idle && state != done && state != stopped)
        return false;
    std::int32_t status = 0;
    const std::int32_t limit = decideHook != nullptr ? kWalkPassLimit : kPassLimit;
    // The check runs before `reserve`, which is skipped when the check refuses. `reserve` is told
    // to leave the cache out, since `setUpCache` makes that room itself once the budget allows it.
    const bool fits = checkSetup(runner, landingChain, landingRender, landingParams, landingInput,
                                 landingInputFrames, landingInputRate, setup, status, limit);
    // Every pass of the landing refills the candidate and the chosen solution in the room
    // sized here, so that no pass allocates.
    if (!fits
        || !reserve(landingParams, setup.channels, setup.outputFrames, setup.settings.traceBuckets, setup.converter, false)) {
        report = LoudnessSolution{};
        solution = LoudnessSolution{};
        // When the arguments fit but the room could not be had, the status is `runnerNotReady`;
        // otherwise it is the one `checkSetup` chose.
        solution.status = fits ? static_cast<std::int32_t>(SolveStatus::runnerNotReady) : status;
        state = stopped;
        // The new converter is not stored yet, so this takes an earlier landing's converter off
        // the runner if it is still there.
        detachConverter();
        return false;
    }

    if (!finePeak_.prepare(setup.channels)) {
        report = LoudnessSolution{};
        solution = LoudnessSolution{};
        solution.status = static_cast<std::int32_t>(SolveStatus::badSetup);
        state = stopped;
        detachConverter();
        return false;
    }
    lastGainPending_ = false;
    lastGainDb_ = 0;

    // Widened before multiplying: 16 channels x 200000000 frames is 3.2 x 10^9 samples, more than
    // a 32-bit integer holds.
    const std::size_t samples =
        static_cast<std::size_t>(setup.channels) * static_cast<std::size_t>(setup.outputFrames);
    // The buffer only grows. The old one is freed before the new one is asked for, so the two
    // never take memory together, and `spareSize` is 0 after a failed allocation.
    if (spareSize < samples) {
        spare.reset();
        spareSize = 0;
        spare.reset(new (std::nothrow) float[samples]);
        if (spare)
            spareSize = samples;
    }

    chain = &landingChain;
    render = &landingRender;
    input = landingInput;
    output = setup.output;
    channels = setup.channels;
    outputFrames = setup.outputFrames;
    inputFrames = landingInputFrames;
    inputRate = landingInputRate;
    converter = setup.converter;

    // The reference gain goes into a copy; the caller's parameters stay as they are.
    MasteringChainParams adjusted = landingParams;
    adjusted.inputGainDb += setup.settings.referenceGainDb;
    // Must come before `setUpCache` and `setUpSourceGate`: both read `settings` and `params`,
    // which `begin` hands over through this call.
    beginDecision(setup.settings, adjusted);

    setUpCache();

    progress = SolveProgress{};
    progress.hook = setup.progressHook;
    progress.user = setup.progressUser;
    progress.phase.kind = 2;
    progress.phase.pass = 0;
    progress.step = 1;
    winner = 0;
    scanPosition = 0;
    verifyPosition = 0;
    runnerWork_ = 0;

    setUpSourceGate();
    relativeGate = 0;
    gateSum = 0;
    gateIndex = 0;
    gateCount = 0;
    passGateLufs = kNaN;

    for (auto& states : scanStates)
        states.fill(0);
    energy = lowEnergy = presenceEnergy = peak = 0;
    // The constants are 2 pi times 100, 2000 and 8000 Hz. The loop below turns each ratio w into w
    // / (1 + w), which stays below 1 at any rate, so the filters cannot run away. At 48000 Hz the
    // 100 Hz ratio 0.01309 becomes 0.01292 and the 8000 Hz ratio 1.0472 becomes 0.5115.
    scanAlpha[0] = 628.3185307179587 / inputRate;
    scanAlpha[1] = 12566.370614359172 / inputRate;
    scanAlpha[2] = 50265.48245743669 / inputRate;
    for (double& a : scanAlpha)
        a = a / (1 + a);

    if (converter != nullptr) {
        converter->source = input;
        converter->sourceFrames = inputFrames;
        runner->feed = converter;
    }
    state = scanInput;
    return true;
}

// Turns the cache on when its size is in range, fits the budget and can be allocated. Each early
// return leaves it off, and the landing then renders its passes in full.
void LoudnessSolver::setUpCache()
{
    // Cleared ahead of the early returns, so that nothing recorded or kept by an earlier landing
    // can be replayed in this one.
    passCached_ = keptInCache_ = restorePending_ = replayBound_ = false;
    cache.valid = false;
    cacheOn = cacheHit = cacheRecord = false;
    cacheReplays = cacheRecords = 0;
    const MasteringChain& c = *chain;
    std::int64_t cacheFrames = 0;
    // Rounded down to whole internal blocks: 100000 output frames with a latency of 500 and blocks
    // of 64 give 100500 / 64 = 1570 blocks, 100480 frames.
    if (c.prepared && c.internalBlock > 0)
        cacheFrames = (std::int64_t{outputFrames} + c.latency) / c.internalBlock * c.internalBlock;
    const std::int32_t lanes = session::detail::dynamicBandCount(params);
    const double window = traceWindowSeconds;
    if (channels < 1 || channels > 16 || cacheFrames <= 0 || outputFrames <= 0 || lanes > 120
        || !(window > 0) || !std::isfinite(window))
        return;
    const double n = std::floor(400 / window) + 1;
    if (!(n >= 1 && n <= 4000000))
        return;
    // (a + 256) x lanes + 2a + 8n + 4 x channels x frames, in doubles (exact below 2^53).
    const double a = settings.traceBuckets > 0
                         ? 40.0 * static_cast<double>(std::min<std::int64_t>(outputFrames, settings.traceBuckets))
                         : 0.0;
    // The estimate in bytes, held against `cacheBudget`. For 2 channels of 100480 frames, 2 lanes,
    // no trace buckets and a 0.01 s window, n is 40001 and the need is 512 + 320008 + 803840 =
    // 1124360. A budget of 0 refuses any need.
    const double need = (a + 256) * lanes + 2 * a + 8 * n + 4.0 * channels * static_cast<double>(cacheFrames);
    if (!(need > 0) || need > 9007199254740991.0 || need > static_cast<double>(cacheBudget))
        return;
    cacheOn = cache.prepare(channels, cacheFrames)
              && cache.reserve(SolvePass::pairCount(params),
                               TraceFill::bucketsFor(settings.traceBuckets, static_cast<std::uint64_t>(outputFrames)),
                               runner->compressorHistogram.counts.size());
}

bool LoudnessSolver::reserve(const MasteringChainParams& params, std::int32_t channels, std::int32_t frames,
                             std::uint32_t traceBuckets, SourceFeed* converter, bool withCache, LoudnessSolution* kept)
{
    if (runner == nullptr || frames < 0)
        return false;
    // The confirmation's fine meter is designed here, with the rest of a landing's room.
    if (channels >= 1 && channels <= 16 && !finePeak_.prepare(channels))
        return false;
    // The third entry may be null, so the span handed to the runner covers it only when `kept` was
    // given.
    LoudnessSolution* rooms[] = {&report, &solution, kept};
    if (!runner->reserve(params, channels, frames, traceBuckets, std::span(rooms, kept != nullptr ? 3 : 2)))
        return false;
    // Makes room for the cache's records only; the planes for its audio come from `cache.prepare`
    // in `setUpCache`.
    if (withCache
        && !cache.reserve(SolvePass::pairCount(params), TraceFill::bucketsFor(traceBuckets, static_cast<std::uint64_t>(frames)),
                          runner->compressorHistogram.counts.size()))
        return false;
    return converter == nullptr || converter->reserve();
}

// Prepares the exact fraction that maps a loudness block of the render to an entry of the source's
// gate. When the settings, rates or step do not allow it, `gateUsable` stays false, and the
// landing skips both gate states.
void LoudnessSolver::setUpSourceGate()
{
    gateUsable = false;
    gateRatioNum = 0;
    gateRatioDen = 1;
    const double t = chain->prepared ? chain->rate : 0;
    const std::uint64_t s = settings.sourceGateStep;
    if (!settings.sourceGate || settings.sourceGateValues == nullptr || settings.sourceGateCount == 0
        || !isWholeRate(t) || !isWholeRate(inputRate) || s < 1 || s > 100000000)
        return;
    // Chain frames in 10 ms, at least 1. A rate below 50 Hz would round to 0, and each block would
    // then map to the same entry.
    const auto h = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(0.01 * t)), 1);
    // A block advances 10 x h chain frames; scaled by input rate over chain rate and divided by
    // the step, that is its advance in entries. With both rates 48000 and a step of 1024, h is 480
    // and the ratio 4800 / 1024, reduced to 75 / 16.
    std::uint64_t num = 10 * h * static_cast<std::uint64_t>(inputRate);
    std::uint64_t den = s * static_cast<std::uint64_t>(t);
    const std::uint64_t g = std::gcd(num, den);
    gateRatioNum = num / g;
    gateRatioDen = den / g;
    gateUsable = true;
}

void LoudnessSolver::detachConverter()
{
    // Only this landing's own feed is taken off; a feed that someone else has set on the runner
    // stays.
    if (runner != nullptr && converter != nullptr && runner->feed == converter)
        runner->feed = nullptr;
}

StepResult LoudnessSolver::end(std::int32_t code)
{
    // A replay cut short has left the chain without its peak columns. They are put back here, or
    // the chain would stay without them after the landing.
    if (replayBound_) {
        chain->peakColumns = replayColumns_;
        replayBound_ = false;
    }
    restorePending_ = false;
    failWith(code);
    return StepResult::failed;
}

StepResult LoudnessSolver::afterDecision(int answer)
{
    // Any answer but `solveEnded` keeps the caller stepping; the next `step` goes by the state.
    // Success is therefore never reported from here.
    return answer == solveEnded ? StepResult::failed : StepResult::running;
}

StepResult LoudnessSolver::step(std::int64_t budget)
{
    // Tested before the budget, so a finished landing answers `done` even to a zero or negative
    // one.
    if (state == done)
        return StepResult::done;
    if (state == stopped || state == idle || budget < 0)
        return StepResult::failed;
    if (budget == 0)
        return StepResult::running;
    switch (state) {
    case scanInput: return stepScan(budget);
    case sourceGate: return stepSourceGate(budget);
    case startPass: return stepStartPass(budget);
    case runPass: return stepRunPass(budget);
    case gatePass: return stepGatePass(budget);
    default: return stepVerify(budget);
    }
}

// Spends the budget in frames, each covering all channels. The filter states live in `scanStates`,
// so a scan split over many calls goes on where it stopped.
StepResult LoudnessSolver::stepScan(std::int64_t budget)
{
    const std::int64_t n = std::min(budget, inputFrames - scanPosition);
    for (std::int32_t c = 0; c < channels; ++c) {
        const float* x = input[c] + scanPosition;
        double& low = scanStates[0][static_cast<std::size_t>(c)];
        double& mid = scanStates[1][static_cast<std::size_t>(c)];
        double& high = scanStates[2][static_cast<std::size_t>(c)];
        for (std::int64_t i = 0; i < n; ++i) {
            double v = static_cast<double>(x[i]);
            // One NaN or infinity would stay in the filter states and the sums for the rest of the
            // scan, so it is read as silence; the clamp bounds the squares likewise.
            if (!std::isfinite(v))
                v = 0;
            v = std::clamp(v, -1000000.0, 1000000.0);
            peak = std::max(peak, std::fabs(v));
            low += scanAlpha[0] * (v - low);
            mid += scanAlpha[1] * (v - mid);
            high += scanAlpha[2] * (v - high);
            energy += v * v;
            lowEnergy += low * low;
            // The 8000 Hz low-pass less the 2000 Hz one leaves roughly the band between them,
            // taken as presence.
            presenceEnergy += (high - mid) * (high - mid);
        }
    }
    scanPosition += n;
    work += n;
    if (scanPosition >= inputFrames)
        state = gateUsable ? sourceGate : startPass;
    return StepResult::running;
}

// First half of a two-step gate: averages the power of the entries above the absolute gate, then
// sets the relative gate from that mean.
StepResult LoudnessSolver::stepSourceGate(std::int64_t budget)
{
    // The power of -70 LUFS: (-70 + 0.691) / 10 = -6.9309.
    const double absolute = math::exp2(-6.9309 * kLog2TenHigh + -6.9309 * kLog2TenLow);
    const auto count = static_cast<std::int64_t>(settings.sourceGateCount);
    const std::int64_t n = std::min(budget, count - gateIndex);
    for (std::int64_t k = 0; k < n; ++k, ++gateIndex) {
        if (gateIndex < 3)
            continue; // the first entries cover less than a whole 400 ms window
        const double level = settings.sourceGateValues[gateIndex];
        if (!std::isfinite(level))
            continue;
        const double p = lufsToPower(level);
        if (p > absolute) {
            gateSum += p;
            ++gateCount;
        }
    }
    work += n;
    if (!progress.tick())
        return end(static_cast<std::int32_t>(SolveStatus::cancelled));
    if (gateIndex >= count) {
        // With no entry above the absolute gate there is nothing to gate by, so the passes skip
        // `gatePass` and their gated loudness stays NaN.
        gateUsable = gateCount > 0;
        // A tenth of the mean power is 10 dB under it: a mean of 0.01 (-20.691 LUFS) puts the gate
        // at 0.001 (-30.691 LUFS).
        relativeGate = gateCount > 0 ? 0.1 * gateSum / static_cast<double>(gateCount) : 0.0;
        state = startPass;
    }
    return StepResult::running;
}

StepResult LoudnessSolver::stepStartPass(std::int64_t budget)
{
    // The decision's gain and ceiling are among the fields the cache's key leaves out, so a pass
    // that changes nothing else can replay the cache.
    params.preLimiterGainDb = nextGainDb;
    params.limiter.ceilingDbTp = nextCeilingDb;
    cacheHit = cacheOn && cache.matches(*chain, params);
    cacheRecord = cacheOn && !cacheHit;
    // A pass that records the cache anew takes the kept pass's front away: the kept audio goes
    // into the keep buffer first, replayed while the cache still holds it.
    if (keptInCache_ && cacheRecord) {
        const auto frames = static_cast<std::size_t>(outputFrames);
        for (std::int32_t c = 0; c < channels; ++c)
            spareChannels_[static_cast<std::size_t>(c)] = spare.get() + static_cast<std::size_t>(c) * frames;
        // The state stays `startPass` while this replay runs, so later calls come back here with
        // the same gains. Once it is done, `keptInCache_` is cleared and the next call starts the
        // pass itself.
        const int r = replayKept(budget, spareChannels_.data());
        if (r < 0)
            return end(static_cast<std::int32_t>(SolveStatus::passFailed));
        if (r == 1)
            keptInCache_ = false;
        return StepResult::running;
    }

    const std::int64_t latency = chain->prepared ? chain->latency : 0;
    // Input frames count towards the progress only when a converter has to read them; a replay
    // starts behind the converter.
    const std::int64_t fed = (runner->feed != nullptr && !cacheHit) ? inputFrames : 0;
    progress.phase = ProgressPhase{2, passCount + 1, static_cast<std::int32_t>(settings.passes), 0, nullptr};
    progress.total = std::max<std::int64_t>(fed + 2 * std::int64_t{outputFrames} + latency + 126, 0);
    progress.done = progress.reported = 0;
    progress.step = std::max<std::int64_t>(outputFrames / 200, 1);
    if (progress.stopped)
        return end(static_cast<std::int32_t>(SolveStatus::cancelled));
    // The hook is asked before the cache is marked invalid and the runner bound, so a cancel here
    // leaves the recorded front whole.
    if (progress.hook != nullptr && !progress.hook(progress.user, progress.phase)) {
        progress.stopped = true;
        return end(static_cast<std::int32_t>(SolveStatus::cancelled));
    }

    passReadings = PassReadings{};
    PassBinding b = binding(params, output, passReadings, progress);
    if (cacheHit) {
        b.cacheReplay = cache.data.channels.data();
        b.cacheCapacity = cache.frames;
    } else if (cacheRecord) {
        // Invalid from the first written block on: a pass that fails or is cancelled midway must
        // not leave a half-recorded front that `matches` would accept. `cache.recorded` comes
        // after a completed pass.
        cache.valid = false;
        b.cacheWrite = cache.data.channels.data();
        b.cacheCapacity = cache.frames;
    }
    if (!runner->bind(b))
        return end(static_cast<std::int32_t>(SolveStatus::passFailed));
    // A copy of its own, since `params` is overwritten with the next gains when another pass
    // starts.
    passParams_ = params;
    passCached_ = false;
    runnerWork_ = 0;
    beginPassRecord();
    state = runPass;
    // Binding costs one unit. The rest of the budget goes straight into the render, which is not
    // called with nothing to spend.
    work += 1;
    if (budget == 1)
        return StepResult::running;
    return stepRunPass(budget - 1);
}

StepResult LoudnessSolver::stepRunPass(std::int64_t budget)
{
    const StepResult r = runner->run(budget);
    // The runner's count is a running total, so only its growth since the last call is added.
    if (runner->work > runnerWork_) {
        work += runner->work - runnerWork_;
        runnerWork_ = runner->work;
    }
    if (r == StepResult::running)
        return StepResult::running;
    // The runner answers `failed` for a cancel too; `progress.stopped` tells the two apart.
    if (r == StepResult::failed)
        return end(static_cast<std::int32_t>(progress.stopped ? SolveStatus::cancelled : SolveStatus::passFailed));
    // A replay does not run the chain ahead of the limiter, so its readings of that part come from
    // the cache. This must be done before `decide` reads them.
    if (cacheHit) {
        cache.replayed(passReadings, report);
        ++cacheReplays;
    } else if (cacheRecord) {
        cache.recorded(*chain, params, passReadings, report);
        ++cacheRecords;
    }
    passCached_ = cacheHit || (cacheRecord && cache.valid);
    // The counters still hold the source's sums or the previous pass's, so they start again from
    // 0. A re-render is not gated and hands the decision NaN.
    if (gateUsable && !reRender) {
        gateSum = 0;
        gateIndex = 0;
        gateCount = 0;
        state = gatePass;
        return StepResult::running;
    }
    passGateLufs = kNaN;
    return afterDecision(decide(DecisionPass{&passReadings, report.gatedLimiter, passGateLufs}));
}

// The binding keeps pointers to the parameters, readings and progress it is given, so these must
// outlive the pass; the callers here pass members, not locals.
PassBinding LoudnessSolver::binding(const MasteringChainParams& with, float* const* to, PassReadings& readings,
                                    SolveProgress& into)
{
    PassBinding b;
    b.chain = chain;
    b.render = render;
    b.params = &with;
    b.input = input;
    b.output = to;
    b.channels = channels;
    b.frames = outputFrames;
    b.settings.statisticsThreshold = settings.tuningFloor;
    b.settings.activityDb = settings.limiterActiveInputDb;
    b.settings.baseQuantile = settings.firstQuantile;
    b.settings.oversampledQuantile = settings.secondQuantile;
    b.settings.traceBuckets = settings.traceBuckets;
    b.settings.deliveryBits = settings.deliveryBits;
    b.readings = &readings;
    b.candidate = &report;
    b.progress = &into;
    b.progressPerState = true;
    return b;
}

// Can be spread over calls: the first one binds the replay, later ones go on running it while
// `replayBound_` is set. The parameters must still match the cache, or the kept audio can no
// longer be rendered from it.
int LoudnessSolver::replayKept(std::int64_t budget, float* const* to)
{
    if (!replayBound_) {
        if (!cache.matches(*chain, keptParams_))
            return -1;
        // The candidate is free between passes; its room takes the replay's statistics.
        replayReadings_ = PassReadings{};
        // A fresh progress without a hook keeps the replay silent, while a cancel of the landing
        // is still seen through `progress.stopped` below.
        replayProgress_ = SolveProgress{};
        PassBinding b = binding(keptParams_, to, replayReadings_, replayProgress_);
        b.cacheReplay = cache.data.channels.data();
        b.cacheCapacity = cache.frames;
        replayColumns_ = chain->peakColumns;
        // Taken off the chain so that the columns do not receive the kept pass a second time. They
        // are put back when binding fails and when the run ends.
        chain->peakColumns = nullptr;
        if (!runner->bind(b)) {
            chain->peakColumns = replayColumns_;
            return -1;
        }
        replayBound_ = true;
    }
    // Returns with the replay still bound; `stepStartPass` answers -1 with `end`, which restores
    // the columns.
    if (progress.stopped)
        return -1;
    const StepResult r = runner->run(budget);
    if (r == StepResult::running)
        return 0;
    chain->peakColumns = replayColumns_;
    replayBound_ = false;
    return r == StepResult::done ? 1 : -1;
}

// Valid once `stepSourceGate` has set `relativeGate`. The index is not checked and must lie within
// the source's entries. For a level that is not finite, the second value is that level, not a
// power.
std::pair<bool, double> LoudnessSolver::passesSourceGate(std::int64_t index) const
{
    const double level = settings.sourceGateValues[index];
    if (!std::isfinite(level))
        return {false, level};
    const double p = lufsToPower(level);
    // The -70 LUFS power again, with the exponent already multiplied out: -6.9309 x log2 10 =
    // -23.02395.
    const double absolute = math::exp2(-23.02395143285482) * 1.0000000000000009;
    return {p > absolute && p > relativeGate, p};
}

// Averages the runner's momentary block powers over the blocks whose source entry passes the gate.
// Passes are thus compared on the same moments of the music, whatever their gain does to the
// levels.
StepResult LoudnessSolver::stepGatePass(std::int64_t budget)
{
    const analysis::LoudnessMeter& meter = runner->loudness;
    const std::int64_t blocks = std::max(meter.momentaryCount, 0);
    const auto count = static_cast<std::int64_t>(settings.sourceGateCount);
    const std::int64_t n = std::min(budget, blocks - gateIndex);
    for (std::int64_t k = 0; k < n; ++k, ++gateIndex) {
        const double power = meter.momentaryBlocks[static_cast<std::size_t>(gateIndex)];
        if (!std::isfinite(power))
            continue;
        // Block i starts at i x num / den source entries, rounded to the nearest, past the
        // three entries that cover less than a whole window.
        const unsigned __int128 scaled =
            static_cast<unsigned __int128>(gateRatioDen)
            + 2 * static_cast<unsigned __int128>(gateIndex) * gateRatioNum;
        // Adding the denominator before halving rounds to the nearest. With the ratio 75 / 16,
        // block 10 gives (16 + 1500) / 32 = 47 for the exact 46.875, and entry 50 after the 3. The
        // products are 128 bits wide because a numerator near 10^13 times a large block index can
        // pass 64 bits.
        const unsigned __int128 entry = scaled / (2 * static_cast<unsigned __int128>(gateRatioDen)) + 3;
        // Blocks past the end of the source's list use its last entry; the list is not empty, as
        // `setUpSourceGate` refuses a count of 0.
        const std::int64_t j =
            entry >= static_cast<unsigned __int128>(count) ? count - 1 : static_cast<std::int64_t>(entry);
        if (passesSourceGate(j).first) {
            gateSum += power;
            ++gateCount;
        }
    }
    work += n;
    if (!progress.tick())
        return end(static_cast<std::int32_t>(SolveStatus::cancelled));
    if (gateIndex < blocks)
        return StepResult::running;
    // The inverse of `lufsToPower`: a mean power of 0.1 gives -10.691 LUFS. With no block through
    // the gate, or only silent ones, the result is NaN rather than a division by zero or the
    // logarithm of 0.
    passGateLufs = gateCount > 0 && gateSum > 0
                       ? 10 * math::log10(gateSum / static_cast<double>(gateCount)) - 0.691
                       : kNaN;
    return afterDecision(decide(DecisionPass{&passReadings, report.gatedLimiter, passGateLufs}));
}

} // namespace korvane::mastering
