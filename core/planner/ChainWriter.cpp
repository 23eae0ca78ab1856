/*
 * Turns the planner's findings, device settings and engine rules into the complete parameter set
 * of a mastering chain. writeChain() clears the message and fills its configuration and parameters
 * in place, calling writeDynamics() for compressor and clipper and writeLimiter() for limiter and
 * dither. Both take their on or off decisions from the finding functions, and writeChain() asks
 * these again for the configuration flags, so a flag and its parameters rest on the same inputs. A
 * number or seed that fails the range or format checks here ends the program.
 */
#include "core/planner/ChainWriter.h"

#include "core/planner/DevicePlacement.h"
#include "core/planner/EqStage.h"
#include "core/planner/Findings.h"
#include "core/planner/GlueFinding.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace korvane::session::detail {

namespace {

constexpr std::uint8_t kBool = 3;
// Marks the peak clipper figures as not applicable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/** A switch that may be left out of the document: only a boolean true is true. */
bool optionalSwitch(toml::embedded::View node)
{
    // The kind is tested first, so boolean() is called on a boolean node only.
    return node.kind() == kBool && node.boolean();
}

std::int32_t int32At(toml::embedded::View node)
{
    // Checked at 64 bits, because narrowing first would hide a value that is out of range.
    const std::int64_t n = integerAt(node);
    if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        storageOverflow();
    return static_cast<std::int32_t>(n);
}

/** The dither seed: exactly 16 lower-case hexadecimal digits, most significant first. */
std::uint64_t seedAt(toml::embedded::View node)
{
    // Sixteen digits of four bits fill the 64 bits exactly, so the shifts below lose nothing.
    // "00000000000000ff" gives 255; an upper-case digit ends the program.
    const std::string_view text = textAt(node);
    if (text.size() != 16)
        storageOverflow();
    std::uint64_t seed = 0;
    for (const char c : text) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        else
            storageOverflow();
        seed = (seed << 4) | digit;
    }
    return seed;
}

} // namespace

mastering::ClipperParams clipperParams(const Rules& rules, SaturationType shape, double driveDb, double mix)
{
    const toml::embedded::View saturation = rules.engine.find("saturation");
    // Only the asym shape reads bias and dcBlockHz from the rules; other shapes get 0 for both.
    const bool asym = shape == SaturationType::asym;
    mastering::ClipperParams p;
    p.shape = static_cast<std::int32_t>(shape);
    p.driveDb = static_cast<float>(driveDb);
    p.mix = static_cast<float>(mix);
    p.outputDb = 0.0f;
    p.bias = asym ? static_cast<float>(numberAt(saturation.find("bias"))) : 0.0f;
    p.autoComp = static_cast<float>(numberAt(saturation.find("autoComp")));
    p.dcBlockHz = asym ? static_cast<float>(numberAt(saturation.find("dcBlockHz"))) : 0.0f;
    return p;
}

void writeDynamics(const PlanInputs& inputs, const Devices& devices, mastering::MasteringChainParams& params)
{
    const toml::embedded::View compressor = inputs.rules.engine.find("compressor");
    const GlueFinding g = glueFinding(inputs, devices);

    mastering::CompressorParams& c = params.compressor;
    // Starts from the defaults, which stay in force for the curve and timing fields when the
    // compressor is off and for single values the finding leaves out.
    c = mastering::CompressorParams{};
    // Each of these texts maps to a number, and the last number also takes any text not named
    // here: a mode other than the two listed becomes 2.
    c.detector = textAt(compressor.find("detector")) == "rms" ? 1 : 0;
    c.link = textAt(compressor.find("link")) == "max" ? 0 : 1;
    const std::string_view mode = textAt(compressor.find("mode"));
    c.mode = mode == "downCompress" ? 0 : mode == "upCompress" ? 1 : 2;
    c.rmsWindowMs = numberAt(compressor.find("rmsWindowMs"));
    c.rangeDb = numberAt(compressor.find("rangeDb"));
    c.makeupDb = numberAt(compressor.find("makeupDb"));
    c.autoMakeup = optionalSwitch(compressor.find("autoMakeup"));
    // The lookahead from the rules goes into the configuration instead, in writeChain().
    c.lookaheadMs = 0.0;

    // A release time is required as well as the state, since it has no default to fall back on
    // here. Without it the compressor is bypassed at full mix.
    if (g.state == GlueState::on && g.releaseMs) {
        params.compressorMix = g.mix;
        params.bypassCompressor = false;
        c.thresholdDb = g.thresholdDb.value_or(c.thresholdDb);
        c.ratio = g.ratio.value_or(c.ratio);
        c.kneeDb = g.kneeDb.value_or(c.kneeDb);
        c.attackMs = g.attackMs.value_or(c.attackMs);
        c.releaseMs = *g.releaseMs;
    } else {
        params.compressorMix = 1.0;
        params.bypassCompressor = true;
    }

    const Layers<SaturationFields>& saturation = devices.saturation;
    const SaturationFinding s = saturationFinding(inputs, devices);
    // Written even when the clipper is bypassed, with a drive of 0 dB if the finding has none.
    params.clipper = clipperParams(inputs.rules, effective(saturation.machine.type, saturation.hand.type),
                                   s.driveDb.value_or(0.0), effective(saturation.machine.mix, saturation.hand.mix));
    params.bypassClipper = !s.on;
}

void writeLimiter(const PlanInputs& inputs, const Devices& devices, mastering::MasteringChainParams& params)
{
    const toml::embedded::View engine = inputs.rules.engine;
    const toml::embedded::View peakClipper = engine.find("limiter").find("peakClipper");
    const LimiterFinding L = limiterFinding(inputs, devices);

    mastering::LimiterParams& limiter = params.limiter;
    limiter.peakClip = false;
    limiter.overCeilingDb = 1.0;
    limiter.kneeDb = 0.0;
    limiter.ceilingDbTp = L.ceilingDbTp;
    limiter.releaseMs = L.releaseMs;
    limiter.dualRelease = L.dualRelease;
    limiter.slowReleaseMs = L.slowReleaseMs;

    // The part of the needed reduction that exceeds the cut, never negative: a need of 9 dB with a
    // cut of 6 dB leaves 3. Without a known need it stays 0.
    double excess = 0.0;
    if (L.needDb) {
        const double over = *L.needDb - L.cutDb;
        excess = over > 0.0 ? over : 0.0;
    }
    // Peak clipping needs a cutting limiter, a known need and at most 12 dB of excess. A need of
    // 20 dB with a cut of 6 dB leaves 14, so the clipper stays off and overCeilingDb comes from
    // the rules.
    if (L.cutting)
        limiter.peakClip = L.needDb.has_value() && excess <= 12.0;
    limiter.overCeilingDb = limiter.peakClip ? excess : numberAt(peakClipper.find("betweenCutDb"));
    limiter.kneeDb = numberAt(peakClipper.find("kneeDb"));
    params.peakClipCutDb = limiter.peakClip ? L.cutDb : kNaN;
    // peakClip implies that needDb holds a value, so reading it below is valid.
    if (limiter.peakClip) {
        const double lufs = targetLufsOf(inputs.rules, inputs.target, inputs.targetEdits);
        // Moves the peak from the target loudness to the reference loudness. With a ceiling of -1,
        // a need of 9, a target of -14 and a reference of -18, the result is -1 + 9 + 14 - 18 = 4.
        params.peakClipPeakDb =
            L.ceilingDbTp + *L.needDb - lufs + numberAt(engine.find("input").find("referenceLufs"));
    } else {
        params.peakClipPeakDb = kNaN;
    }
    params.bypassLimiter = false;

    const toml::embedded::View ditherTable = engine.find("dither");
    const DitherFinding D = ditherFinding(inputs, devices);
    mastering::DitherParams& dither = params.dither;
    dither.seed = mastering::DitherParams{}.seed;
    dither.autoBlank = true;
    dither.autoBlankSamples = 4096;
    dither.bits = D.bits;
    dither.shaping = D.shaping;
    dither.seed = seedAt(ditherTable.find("seed"));
    dither.autoBlank = optionalSwitch(ditherTable.find("autoBlank"));
    const double blank = std::trunc(numberAt(ditherTable.find("autoBlankSamples")));
    // Written as a negated range test so that NaN fails too. It must come before the cast, which
    // is undefined for a double outside the integer's range.
    if (!(blank >= std::numeric_limits<std::int32_t>::min() && blank <= std::numeric_limits<std::int32_t>::max()))
        storageOverflow();
    dither.autoBlankSamples = static_cast<std::int32_t>(blank);
    // Dither is switched by config.dither in writeChain(), not by this bypass.
    params.bypassDither = false;
}

void writeChain(const PlanInputs& inputs, const Devices& devices, command::MasterReady& ready)
{
    const Rules& rules = inputs.rules;
    const toml::embedded::View chain = rules.engine.find("chain");
    const toml::embedded::View compressor = rules.engine.find("compressor");
    // Clears the message before the references below are taken, so nothing from an earlier plan
    // remains and everything after writes straight into it.
    ready = command::MasterReady{};
    ready.kind = 0;
    mastering::MasteringChainConfig& config = ready.config;
    mastering::MasteringChainParams& params = ready.params;

    config.internalBlock = int32At(chain.find("internalBlock"));
    const Layers<LimiterFields>& limiter = devices.limiter;
    config.limiterLookaheadMs = effective(limiter.machine.lookaheadMs, limiter.hand.lookaheadMs);
    config.oversampleFactor = effective(limiter.machine.oversampling, limiter.hand.oversampling);
    config.tapsPerPhase = int32At(chain.find("tapsPerPhase"));
    config.compressorLookaheadMs = numberAt(compressor.find("lookaheadMs"));
    config.sidechainHpfHz = numberAt(compressor.find("sidechainHpfHz"));

    params.inputGainDb = 0.0;
    params.preLimiterGainDb = 0.0;

    // The bands are reset before writeEq() fills them, and the flag is read from the result: a
    // single band that is on switches the equaliser on.
    resetStage(params.eqBands);
    writeEq(devices, rules, params.eqBands);
    config.eq = false;
    for (const eq::BandParams& band : params.eqBands)
        config.eq = config.eq || band.on;
    params.bypassEq = false;

    const Layers<MonoBassFields>& monoBass = devices.monoBass;
    // Mono bass must be switched on, be among the devices and be offered for this target and
    // channel layout. Frequency and width are written either way.
    const bool monoOn = effectiveOn(monoBass) && inputs.hasDevice(Device::monoBass)
                        && offered(rules, inputs.target, inputs.channels, Device::monoBass);
    config.monoBass = monoOn;
    params.monoBass.enabled = monoOn;
    params.monoBass.frequencyHz = static_cast<float>(effective(monoBass.machine.fq, monoBass.hand.fq));
    params.monoBass.lowWidth = static_cast<float>(effective(monoBass.machine.width, monoBass.hand.width));
    params.bypassMonoBass = false;

    // Stereo air is off in each chain written here; its other fields get fixed values.
    config.stereoAir = false;
    params.stereoAir.enabled = false;
    params.stereoAir.frequencyHz = 6000.0f;
    params.stereoAir.gainDb = 0.0f;

    writeDynamics(inputs, devices, params);
    // Follows the state alone, while writeDynamics() also asks for a release time before it lifts
    // the bypass.
    config.compressor = glueFinding(inputs, devices).state == GlueState::on;
    config.clipper = saturationFinding(inputs, devices).on;

    writeLimiter(inputs, devices, params);
    // The limiter is part of the chain whatever the findings say, matching the bypass that
    // writeLimiter() clears.
    config.limiter = true;
    config.dither = ditherFinding(inputs, devices).on;
}

} // namespace korvane::session::detail
