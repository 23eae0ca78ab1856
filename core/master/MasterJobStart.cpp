/*
 * Sets up a master job from a source and its plan, up to the phase that later steps carry on from.
 * `begin` copies the plan's figures into the job, allocates the delivery buffer and then branches
 * on the delivery mode. A straight copy stops there, another plain delivery prepares the chain and
 * peak meters and starts its render, and a mastered one prepares the landing solver or goes on to
 * a curve start. Rate conversion is prepared on the way when source and delivery rates differ.
 * `fingerprint` stands apart and hashes the fields of a ready command.
 */
#include "core/master/Fnv.h"
#include "core/master/LandingBudgets.h"
#include "core/master/MasterJob.h"

#include <cmath>
#include <cstring>
#include <new>

namespace korvane::session::detail {

namespace {

constexpr double kPassband = 0.9070294784580499;
constexpr double kAttenuationDb = 146;

/** The source ends in (near) silence: every sample of its last millisecond, on every channel, at
    most -40 dBFS. A source that ends loud (a cut, a track that runs on into the next) does not. */
bool endsQuiet(const MasterSource& source)
{
    // -40 dBFS as a linear amplitude: 10^(-40 / 20) = 0.01.
    constexpr float kQuiet = 0.01f;
    const auto frames = static_cast<std::int64_t>(source.frames);
    // Looks at one frame at least and never at more than there are: 44100 Hz gives lround(44.1) =
    // 44 frames, while 400 Hz gives lround(0.4) = 0, raised to 1.
    const std::int64_t tail = std::min<std::int64_t>(frames, std::max<std::int64_t>(1, std::lround(0.001 * source.rate)));
    // The test is written as a negated <= so that a NaN sample, which fails every comparison,
    // counts as loud.
    for (std::uint32_t c = 0; c < source.channels; ++c)
        for (std::int64_t i = frames - tail; i < frames; ++i)
            if (!(std::fabs(source.samples[c][i]) <= kQuiet))
                return false;
    return true;
}

/** Planar float storage of `samples` values, or null when it cannot be had. */
std::unique_ptr<float[]> floats(std::uint64_t samples)
{
    // The division keeps the byte count from wrapping: with a 64-bit size_t and 4-byte floats the
    // limit is 2^62 - 1 samples.
    if (samples == 0 || samples > std::numeric_limits<std::size_t>::max() / sizeof(float))
        return nullptr;
    // The trailing () zeroes the storage, so samples not yet written read as silence; nothrow
    // turns a failed allocation into the null that callers test.
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(samples)]());
}

} // namespace

bool MasterJob::begin(const MasterSource& source, const MasterPlan& plan)
{
    // Copies and prepares may throw; the catch at the end turns that into the same false as a
    // failed check.
    try {
        source_ = source;
        planned = plan;
        channels = source.channels;
        sourceRate = source.rate;
        sourceFrames = static_cast<std::int64_t>(source.frames);
        deliveryFrames = plan.deliveryFrames;
        deliveryRate = plan.deliveryRate;
        deliveryBits = plan.ready.deliveryBits;
        targetLufs = plan.landing.targetLufs;
        ceilingDbTp = plan.landing.ceilingDbTp;
        sourceLufs = plan.sourceLufs;
        landingTargetLufs = targetLufs;
        deliveryGainDb = plan.asIsGainDb;
        limiterDb = plan.asIsLimiterDb;
        // An unset asIsLimiterDb is NaN, and NaN > 0 is false, so it does not turn this on by
        // itself.
        peaksWithLimiter =
            plan.delivery == DeliveryMode::peaksOnly && (plan.quietHeld || plan.asIsLimiterDb > 0);
        // NaN stands for an unset amount, so one finite value among the three is enough.
        handAmounts = std::isfinite(plan.landing.machineGlueDb) || std::isfinite(plan.landing.machineSaturationDb)
                      || std::isfinite(plan.landing.machineNeedlesDb);
        // The copy has to come first: the lines after it override single fields, and the rest stay
        // as the landing has them.
        floorSettings = plan.landing;
        floorSettings.targetLufs = plan.maxFloorLufs;
        floorSettings.limiterBudgetDb = LandingSettings::kInf;
        floorSettings.budgetKind = 2;
        floorSettings.tuningValue = 0.95;
        floorSettings.sourceGate = false;
        floorSettings.machineGlueDb = floorSettings.machineSaturationDb = floorSettings.machineNeedlesDb =
            LandingSettings::kNaN;
        barWeights = rule4BarWeights(rules().engine);
        mainParams = plan.ready.params;
        deliveryParams = plan.ready.params;
        steerParams = plan.ready.params;
        cleanPending = plan.cleaner;
        report = MasterReport{};
        // The job stands at failed while the checks and allocations below run, so an early return
        // needs no phase of its own.
        phase_ = MasterPhase::failed;

        // Without the bound on channels the copy below would read past source.samples. A positive
        // deliveryFrames also keeps its value in the casts to unsigned further down.
        if (channels < 1 || channels > source.samples.size() || source.samples[0] == nullptr || deliveryFrames < 1
            || sourceFrames < 1)
            return false;
        for (std::uint32_t c = 0; c < channels; ++c)
            sourceChannels[c] = source.samples[c];

        const bool plain = plan.delivery != DeliveryMode::mastered;
        // These marks must follow the reset of `report` above, which would wipe them.
        if (plain) {
            report.crest.state = code(MeasurementStatus::willNotCome);
            report.crest.reason = MeasurementReason::unsupported;
            report.lraReason = MeasurementReason::unsupported;
            report.plrReason = MeasurementReason::unsupported;
        }
        // Delivery buffer and its channel table.
        delivery = floats(std::uint64_t{channels} * static_cast<std::uint64_t>(deliveryFrames));
        if (!delivery)
            return false;
        // The channels lie one after another in a single buffer: with 48000 frames each, channel 1
        // starts at sample 48000. renderInput holds the same pointers, so reading through it sees
        // whatever was last written to the delivery.
        for (std::uint32_t c = 0; c < channels; ++c) {
            deliveryChannels[c] = delivery.get() + std::uint64_t{c} * static_cast<std::uint64_t>(deliveryFrames);
            renderInput[c] = deliveryChannels[c];
        }
        // A straight copy uses no chain, meter or converter, so it leaves before they are
        // prepared.
        if (plan.delivery == DeliveryMode::asIs) {
            cursor = 0;
            phase_ = MasterPhase::copySource;
            return true;
        }

        const auto ch = static_cast<std::int32_t>(channels);
        if (!mastering::MasteringChain::prepare(chain, ch, plan.ready.config, deliveryRate) || !render.prepare(ch))
            return false;
        // A mastered source that ends in silence ends its master in silence too: the chain's
        // high-pass and mono bass still answer its fade (and its DC) where it ends, and cut
        // there that answer is a step. The last 10 ms fade out; a plain delivery has no such tail.
        render.endFade = !plain && endsQuiet(source) ? chain.fadeLength : 0;
        inputBlock = floats(std::uint64_t{channels} * kSlice);
        if (!inputBlock)
            return false;
        if (sourceRate != deliveryRate) {
            const mastering::ResampleRequest request{static_cast<double>(sourceRate),
                                                     static_cast<double>(deliveryRate), kPassband, kAttenuationDb};
            // The converter's own frame count must equal the plan's exactly, because the delivery
            // buffer was allocated from the plan's.
            if (!resampler.prepare(request, ch, static_cast<std::int32_t>(kSlice))
                || resampler.runOutputFrames(sourceFrames) != deliveryFrames)
                return false;
            feed = mastering::SourceFeed{};
            feed.resampler = &resampler;
        }

        if (plain) {
            if (!truePeak.prepare(static_cast<std::int32_t>(kSlice), ch, deliveryRate) || !finePeak.prepare(ch))
                return false;
            // Here a loudness meter that cannot be prepared ends the start; the mastered route
            // below only records it in loudnessReady and goes on.
            if (peaksWithLimiter) {
                loudnessReady = loudness.prepare(channels, deliveryRate, static_cast<double>(deliveryFrames));
                if (!loudnessReady)
                    return false;
            }
            return beginDeliveryRender();
        }

        // A mastered delivery: the landing's pass object, meters and solver.
        if (!pass.prepare(chain, 0.01))
            return false;
        // The solver works through a pointer to the job's own pass object, which therefore has to
        // stay in place as long as the solver uses it.
        solver.runner = &pass;
        solver.cacheBudget = plan.preLimiterCacheBytes;
        if (!truePeak.prepare(static_cast<std::int32_t>(kSlice), ch, deliveryRate))
            return false;
        if (plan.meterPlanned)
            loudnessReady = loudness.prepare(channels, deliveryRate, static_cast<double>(deliveryFrames));
        // Outside these rates, or with more than two channels, the start goes on without the wave
        // meter.
        waveEnabled = deliveryRate >= 8000 && deliveryRate <= 768000 && channels <= 2;
        if (waveEnabled)
            wave.prepare(deliveryRate, ch);
        scratch = floats(std::uint64_t{channels} * kSlice);
        if (!scratch)
            return false;

        // A curve plan skips the landing start below, but finds the pass, solver settings, meters
        // and scratch block prepared.
        if (plan.curve)
            return beginCurve();

        // While the cleaner is pending, the landing starts with the machine's stages off, so their
        // amounts are unset in a copy of the settings too. Otherwise the settings would still
        // carry amounts for stages that cleanerParams turns off.
        const bool ok = cleanPending ? beginLanding(plan.cleanerParams, [&] {
            LandingSettings s = plan.landing;
            s.machineGlueDb = s.machineSaturationDb = s.machineNeedlesDb = LandingSettings::kNaN;
            return s;
        }())
                                     : beginLanding(mainParams, plan.landing);
        // The solver's keep buffer and pre-limiter cache were priced too: going without them
        // would be a landing the plan did not admit.
        if (!ok || solver.spareSize < std::size_t{channels} * static_cast<std::size_t>(deliveryFrames)
            || (plan.preLimiterCacheBytes > 0 && !solver.cacheOn))
            return false;
        phase_ = MasterPhase::solve;
        return true;
    } catch (...) {
        return false;
    }
}

// Loads `params` into the chain and points the solver at the delivery channels, so the chain must
// be prepared and the buffer allocated before the call. landingTargetLufs follows the settings
// passed in, while targetLufs keeps the plan's figure.
bool MasterJob::beginLanding(const mastering::MasteringChainParams& params, const LandingSettings& settings)
{
    workParams = params;
    mastering::MasteringChain::setParams(chain, workParams);
    mastering::SolveSetup setup;
    setup.output = deliveryChannels.data();
    setup.channels = static_cast<std::int32_t>(channels);
    setup.outputFrames = static_cast<std::int32_t>(deliveryFrames);
    setup.settings = settings;
    // The feed is set up in `begin` only when the rates differ; a null converter stands for equal
    // rates.
    setup.converter = sourceRate != deliveryRate ? &feed : nullptr;
    landingTargetLufs = settings.targetLufs;
    return solver.begin(chain, render, workParams, sourceChannels.data(), sourceFrames, sourceRate, setup);
}

// Starts the delivery from its first frame with deliveryParams, clearing the cursor and both peak
// meters so that no earlier reading counts. At equal rates the chain reads the source directly and
// the phase is render; otherwise the resampler is set to write into the delivery buffer first.
bool MasterJob::beginDeliveryRender()
{
    workParams = deliveryParams;
    mastering::MasteringChain::setParams(chain, workParams);
    cursor = 0;
    truePeak.reset();
    finePeak.reset();
    if (peaksWithLimiter)
        loudnessReady = loudness.prepare(channels, deliveryRate, static_cast<double>(deliveryFrames));
    const auto ch = static_cast<std::int32_t>(channels);
    if (sourceRate == deliveryRate) {
        if (!render.begin(chain, sourceChannels.data(), deliveryChannels.data(), ch,
                          static_cast<std::int32_t>(deliveryFrames), probe_))
            return false;
        phase_ = MasterPhase::render;
        return true;
    }
    if (!resampler.beginRun(sourceChannels.data(), ch, sourceFrames, deliveryChannels.data(), deliveryFrames))
        return false;
    phase_ = MasterPhase::resample;
    return true;
}

std::uint64_t MasterJob::fingerprint(const command::MasterReady& ready)
{
    // Works on a copy, as the fields of an inactive clipper are overwritten before hashing. Two
    // commands that differ only in those fields get the same fingerprint.
    command::MasterReady r = ready;
    // Leaves out the start peak clipper's values while it is off (they shape nothing): hashed at their defaults.
    if (!r.config.startPeakClip) {
        mastering::MasteringChainParams unset;
        auto take = [](auto& x, auto& y) { x = y; };
        mastering::startPeakFields(r.params, unset, take);
    }
    Fnv f;
    FnvFields hashed{f};
    masterReadyFields(r, r, hashed);
    return f.h;
}

} // namespace korvane::session::detail
