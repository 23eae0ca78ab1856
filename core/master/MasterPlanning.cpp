/*
 * Turns a master request, the project's devices and the session's measurements into one plan `p`:
 * chain parameters, landing settings and the byte counts the job needs. run() is the entry; it
 * fixes the source facts, target, ceiling and bit depth in members first, because the other
 * methods read them from there. A source delivered as is or with its peaks limited ends in
 * asIsStorage(). A mastered one gets its counts, then curvePreparation() or chainVariants() when
 * the chain comes from the project, and masteredStorage() last, since that prices stages the
 * earlier steps may still switch on. Steps that can refuse return 0 for success or an answer code,
 * which run() passes on.
 */
#include "core/master/MasterPlanning.h"

#include "core/analysis/BandCrest.h"
#include "core/analysis/LoudnessMeter.h"
#include "core/numbers/ByteSum.h"
#include "core/master/Curve3Landing.h"
#include "core/master/CurvePreparation.h"
#include "core/master/EngineValues.h"
#include "core/master/LandingBudgets.h"
#include "core/master/MasterSizing.h"
#include "core/experiment/Rule4Modes.h"
#include "core/experiment/Rule4Target.h"
#include "core/master/Rule4Plan.h"
#include "core/master/Rule4Probe.h"
#include "core/math/math.h"
#include "core/planner/ChainWriter.h"
#include "core/planner/DevicePlans.h"
#include "core/planner/Findings.h"
#include "core/planner/PlanInputs.h"
#include "core/planner/Readings.h"
#include "core/planner/SourceJudgement.h"
#include "core/session/Session.h"
#include "core/session/records/measurement/MeasurementPlan.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace korvane::session::detail {

namespace {

// The largest signed 32-bit value. The delivery length is stored as an int32, so run() refuses
// anything longer before it casts.
constexpr std::int64_t kMostFrames = 2147483647;
// Used for both the landing storage and the pre-limiter cache, so the two are priced with the same
// step.
constexpr double kHistogramStep = 0.01;
constexpr std::int32_t kLanes = 120;
/** The curve landing record as its storage is priced. */
constexpr std::uint64_t kCurveLandingBytes = 76488;

bool named(const char* name, std::size_t length, std::string_view want)
{
    // The length is passed along, so the name needs no terminating zero. The null test comes first
    // because a view must not be built over a null pointer; a null name matches nothing.
    return name != nullptr && std::string_view(name, length) == want;
}

/** The last present reading of that name in a result; NaN when there is none. */
double lastReading(const MeasurementResult& result, std::string_view name)
{
    double value = NAN;
    if (result.numbers == nullptr)
        return value;
    for (std::size_t i = 0; i < result.numberCount; ++i) {
        const MeasurementNumber& n = result.numbers[i];
        // An entry without a value does not erase an earlier one: readings of -14, then absent,
        // still give -14.
        if (n.hasValue && named(n.name, n.nameLength, name))
            value = n.value;
    }
    return value;
}

// False for NaN as well as for both infinities. NaN serves as "not set" in much of this code, so
// this doubles as the test for a value being there.
bool finite(double v) { return std::isfinite(v); }
bool inRange(std::int32_t v, std::int32_t lo, std::int32_t hi) { return v >= lo && v <= hi; }

/** The peak clipper's place in the chain as the engine names it. */
std::string_view peakClipperPlace(toml::embedded::View engine)
{
    const toml::embedded::View place = engineNode(engine, "limiter.peakClipper.place");
    // Any other node kind gives an empty view, which chainVariants() takes as no clipper between
    // the stages.
    return place.kind() == 0 ? place.text() : std::string_view{};
}

/** The chain is prepared once for the main request and a variant of it: a compressor or clipper
    only the variant uses is switched on in the main request and bypassed there, and one only the
    main request uses is bypassed in the variant. */
void reconcileStages(mastering::MasteringChainConfig& cfg, mastering::MasteringChainParams& prm,
                     const mastering::MasteringChainConfig& variantCfg, mastering::MasteringChainParams& variant)
{
    // The config says which stages exist and the parameters say which are bypassed. If only the
    // variant has a compressor, the shared config gains one and the main parameters bypass it.
    // Stages that both or neither use stay as they are. Call this before sizes are computed from
    // the config, because it can add stages.
    if (variantCfg.compressor && !cfg.compressor) {
        cfg.compressor = true;
        prm.bypassCompressor = true;
    } else if (cfg.compressor && !variantCfg.compressor) {
        variant.bypassCompressor = true;
    }
    if (variantCfg.clipper && !cfg.clipper) {
        cfg.clipper = true;
        prm.bypassClipper = true;
    } else if (cfg.clipper && !variantCfg.clipper) {
        variant.bypassClipper = true;
    }
}

} // namespace

// Tests switched-off stages and bands too, so a NaN in a disabled band still refuses the whole
// request. Integer choices are held to their ranges and the search stops at the first bad value.
bool paramsFinite(const mastering::MasteringChainParams& p)
{
    if (!finite(p.inputGainDb) || !finite(p.preLimiterGainDb))
        return false;
    for (const eq::BandParams& b : p.eqBands) {
        if (!inRange(b.type, 0, 8) || !finite(b.dynRangeDb) || !finite(b.dynThrDb) || !finite(b.dynAtk)
            || !finite(b.dynRel))
            return false;
        for (const eq::LaneParams& l : b.lanes)
            if (!finite(l.freq) || !finite(l.Q) || !finite(l.gainDb))
                return false;
    }
    const auto& m = p.monoBass;
    const auto& s = p.stereoAir;
    const auto& c = p.compressor;
    const auto& k = p.clipper;
    const auto& l = p.limiter;
    const auto& d = p.dither;
    return finite(m.frequencyHz) && finite(m.lowWidth) && finite(s.frequencyHz) && finite(s.gainDb)
           && inRange(c.detector, 0, 1) && inRange(c.link, 0, 1) && inRange(c.mode, 0, 2) && finite(c.rmsWindowMs)
           && finite(c.thresholdDb) && finite(c.ratio) && finite(c.kneeDb) && finite(c.rangeDb)
           && finite(c.attackMs) && finite(c.releaseMs) && finite(c.makeupDb) && finite(c.lookaheadMs)
           && inRange(k.shape, 0, 7) && finite(k.driveDb) && finite(k.bias) && finite(k.mix) && finite(k.outputDb)
           && finite(k.autoComp) && finite(k.dcBlockHz) && finite(l.ceilingDbTp) && finite(l.releaseMs)
           && finite(l.slowReleaseMs) && finite(l.overCeilingDb) && finite(l.kneeDb) && inRange(d.shaping, 0, 2)
           && finite(p.compressorMix)
           // The unset markers of the needles and peak clipper are NaN; an infinity is never one.
           && !std::isinf(p.peakClipCutDb) && !std::isinf(p.peakClipPeakDb) && !std::isinf(p.startPeakClipCutDb)
           && !std::isinf(p.startPeakClipPeakDb);
}

// Outside the curve4 modes the session's own job is returned and the type has no effect. In a
// curve4 mode the job is built from the engine values, with NaN as target loudness unless an asked
// target was accepted. run() therefore has to settle rule4Target before the first call.
experiment::Rule4 MasterPlanning::rule4Job(LoudnessMode mode, std::optional<SaturationType> type) const
{
    if (!LoudnessModes::isCurve4Mode(mode))
        return session.rule4_;
    return rule4JobOf(engine, mode, type, rule4Target ? session.rule4TargetLoudness_ : NAN, session.rule4Ceiling_);
}

// Reads the chain already written to p.ready, so it has to follow writeChain(). The readings are
// filled for every target, but departures are judged only when the target row is a vinyl one.
// deliveryDecision() may clear the result again.
void MasterPlanning::vinylCheck(const TargetRules& row)
{
    VinylCheck& v = p.vinyl;
    const auto& cfg = p.ready.config;
    const auto& prm = p.ready.params;
    v = VinylCheck{};
    v.present = true;
    v.vinyl = row.vinyl;
    v.sourceLufs = p.sourceLufs;
    v.quietInput = quietInput(planInputs()).quiet;
    // The stage counts only if the config has it and the parameters enable it; otherwise its
    // frequency and width are reported as 0.
    const bool monoBass = cfg.monoBass && prm.monoBass.enabled;
    v.monoBassHz = monoBass ? prm.monoBass.frequencyHz : 0.0;
    v.monoBassWidth = monoBass ? prm.monoBass.lowWidth : 0.0;
    // The high pass is looked for in the first lane of the first EQ band only, and the EQ stage,
    // the band and the lane must all be on.
    const eq::BandParams& hp = prm.eqBands[0];
    const bool highPass = cfg.eq && hp.on && hp.lanes[0].on;
    v.highPassHz = highPass ? hp.lanes[0].freq : 0.0;
    v.highPassSlope = highPass ? hp.lanes[0].slope : 0;
    v.ceilingDbTp = ceiling;
    v.needMonoBassHz = row.monoBass.toDouble();
    v.maxLowWidth = engineNumber(engine, "monoBass.lowWidth");
    v.needHighPassHz = row.hpfFloor.toDouble();
    v.needCeilingDbTp = row.tp.toDouble();
    v.needSlope = row.hpfSlopeDbPerOct;
    const bool needles = prm.limiter.peakClip;
    if (needles) {
        const LimiterFinding f = limiterFinding(planInputs(), project.devices);
        v.needlesDb = f.needDb.value_or(0.0);
    }
    if (!row.vinyl)
        return;
    // A mono source has nothing to fold.
    v.foldDeparts = channels > 1
                    && (!monoBass || v.monoBassHz < v.needMonoBassHz || v.monoBassWidth > v.maxLowWidth);
    // The comparisons are strict, so meeting a requirement exactly passes: with a floor of 30 Hz,
    // a high pass at 30 is fine and one at 25 departs. Without any high pass it departs whatever
    // the floor.
    v.highPassDeparts = !highPass || v.highPassHz < v.needHighPassHz || v.highPassSlope < v.needSlope;
    // The row's ceiling must not be lower than the one in use: a needed -3 against a ceiling of -1
    // departs, -3 against -3 does not.
    v.ceilingDeparts = v.needCeilingDbTp < ceiling;
    v.needlesDepart = needles;
    v.ready = !v.foldDeparts && !v.highPassDeparts && !v.ceilingDeparts && !needles;
}

// Asks the source report whether the source should be mastered, only peak limited, or passed
// through as is. For the last two it rewrites p.ready, which is why run() calls it after the
// project's chain is written and before the parameters are checked and sized.
void MasterPlanning::deliveryDecision()
{
    ObservationInputs o;
    o.rules = rules;
    o.results = session.results_;
    o.channels = channels;
    o.sampleRate = sourceRate;
    o.frames = sourceFrames;
    o.sourceBits = session.source_.bitDepth;
    const PlanView& view = session.plan_.view;
    // Device states from the plan view count only while placedFlag_ is 1; otherwise both flags are
    // off and the plans are not consulted.
    o.hpfOn = session.placedFlag_ == 1 && planOf(view.plans, Device::hpf).on;
    o.monoBassOn = session.placedFlag_ == 1 && planOf(view.plans, Device::monoBass).on;
    const SourceReport report =
        sourceReport(o, &project, session.rule4TargetLoudness_, session.rule4TargetCeiling_);
    p.delivery = report.delivery;
    // A report without a gain means no gain change, and one without a ceiling falls back to the
    // ceiling run() chose.
    p.asIsGainDb = report.deliveryGainDb.value_or(0.0);
    p.asIsCeilingDbTp = report.deliveryCeilingDbTp.value_or(ceiling);
    if (LoudnessModes::isCurve4Mode(p.mode))
        p.rule4Mode = p.mode;
    // This comes before the early return, so the call is made for mastered deliveries too. A
    // missing true peak is handed over as NaN, not as a level.
    if (LoudnessModes::isCurve4Mode(p.mode) || LoudnessModes::isCurve3Mode(p.mode))
        rule4AsIsPlan(p, rule4Job(p.mode), p.sourceLufs, report.truePeakDbTp.value_or(NAN), ceiling, margin);
    if (p.delivery == DeliveryMode::mastered)
        return;

    // Delivered as is or with its peaks limited: the source's own format and no mastering stages.
    auto& cfg = p.ready.config;
    auto& prm = p.ready.params;
    // Passing the source through keeps its own bit depth. It replaces the target's depth here
    // because run() copies `bits` into the delivery fields afterwards.
    if (p.delivery == DeliveryMode::asIs)
        bits = session.source_.bitDepth;
    // Starts at 0 so that a setting that cannot be read leaves dither off: no nonzero depth is at
    // most 0. With a setting of 16, a 16-bit delivery is dithered and a 24-bit one is not; a depth
    // of 0 never is.
    long long ditherUpTo = 0;
    engineInteger(engine, "dither.onUpToBits", &ditherUpTo);
    p.asIsDither = p.delivery == DeliveryMode::peaksOnly && bits != 0 && bits <= ditherUpTo;
    // The stages are taken out of the config rather than bypassed, so chainBytes() sees a config
    // without them when asIsStorage() prices it.
    cfg.eq = cfg.monoBass = cfg.stereoAir = cfg.compressor = cfg.clipper = cfg.limiter = false;
    cfg.dither = p.asIsDither;
    prm.bypassDither = false;
    prm.inputGainDb = p.asIsGainDb;
    prm.preLimiterGainDb = 0;
    // The limiter returns only for a positive amount. It works the margin below the ceiling, as
    // the mastered path does, and without its peak clipper.
    if (p.asIsLimiterDb > 0) {
        cfg.limiter = true;
        prm.bypassLimiter = false;
        prm.limiter.peakClip = false;
        prm.limiter.ceilingDbTp = ceiling - margin;
    }
    // The vinyl findings described the mastering chain that was just removed, so they are cleared.
    p.vinyl = VinylCheck{};
}

// Finishes a project master that is not in a curve mode: amounts set by hand, steering of the
// saturation drive, the early peak clipper and the cleaner variant. It may switch stages on in
// p.ready.config, so masteredStorage() must run after it. Infinite amounts are refused.
std::uint8_t MasterPlanning::chainVariants()
{
    const Devices& devices = project.devices;
    auto& landing = p.landing;
    auto& cfg = p.ready.config;
    auto& prm = p.ready.params;
    // The asked shares of the devices the user switched on; the machine's own share is never
    // placed, so it is no amount.
    const bool glueOn = effective(devices.glue.machine.on, devices.glue.hand.on);
    const bool saturationOn = effective(devices.saturation.machine.on, devices.saturation.hand.on);
    const bool needlesOn =
        effective(devices.limiter.machine.needles, devices.limiter.hand.needles) != NeedlesMode::off;
    if (glueOn && devices.glue.hand.share.touched)
        landing.machineGlueDb = devices.glue.hand.share.value;
    if (saturationOn && devices.saturation.hand.share.touched)
        landing.machineSaturationDb = devices.saturation.hand.share.value;
    if (needlesOn && devices.limiter.hand.cutShare.touched)
        landing.machineNeedlesDb = devices.limiter.hand.cutShare.value;
    // Only an infinity is refused. NaN passes because the finite() tests further down read it as
    // "no amount".
    for (double share : {landing.machineGlueDb, landing.machineSaturationDb, landing.machineNeedlesDb})
        if (std::isinf(share))
            return codeOf(AnswerCode::NotFinite);
    const double needlesMax = engineNode(engine, "limiter.peakClipper.manualDomain").child(1).value();
    // A limit that is missing or not finite leaves the landing's existing maximum in place.
    if (finite(needlesMax))
        landing.needlesMaxDb = needlesMax;

    // Saturation steering.
    const double knob = saturationKnob(rules, devices.saturation);
    const double d = prm.clipper.driveDb;
    const double s = engineNumber(engine, "saturation.steerDriveMaxDb");
    // Steering applies to saturation the machine placed, with a drive nobody set by hand. Keeping
    // the knob above 0.01 also keeps the divisor below away from zero.
    if (devices.saturation.machine.on && !devices.saturation.hand.drive.touched && !prm.bypassClipper && knob > 0.01
        && finite(d) && d > 0 && finite(s)) {
        // Drives are compared by how far their linear gain lies above 1, not in decibels. A drive
        // of 6 dB with a knob of 3 dB gives 0.995 / 0.413, about 2.41. A steering maximum of 6 dB
        // then becomes 20 * log10(1 + 0.995 * 2.41), about 10.6 dB. A ratio of 1 would leave the
        // maximum unchanged.
        p.driveRatio = (math::exp10(d / 20) - 1) / (math::exp10(knob / 20) - 1);
        landing.steerDriveDb = 20 * math::log10(1 + (math::exp10(s / 20) - 1) * p.driveRatio);
    }

    // The peak clipper between the dynamics stages and the limiter.
    const std::string_view place = peakClipperPlace(engine);
    const bool dynamicsActive = (cfg.compressor && !prm.bypassCompressor) || (cfg.clipper && !prm.bypassClipper);
    // The early clipper is used only when a place other than the limiter is named, the needle
    // amount is finite and above 0.0005, and a compressor or clipper is really running.
    if (!place.empty() && place != "limiter" && finite(landing.machineNeedlesDb) && landing.machineNeedlesDb > 0.0005
        && dynamicsActive) {
        cfg.startPeakClip = true;
        // A cut already set for the limiter's clipper carries over; NaN there means unset, so the
        // engine's value is used. Read it before the "start" case below clears it.
        prm.startPeakClipCutDb = finite(prm.peakClipCutDb) ? prm.peakClipCutDb
                                                           : engineNumber(engine, "limiter.peakClipper.betweenCutDb");
        prm.startPeakClipPeakDb = NAN;
        prm.startPeakClipDelayOnly = false;
        // "start" moves the whole job to the early clipper, so the limiter's own is switched off
        // and its values go back to unset. With any other place the limiter's clipper keeps its
        // settings.
        if (place == "start") {
            prm.limiter.peakClip = false;
            prm.peakClipCutDb = NAN;
            prm.peakClipPeakDb = NAN;
        }
    }

    // The cleaner variant: the same request without the machine's glue, saturation and needles.
    const bool anyAmount =
        finite(landing.machineGlueDb) || finite(landing.machineSaturationDb) || finite(landing.machineNeedlesDb);
    if (!anyAmount || !maxCleaner(engine, p.mode))
        return 0;
    // Works on a copy, so the project stays untouched. Only the machine's switches are turned off;
    // the settings made by hand remain in the copy.
    Devices plain = devices;
    plain.glue.machine.on = false;
    plain.saturation.machine.on = false;
    plain.limiter.machine.needles = NeedlesMode::off;
    // Starts from the incoming request instead of p.ready, so the peak clipper changes made above
    // do not leak into the variant.
    command::MasterReady clean = master.ready;
    writeChain(planInputs(), plain, clean);
    auto& ccfg = clean.config;
    auto& cprm = clean.params;
    // Both requests run on one config. From here on p.ready.config holds the stages of both, and
    // the bypass flags tell them apart.
    reconcileStages(cfg, prm, ccfg, cprm);
    // The variant cannot drop a clipper that the shared config contains, so it keeps the stage as
    // a delay only.
    if (cfg.startPeakClip && !ccfg.startPeakClip)
        cprm.startPeakClipDelayOnly = true;
    p.cleaner = true;
    p.cleanerParams = cprm;
    return 0;
}

// Sizes a delivery without mastering. `total` is the sum of the bytes needed and `largest` follows
// the biggest single block. The audio and fixed parts are counted for both deliveries; the chain,
// resampler, blocks and meters only when peaks are limited.
std::uint8_t MasterPlanning::asIsStorage()
{
    const auto frames = static_cast<std::uint64_t>(p.deliveryFrames);
    ByteSum total;
    std::uint64_t audio = 0;
    // Four bytes per sample: 2 channels of 480000 frames take 3840000 bytes. run() has limited the
    // channels to 16 and the frames to 31 bits, so the product stays far below 64 bits.
    mulExact(std::uint64_t{channels} * 4, frames, &audio);
    total.add(audio).add(150000);
    std::uint64_t largest = std::max<std::uint64_t>(audio, 117184);
    if (p.delivery == DeliveryMode::peaksOnly) {
        if (channels < 1 || channels > 16)
            return codeOf(AnswerCode::Contract);
        const std::uint64_t c = chainBytes(static_cast<std::int32_t>(channels), p.ready.config, p.deliveryRate);
        const bool differ = sourceRate != p.deliveryRate;
        const std::uint64_t r =
            differ ? resamplerBytes(static_cast<std::int32_t>(channels), 1024, sourceRate, p.deliveryRate) : 0;
        // A size of 0 refuses the request, except for the resampler when the rates are equal:
        // there 0 simply means that none is needed.
        if (c == 0 || p.deliveryRate == 0 || (differ && r == 0))
            return codeOf(AnswerCode::OutOfDomain);
        const std::uint64_t blocks = 4096ull * channels;
        const std::uint64_t meters = 2312ull * channels + 16384;
        total.add(c).add(r).add(blocks).add(meters);
        largest = std::max({largest, c, r, blocks, meters});
    }
    if (p.quietHeld || p.asIsLimiterDb > 0) {
        analysis::LoudnessMeterPlan meter;
        // Once a held quiet source or an active limiter calls for this meter, failing to plan it
        // refuses the request. masteredStorage() instead goes on without it.
        if (!analysis::LoudnessMeter::plan(p.deliveryRate, static_cast<double>(p.deliveryFrames), meter))
            return codeOf(AnswerCode::OutOfDomain);
        total.add(8 * (meter.momentaryCapacity + meter.shortTermCapacity));
    }
    if (p.asIsRule4 || p.quietHeld) {
        p.damage = Damage::plan(sourceRate, sourceFrames, static_cast<std::int32_t>(channels), p.ready.config);
        // The byte count is tested as positive before the cast, since a negative one would turn
        // into a huge unsigned number.
        if (p.damage.possible != 0 && p.damage.bytes > 0)
            total.add(static_cast<std::uint64_t>(p.damage.bytes) + 94136);
    }
    // The sum keeps its failure in `ok`, so one test after the last addition covers them all.
    if (!total.ok)
        return codeOf(AnswerCode::TooLong);
    p.storageBytes = total.total;
    p.largestBytes = largest + 4096;
    return 0;
}

// Works out the bucket, block and column counts that masteredStorage() multiplies by record sizes,
// so it has to run first. run() also copies the trace buckets into the landing.
std::uint8_t MasterPlanning::masteredCounts()
{
    std::int32_t buckets = 0;
    if (!traceBucketsOf(engine, p.deliveryFrames, p.deliveryRate, &buckets))
        return codeOf(AnswerCode::OutOfDomain);
    p.traceBuckets = buckets;
    p.meterBlockFrames = meterBlockFramesOf(p.deliveryRate);
    const std::uint64_t sourceBlock = meterBlockFramesOf(sourceRate);
    // The same slots have to do for the source and for the delivery, so the larger count wins. The
    // extra one covers a partly filled last source block: 1000000 frames in blocks of 4800 give
    // 208 + 1 = 209. It also keeps the count at 1 or more for a very short source.
    p.meterBlocks = std::max(sourceFrames / sourceBlock + 1,
                             static_cast<std::uint64_t>(p.deliveryFrames) / p.meterBlockFrames);
    // Only a first value; masteredStorage() raises it when there are more crest blocks.
    p.blockSlots = p.meterBlocks;
    // Never more columns than frames: a delivery of 500 frames gets 500 columns, a long one 2048.
    p.waveColumns = std::min<std::uint64_t>(static_cast<std::uint64_t>(p.deliveryFrames), 2048);
    p.waveCells = std::uint64_t{channels} * p.waveColumns;
    return 0;
}

// Adds up everything a mastered job holds, then two optional parts: the pre-limiter cache if there
// is room, and the curve landing if one was prepared. p.storageBytes and p.largestBytes are
// written only at the very end, after the last refusal.
std::uint8_t MasterPlanning::masteredStorage()
{
    const auto ch = static_cast<std::int32_t>(channels);
    const auto& cfg = p.ready.config;
    const auto& prm = p.ready.params;
    const bool differ = sourceRate != p.deliveryRate;
    const std::uint64_t c = chainBytes(ch, cfg, p.deliveryRate);
    const std::uint64_t w = landingStatisticsBytes(cfg);
    const std::uint64_t r = differ ? resamplerBytes(ch, 1024, sourceRate, p.deliveryRate) : 0;
    const LandingStorage ls = landingStorage(static_cast<std::int64_t>(sourceFrames), ch, p.deliveryFrames,
                                             p.traceBuckets, kLanes, p.deliveryRate, kHistogramStep);

    // Only channel count, length and rate are filled in; no samples are attached, because the
    // parameters and storage sizes are worked out from the shape.
    Pcm shape;
    shape.channelCount = channels;
    shape.frames = sourceFrames;
    shape.sampleRate = sourceRate;
    const MeasurementParameters parameters = MeasurementPlan::parametersFor(shape);
    p.crest = parameters.crest;
    std::uint64_t x = 0;
    const analysis::BandCrestPlan crest = analysis::BandCrest::plan(channels, sourceFrames, p.crest, sourceRate);
    // A source too short or otherwise unfit for crest analysis is no error. Its work bytes stay 0
    // and no crest blocks are counted here.
    if (crest.ok && crest.capacity >= 1 && crest.hopFrames >= 1) {
        // The hops the analyser records: a source that ends in part of a hop closes one more,
        // shorter hop at its end, and the block that ends with it needs its slot too.
        const auto hop = static_cast<std::uint64_t>(crest.hopFrames);
        const std::uint64_t hops = sourceFrames / hop + (sourceFrames % hop != 0 ? 1 : 0);
        // Blocks advance one hop at a time, so 11 hops with 4 hops to a block give 11 - 4 + 1 = 8
        // blocks. With fewer hops than one block needs, the count is left alone.
        if (p.crest.blockHops >= 1 && hops >= static_cast<std::uint64_t>(p.crest.blockHops))
            p.crestBlocks = hops - static_cast<std::uint64_t>(p.crest.blockHops) + 1;
        x = MeasurementPlan::storageFor(shape, parameters).entry(Analyzer::crest).workBytes;
    }
    p.blockSlots = std::max(p.blockSlots, p.crestBlocks);

    analysis::LoudnessMeterPlan meter;
    // A meter that cannot be planned adds no bytes, and p.meterPlanned records that.
    p.meterPlanned = analysis::LoudnessMeter::plan(p.deliveryRate, static_cast<double>(p.deliveryFrames), meter);
    const std::uint64_t m = p.meterPlanned ? 8 * (meter.momentaryCapacity + meter.shortTermCapacity) : 0;

    // The config alone is not enough, because reconcileStages() can switch on a stage that the
    // main request bypasses. A trace is kept when the main request or the curve request really
    // runs the stage.
    p.glueTrace = cfg.compressor && (!prm.bypassCompressor || (p.curve && !p.curveParams.bypassCompressor));
    p.saturationTrace = cfg.clipper && (!prm.bypassClipper || (p.curve && !p.curveParams.bypassClipper));
    ByteSum row;
    std::uint64_t t = 0;
    // A product that overflows marks the sum as failed, so the single test after the last row part
    // catches it.
    const auto addProduct = [&](ByteSum& sum, std::uint64_t a, std::uint64_t b) {
        if (!mulExact(a, b, &t))
            sum.ok = false;
        else
            sum.add(t);
    };
    addProduct(row, p.crestBlocks, 120);
    addProduct(row, p.waveColumns, 256);
    addProduct(row, p.meterBlocks, 64);
    addProduct(row, p.blockSlots, 8);
    addProduct(row, p.waveCells, 56);
    // Two traces are always kept, plus one each for glue and saturation. With both and 500 buckets
    // that is 4 * 500 * 40 = 80000 bytes.
    addProduct(row, 2u + (p.glueTrace ? 1u : 0u) + (p.saturationTrace ? 1u : 0u),
               static_cast<std::uint64_t>(p.traceBuckets) * 40);
    row.add(2304);
    if (!row.ok)
        return codeOf(AnswerCode::TooLong);
    p.rowBytes = row.total;

    // When the rates differ, a second chain running at the source rate is priced as well.
    const std::uint64_t c2 = differ ? chainBytes(ch, cfg, sourceRate) : 0;
    if (c == 0 || w == 0 || (differ && r == 0) || !ls.valid)
        return codeOf(AnswerCode::OutOfDomain);

    const std::uint64_t a = ls.audioBytes;
    const std::uint64_t blocks = 4096ull * channels;
    ByteSum total;
    // The audio is counted twice here; a curve landing adds a third copy further down.
    total.add(a).add(a).add(117184).add(c).add(w).add(r).add(blocks).add(ls.restBytes).add(48).add(p.rowBytes);
    total.add(m).add(x).add(c2).add(blocks).add(524288);
    std::uint64_t largest = std::max({a, c, w, r, blocks, ls.restBytes, std::uint64_t{117184}, m, x, c2});
    // These parts are already in the row total. The loop only checks whether one of them alone is
    // the largest block.
    for (const auto& [count, size] : {std::pair{p.crestBlocks, 120ull}, std::pair{p.meterBlocks, 48ull},
                                     std::pair{p.waveCells, 56ull}, std::pair{p.waveColumns, 256ull},
                                     std::pair{p.blockSlots, 8ull}}) {
        if (!mulExact(count, size, &t))
            return codeOf(AnswerCode::TooLong);
        largest = std::max(largest, t);
    }

    p.damage = Damage::plan(sourceRate, sourceFrames, ch, cfg);
    if (p.damage.possible != 0 && p.damage.bytes > 0) {
        total.add(static_cast<std::uint64_t>(p.damage.bytes) + 94136);
        // Scratch is clamped to 0 first, because a negative size would wrap when made unsigned and
        // pass for the largest block.
        largest = std::max(largest, static_cast<std::uint64_t>(std::max<std::int64_t>(p.damage.scratchBytes, 0)));
    }
    if (!total.ok)
        return codeOf(AnswerCode::TooLong);

    // The pre-limiter cache, only when the session could hold it on top of everything now.
    const std::int64_t cacheFrames = static_cast<std::int64_t>(p.deliveryFrames) + p.deliveryRate;
    // The cache has to serve the main request and the cleaner variant, so it is sized for
    // whichever has more dynamic bands.
    std::int32_t dynamic = dynamicBandCount(prm);
    if (p.cleaner)
        dynamic = std::max(dynamic, dynamicBandCount(p.cleanerParams));
    const std::uint64_t q = cacheBytes(ch, cacheFrames, p.deliveryFrames, p.traceBuckets, dynamic, kHistogramStep);
    const std::uint64_t l = 4ull * channels * static_cast<std::uint64_t>(cacheFrames);
    const double cacheMb = engineNumber(engine, "landing.preLimiterCacheMb");
    // Bytes the session could release count as free, and the result is kept from going below zero.
    const double live = std::max(session.liveBytes() - session.releasableBytes(), 0.0);
    // The cache must fit the engine's limit, the whole session budget and the largest allowed
    // block. Staying below 2^53 keeps the size exact as a double. An unreadable limit gives NaN,
    // every comparison with it is false, and the plan goes on without a cache.
    if (q > 0 && q < (std::uint64_t{1} << 53) && static_cast<double>(q) <= cacheMb * 1048576.0
        && live + static_cast<double>(session.masterRoomBytes()) + static_cast<double>(total.total)
                   + static_cast<double>(q)
               <= session.capabilities_.budgetBytes
        && static_cast<double>(l + 4096) <= session.capabilities_.blockBytes) {
        // Added to a copy, so that an overflow drops only the cache and leaves the valid total as
        // it was.
        ByteSum withCache = total;
        withCache.add(q);
        if (withCache.ok) {
            p.preLimiterCacheBytes = q;
            total = withCache;
            largest = std::max(largest, l);
        }
    }
    // The curve landing: its record, its needle columns, and a landed copy of a whole landing.
    if (p.curve) {
        std::uint64_t needles = 0;
        if (p.curveRules.curve3) {
            const std::int64_t width = curve3FineWidth(p.deliveryRate, p.curveRules.cutColumnMs);
            const std::int64_t n = curve3ColumnCount(p.deliveryRate, p.deliveryFrames, width);
            // A negative column count is the refusal here. It must be caught before the cast below
            // makes it unsigned.
            if (n < 0)
                return codeOf(AnswerCode::TooLong);
            needles = curve3NeedleBytes(static_cast<std::uint64_t>(n));
        } else {
            const std::int64_t n =
                needlesColumns(static_cast<std::int64_t>(sourceFrames), needlesWidth(sourceRate));
            // Four bytes for each column, and room for at least one even when the source yields
            // none.
            needles = 4 * static_cast<std::uint64_t>(std::max<std::int64_t>(n, 1));
        }
        total.add(needles).add(kCurveLandingBytes).add(a).add(ls.restBytes);
        if (!total.ok)
            return codeOf(AnswerCode::TooLong);
        largest = std::max({largest, needles, kCurveLandingBytes});
        if (p.rule4) {
            std::uint64_t probeLargest = 0;
            // The probe is sized for the delivery plus one second of frames: 480000 at 48000 Hz
            // becomes 528000. A size of 0 refuses the plan.
            const std::uint64_t probe =
                rule4Bytes(p.deliveryRate, ch, cfg.internalBlock, cfg,
                           static_cast<double>(p.deliveryFrames) + static_cast<double>(p.deliveryRate), probeLargest);
            if (probe == 0)
                return codeOf(AnswerCode::TooLong);
            total.add(probe);
            if (!total.ok)
                return codeOf(AnswerCode::TooLong);
            largest = std::max(largest, probeLargest);
        }
    }
    // The margin is taken off the limit instead of added to `largest`, so the test itself cannot
    // wrap around.
    if (largest > kLargestExactBytes - 4096)
        return codeOf(AnswerCode::TooLong);
    p.storageBytes = total.total;
    p.largestBytes = largest + 4096;
    return 0;
}

// Builds the request a curve mode lands with, kept in p.curveParams beside the main one in
// p.ready. `referenceGain` is the distance in dB from the source loudness to the reference.
// p.ready changes too: it gains the stages the curve needs, bypassed or as a delay, because both
// share one config.
std::uint8_t MasterPlanning::curvePreparation(double target, double referenceGain)
{
    const Devices& devices = project.devices;
    const double peak = lastReading(session.results_[static_cast<std::size_t>(Analyzer::loudness)], "truePeakDb");
    // Keeps "never touched" apart from "switched off by hand"; a plain bool would merge the two.
    const std::optional<bool> handGlue =
        devices.glue.hand.on.touched ? std::optional<bool>(devices.glue.hand.on.value) : std::nullopt;
    const CurvePlanValues v = curvePlanValues(engine, p.mode, peak, p.sourceLufs, ceiling, target, handGlue);
    if (!v.valid)
        return codeOf(AnswerCode::MandatoryUnavailable);
    const CurveRules& r = v.rules;
    // The rule-4 job with the project's saturation curve, and the session's fixed drive when it
    // has one.
    const auto& handType = devices.saturation.hand.type;
    experiment::Rule4 job =
        rule4Job(p.mode, handType.touched ? std::optional<SaturationType>(handType.value) : std::nullopt);
    // A finite session drive takes precedence over the job's own.
    if (std::isfinite(session.rule4Drive_))
        job.driveDb = session.rule4Drive_;

    // The curve's devices: the machine's glue and saturation off, the curve's own by hand.
    Devices curve = devices;
    curve.glue.machine.on = false;
    curve.saturation.machine.on = false;
    // Each pair is a value and its touched flag. Setting the flag makes the curve's values count
    // as choices made by hand, in this copy of the devices only.
    curve.glue.hand.on = {v.glueKnobDb > 0, true};
    curve.glue.hand.upToDb = {v.glueKnobDb, true};
    curve.glue.hand.mix = {v.glueMix, true};
    curve.saturation.hand.on = {true, true};
    curve.saturation.hand.drive = {r.saturationKnobDb, true};
    curve.saturation.hand.mix = {1.0, true};
    // A rule-4 start saturates with its job's curve.
    if (r.curve3 && std::isfinite(job.lambda) && job.saturationType)
        curve.saturation.hand.type = {*job.saturationType, true};
    curve.limiter.hand.needlesDb = {0.1, true};

    command::MasterReady request = master.ready;
    writeChain(planInputs(), curve, request);
    auto& cfg = p.ready.config;
    auto& prm = p.ready.params;
    auto& ccfg = request.config;
    auto& cprm = request.params;
    reconcileStages(cfg, prm, ccfg, cprm);

    // The needle cut's peak clipper, measuring only until a try sets its cut.
    const double level = peak + cprm.inputGainDb + referenceGain;
    // `level` is where the source's peak should arrive: a true peak of -1 dB with 2 dB input gain
    // and 4 dB reference gain gives 5 dB.
    ccfg.startPeakClip = true;
    cprm.startPeakClipCutDb = 0;
    cprm.startPeakClipPeakDb = level;
    cprm.startPeakClipDelayOnly = true;
    // The main request carries the clipper as a delay so that it matches the shared config. One
    // that is already on keeps its own cut.
    if (!cfg.startPeakClip) {
        cfg.startPeakClip = true;
        prm.startPeakClipCutDb = 0;
        prm.startPeakClipPeakDb = level;
        prm.startPeakClipDelayOnly = true;
    }

    // The saturation and how the lever steers it.
    const bool active = ccfg.clipper && !cprm.bypassClipper;
    p.curveSaturation = curveSaturationOf(cprm.clipper, active, r.saturationKnobDb, v.steerDriveMaxDb, p.curveUMax);
    // Starts at the curve's prior position, never above the allowed maximum; a NaN prior means
    // there is none, and the maximum is used.
    if (active)
        cprm.clipper = curveSaturationAt(p.curveSaturation, std::isnan(r.priorU) ? p.curveUMax
                                                                                 : std::min(p.curveUMax, r.priorU));
    if (active && r.curve3) {
        const auto& hand = devices.saturation.hand;
        if (hand.drive.touched && hand.mix.touched) {
            const double x = hand.drive.value;
            // A drive above the curve's knob sets the share by ratio: a drive of 6 over a knob of
            // 4 gives 1.5. At or below the knob the mix is the share. The tiny tolerance keeps
            // rounding from picking the ratio for equal values. The next line limits the result to
            // between 0 and p.curveUMax.
            const double share = x > r.saturationKnobDb + 1e-9 ? x / r.saturationKnobDb : hand.mix.value;
            p.curveSaturationShare = share < 0 ? 0.0 : std::min(share, p.curveUMax);
        }
        // The rule-4 start: the walks drive a whole saturation from the start gain.
        if (std::isfinite(job.lambda)) {
            const double g = rule4StartGainDb(job, p.sourceLufs);
            p.rule4 = true;
            // Stored relative to the reference: a start gain of 10 dB with a reference gain of 4
            // dB is kept as 6.
            p.rule4StartGainDb = g - referenceGain;
            p.rule4Rules = rule4RulesFor(job, g);
            // Only a positive limiter push raises this level. With a ceiling of -1 and a margin of
            // 0.1, a push of 2 gives 0.9, while a negative or missing push gives -1.1.
            p.rule4Rules.descentLevelDb =
                ceiling - margin + (std::isfinite(job.limiterPushDb) ? std::max(job.limiterPushDb, 0.0) : 0.0);
            // Has to follow the block above, because a whole saturation replaces the share taken
            // from the hand settings.
            p.curveSaturationShare = 1;
            cprm.clipper = curveSaturationAt(p.curveSaturation, 1.0);
            // The compressor runs only if glue was switched on by hand; untouched and switched off
            // both bypass it. p.curveCompressorActive is derived from this flag below, so it must
            // be final by then.
            if (!(handGlue && *handGlue))
                cprm.bypassCompressor = true;
        }
    }

    p.curve = true;
    p.curveRules = r;
    p.curveBudgetDb = r.curve3 ? 0.0 : v.budgetDb;
    p.curveLimiterDb = v.limiterDb;
    p.curveNeedDb = v.needDb;
    p.curveGlueDb = v.glueWantDb;
    p.curveGlueMix = v.glueMix;
    p.curveCompressorActive = ccfg.compressor && !cprm.bypassCompressor;
    p.curvePeakDb = level;
    // run() sets the limiter ceiling and the dither depth on the main and cleaner parameters only,
    // so the curve's copy gets them here.
    cprm.limiter.ceilingDbTp = ceiling - margin;
    cprm.dither.bits = static_cast<std::int32_t>(bits);
    p.curveParams = cprm;
    // run() checked p.ready before this request existed, so the curve's parameters need a check of
    // their own, after their last change.
    if (!paramsFinite(p.curveParams))
        return codeOf(AnswerCode::NotFinite);
    return 0;
}

// Returns 0 once the plan is complete. After any other answer `p` may be partly filled and should
// not be used. Facts go into members as soon as they are known, since the methods called later
// depend on them.
std::uint8_t MasterPlanning::run()
{
    const auto& source = session.source_;
    // The override of the budget resolution.
    if (master.fraction.has_value()) {
        // The finite test is needed because a NaN would slip through both range comparisons below.
        if (!finite(*master.fraction))
            return codeOf(AnswerCode::NotFinite);
        if (*master.fraction < 0.05 || *master.fraction > 1)
            return codeOf(AnswerCode::OutOfDomain);
    }
    // A key or revision of 0 means the caller named none; any other value must match the session's
    // current one.
    if ((master.sourceKey != 0 && master.sourceKey != source.key)
        || (master.revision != 0 && master.revision != session.revision()) || master.ready.kind > 1)
        return codeOf(AnswerCode::Contract);
    // A delivered master whose audio waits to be taken would be freed by the next hand-over.
    if (session.pendingToken_.job != 0)
        return codeOf(AnswerCode::OutputPending);
    if (source.channels == 0 || !session.holdsSource())
        return codeOf(AnswerCode::NoAudio);
    if (!session.mandatoryReady())
        return codeOf(AnswerCode::MandatoryUnavailable);
    channels = source.channels;
    sourceRate = source.rate;
    sourceFrames = source.frames;
    // NaN when there is no such reading; the check of the engine values further down refuses it.
    p.sourceLufs = lastReading(session.results_[static_cast<std::size_t>(Analyzer::loudness)], "integratedLufs");

    // Delivery format of the target.
    if (project.target >= rules.targetCount)
        return codeOf(AnswerCode::Contract);
    const TargetRules row = rules.row(project.target);
    // A target without a rate of its own keeps the source's.
    const std::uint32_t rowRate = row.sampleRate > 0 ? static_cast<std::uint32_t>(row.sampleRate) : sourceRate;
    // The caller may leave depth and rate at 0 to accept the target's. Stated values must equal
    // them, because a request cannot change the delivery format.
    if ((master.ready.deliveryBits != 0 && static_cast<std::int32_t>(master.ready.deliveryBits) != row.bitDepth)
        || (master.ready.deliveryRate != 0 && master.ready.deliveryRate != rowRate))
        return codeOf(AnswerCode::DeliveryFormat);
    bits = row.bitDepth > 0 ? static_cast<std::uint32_t>(row.bitDepth) : 0;

    const auto& edits = project.targetEdits;
    const LoudnessMode mode = edits.loudnessMode.touched ? edits.loudnessMode.value : row.loudnessMode;
    if (static_cast<std::uint8_t>(mode) > 16)
        return codeOf(AnswerCode::NotFinite);
    p.mode = mode;
    double target = edits.lufs.touched ? edits.lufs.value : row.lufs.toDouble();
    ceiling = edits.tp.touched ? edits.tp.value : row.tp.toDouble();
    // An asked target replaces loudness and ceiling together, and only in a curve4 mode.
    // rule4Target must be set before rule4Job() is called below, which reads it.
    if (LoudnessModes::isCurve4Mode(mode)
        && rule4TargetAsked(session.rule4TargetLoudness_, session.rule4TargetCeiling_)) {
        if (!rule4TargetValid(session.rule4TargetLoudness_, session.rule4TargetCeiling_))
            return codeOf(AnswerCode::OutOfDomain);
        target = session.rule4TargetLoudness_;
        ceiling = session.rule4TargetCeiling_;
        rule4Target = true;
    }

    // Engine values and the source's distance from the reference.
    const double reference = engineNumber(engine, "input.referenceLufs");
    const double tolerance = engineNumber(engine, "landing.toleranceLu");
    const double aim = engineNumber(engine, "landing.truePeakAimDb");
    margin = engineNumber(engine, "limiter.ceilingMarginDb");
    long long passes = 0;
    // The comparisons are written as negated ranges so that NaN fails them too. The pass count has
    // to be exactly 12, the number the landing is given later.
    if (!engineInteger(engine, "landing.passes", &passes) || passes != 12 || !finite(reference) || !finite(tolerance)
        || !finite(aim) || !finite(margin) || !finite(target) || !finite(ceiling) || !finite(p.sourceLufs)
        || !(p.sourceLufs > -120) || !(std::fabs(reference - p.sourceLufs) <= 60))
        return codeOf(AnswerCode::MandatoryUnavailable);
    // Positive when the source is quieter than the reference: -24 against -18 gives +6 dB.
    const double referenceGain = reference - p.sourceLufs;
    // A curve4 master needs a usable rule-4 job (curve4Nuke has none); an asked quiet target
    // is judged as is even when the master was asked for anyway.
    bool quietTarget = false;
    if (LoudnessModes::isCurve4Mode(mode)) {
        const experiment::Rule4 job = rule4Job(mode);
        if (!std::isfinite(job.lambda))
            return codeOf(AnswerCode::MandatoryUnavailable);
        quietTarget = rule4Target && job.quiet;
    }

    // The chain request.
    p.ready = master.ready;
    // Kind 0 means the chain is written from the project. Kind 1 brings its own chain and skips
    // the vinyl check, the delivery decision, the curve and the variants.
    fromProject = p.ready.kind == 0;
    if (fromProject) {
        writeChain(planInputs(), project.devices, p.ready);
        // The kind and delivery fields are set again after writeChain(), so they hold the caller's
        // request whatever was written.
        p.ready.kind = 0;
        p.ready.deliveryRate = master.ready.deliveryRate;
        p.ready.deliveryBits = master.ready.deliveryBits;
        vinylCheck(row);
        if (!master.force || quietTarget)
            deliveryDecision();
    }
    // Placed after both ways of obtaining a chain, so a chain supplied by the caller gets the same
    // check as one from the project.
    if (!paramsFinite(p.ready.params))
        return codeOf(AnswerCode::NotFinite);

    // Delivery rate and length.
    const bool plain = p.delivery != DeliveryMode::mastered;
    p.deliveryRate = p.delivery == DeliveryMode::asIs ? sourceRate : rowRate;
    if (p.deliveryRate < 8000 || p.deliveryRate > session.capabilities_.maxRate
        || sourceFrames > static_cast<std::uint64_t>(kMostFrames))
        return codeOf(AnswerCode::OutOfDomain);
    // A source passed through as is runs no chain, so it is not held to the chain's limits.
    if (p.delivery != DeliveryMode::asIs
        && !chainFits(static_cast<std::int32_t>(channels), p.ready.config, p.deliveryRate))
        return codeOf(AnswerCode::OutOfDomain);
    const std::int64_t frames = deliveryFramesOf(static_cast<std::int64_t>(sourceFrames), sourceRate, p.deliveryRate);
    // Keeps the length between 1 and the 32-bit limit, which makes the cast below lossless.
    if (frames < 1 || frames > kMostFrames || !deliveryRouteExists(sourceRate, p.deliveryRate))
        return codeOf(AnswerCode::TooLong);
    p.deliveryFrames = static_cast<std::int32_t>(frames);

    auto& landing = p.landing;
    landing.targetLufs = target;
    landing.ceilingDbTp = plain ? p.asIsCeilingDbTp : ceiling;
    p.ready.deliveryBits = static_cast<std::uint8_t>(bits);
    p.ready.params.dither.bits = static_cast<std::int32_t>(bits);
    // Deliveries without mastering stop here; the landing settings below are for mastered ones.
    if (plain) {
        if (channels < 1 || channels > 16)
            return codeOf(AnswerCode::Contract);
        return asIsStorage();
    }

    if (const std::uint8_t code = masteredCounts())
        return code;
    landing.toleranceLu = tolerance;
    landing.truePeakAimDb = aim;
    landing.passes = 12;
    landing.referenceGainDb = referenceGain;
    landing.targetOverReferenceDb = target - reference;
    landing.planned = true;
    landing.ceilingMarginDb = margin;
    landing.traceBuckets = static_cast<std::uint32_t>(p.traceBuckets);
    landing.limiterBudgetDb = limiterBudgetDb(engine, target);
    landing.budgetKind = 1;
    landing.limiterActiveInputDb = engineNumber(engine, "cost.limiterActiveInputDb");
    landing.cutLoudShare = engineNumber(engine, "saturation.cut.loudShare");

    bool gateOn = false;
    if (!engineBool(engine, "landing.onSourceGate", &gateOn) || !finite(landing.limiterBudgetDb)
        || !finite(landing.limiterActiveInputDb) || !finite(landing.cutLoudShare) || !(landing.cutLoudShare > 0)
        || !(landing.cutLoudShare <= 1))
        return codeOf(AnswerCode::MandatoryUnavailable);
    // The first of the two results that holds momentary rows is used. The landing takes the
    // pointer to the session's values, so that result has to stay in place while the landing is in
    // use.
    if (gateOn) {
        for (Analyzer slot : {Analyzer::loudness, Analyzer::loudnessMeasurement}) {
            const MeasurementArray* momentary =
                arrayOf(session.results_[static_cast<std::size_t>(slot)], "momentary");
            if (momentary != nullptr && momentary->values != nullptr && momentary->rows > 0) {
                landing.sourceGate = true;
                landing.sourceGateValues = momentary->values;
                landing.sourceGateCount = momentary->rows * momentary->columns;
                landing.sourceGateStep = momentary->grid.framesPerRow;
                break;
            }
        }
    }

    landing.budgetResolutionDb = master.fraction.has_value() ? *master.fraction
                                                             : engineNumber(engine, "landing.max.budgetResolutionDb");
    if (!finite(landing.budgetResolutionDb))
        return codeOf(AnswerCode::MandatoryUnavailable);
    // Manual mode keeps its target. In the others the landing aims at the engine's maximum
    // loudness, with a floor and the mode's own limiter budget. The local `target` stays
    // unchanged, and the curve code below still receives it.
    if (mode == LoudnessMode::manual) {
        landing.limiterSlopeBelow = engineNumber(engine, "landing.limiterSlopeBelow");
        landing.limiterSlopeSpacingDb = engineNumber(engine, "landing.limiterSlopeSpacingDb");
    } else {
        p.maxFloorLufs = engineNumber(engine, "landing.max.floorLufs");
        landing.targetLufs = engineNumber(engine, "landing.max.ceilingLufs");
        landing.limiterBudgetDb = maxBudgetDb(engine, mode);
        landing.maxMode = true;
        if (!finite(landing.targetLufs) || !finite(landing.limiterBudgetDb) || !finite(p.maxFloorLufs))
            return codeOf(AnswerCode::MandatoryUnavailable);
    }

    if (fromProject && LoudnessModes::isCurveMode(mode)) {
        if (const std::uint8_t code = curvePreparation(target, referenceGain))
            return code;
    } else if (fromProject) {
        if (const std::uint8_t code = chainVariants())
            return code;
    }

    auto& prm = p.ready.params;
    // Set after the chain steps, and copied to the cleaner variant so that both limit at the same
    // level: a ceiling of -1 with a margin of 0.1 gives -1.1.
    prm.limiter.ceilingDbTp = ceiling - margin;
    prm.dither.bits = static_cast<std::int32_t>(bits);
    landing.deliveryBits = bits;
    if (p.cleaner) {
        p.cleanerParams.limiter.ceilingDbTp = prm.limiter.ceilingDbTp;
        p.cleanerParams.dither.bits = prm.dither.bits;
    }
    // Limits the combined gain, not just each part: 10 dB of input gain on top of a reference gain
    // of 55 dB makes 65 and is refused.
    if (!finite(prm.inputGainDb) || !(std::fabs(prm.inputGainDb + referenceGain) <= 60)
        || !finite(prm.preLimiterGainDb))
        return codeOf(AnswerCode::NotFinite);
    if (channels < 1 || channels > 16)
        return codeOf(AnswerCode::Contract);
    // Nothing after this may switch a stage on, or the bytes counted here would no longer match
    // the chain.
    if (const std::uint8_t code = masteredStorage())
        return code;
    if (p.curve)
        p.curveLanding = curveLandingSettings(landing, p.curveRules, target, reference, p.rule4);
    return 0;
}

} // namespace korvane::session::detail
