/*
 * Decides whether a damage measurement can run on a given signal, how much memory it takes, and
 * how its outcome is written to the result record. plan() takes its settings from configured(),
 * then settles the 48 kHz frame count, the chain, the window grid and the byte totals; later steps
 * use earlier figures, and the first one that fails returns early. It sets possible to 1 only at
 * the very end, so test that before relying on the other numbers. publish() turns the counts and
 * worst window gathered by a job into a grade, or into a reason for having none. identical() fills
 * the same record with a perfect result without measuring any audio.
 */
#include "core/damage/Damage.h"

#include "core/planner/Rules.h"

#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

// Up to this value a double holds each whole number exactly, so byte counts within it survive a
// conversion to double.
constexpr std::int64_t byteLimit = (std::int64_t{1} << 53) - 1;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/** a + b, or false when the sum would pass the byte limit. */
bool addBytes(std::int64_t& total, std::int64_t add)
{
    // Compares with the room left instead of adding first, so the test itself cannot overflow. On
    // refusal total keeps its old value.
    if (add < 0 || add > byteLimit || total > byteLimit - add)
        return false;
    total += add;
    return true;
}

/** a x b, or false when the product would pass the byte limit. */
bool timesBytes(std::int64_t a, std::int64_t b, std::int64_t& out)
{
    // The a != 0 test guards the division; when a is 0 the product is 0 and fits.
    if (a < 0 || b < 0 || (a != 0 && b > byteLimit / a))
        return false;
    out = a * b;
    return true;
}

/** The 48 kHz frames of a window and hop setting: hopFrames and hops per window, unrounded
    checks left to the caller. */
std::int64_t hopFramesOf(double hopSeconds) { return static_cast<std::int64_t>(std::floor(48000.0 * hopSeconds + 0.5)); }

} // namespace

// Does not report errors itself: taps of another kind become 0 and floors without a container
// become NaN, and plan() refuses both values.
DamageSettings Damage::configured()
{
    DamageSettings s{};
    const toml::embedded::View table = rules().engine.find("cost").find("damage");
    s.windowSeconds = table.find("windowSeconds").value();
    s.hopSeconds = table.find("hopSeconds").value();
    s.referenceBelowDb = table.find("referenceBelowDb").value();
    const toml::embedded::View taps = table.find("resamplerTaps");
    s.resamplerTaps = taps.kind() == 1 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(taps.integer())) : 0;
    const toml::embedded::View floors = table.find("gradeFloorsOdg");
    const bool container = floors.kind() == 4 || floors.kind() == 5;
    for (std::uint32_t i = 0; i < 4; ++i)
        s.gradeFloorsOdg[i] = container ? floors.child(i).value() : nan;
    return s;
}

// A refusal returns p as far as it was filled: the settings are present, but possible has not been
// set to 1.
DamagePlan Damage::plan(std::uint32_t rate, std::uint64_t frames, std::int32_t channels,
                        mastering::MasteringChainConfig config)
{
    DamagePlan p{};
    p.settings = configured();
    const DamageSettings& s = p.settings;
    bool usable = std::isfinite(s.windowSeconds) && std::isfinite(s.hopSeconds) && s.hopSeconds > 0.0 &&
                  std::isfinite(s.referenceBelowDb) && s.resamplerTaps >= 8;
    for (double f : s.gradeFloorsOdg)
        usable = usable && std::isfinite(f);
    if (!usable || frames < 1 || frames > 2147483647u || (channels != 1 && channels != 2))
        return p;
    p.chain = config;
    p.chain.dither = false;

    if (rate == 48000) {
        p.resample = 0;
        p.frames = static_cast<std::int64_t>(frames);
    } else {
        p.resample = 1;
        p.shape = DamageResampler::shapeFor(rate, s.resamplerTaps);
        if (!p.shape.ok)
            return p;
        p.frames = DamageResampler::outFrames(p.shape, static_cast<std::int64_t>(frames));
        // Checked again because upsampling adds frames: 400000000 frames at 8000 Hz pass the first
        // test but become 2400000000 at 48 kHz.
        if (p.frames < 1 || p.frames > 2147483647)
            return p;
    }

    mastering::MasteringChainPlan chainPlan{};
    if (!mastering::MasteringChain::plan(channels, p.chain, chainPlan, 48000.0))
        return p;
    const std::uint64_t chainStorage = mastering::MasteringChain::storageBytes(chainPlan);
    if (chainStorage == 0 || chainStorage > static_cast<std::uint64_t>(byteLimit))
        return p;
    const std::int64_t chainBytes = static_cast<std::int64_t>(chainStorage);

    p.hopFrames = hopFramesOf(s.hopSeconds);
    // Rounds to the nearest whole number of hops: a 1.0 s window with a 0.25 s hop gives 4. The
    // negated range test below also turns away NaN.
    const double hops = std::floor(s.windowSeconds / s.hopSeconds + 0.5);
    if (p.hopFrames < 1 || !(hops >= 1.0 && hops <= 4.0))
        return p;
    p.hopsPerWindow = static_cast<std::int32_t>(hops);

    const std::int64_t windowFrames = p.hopsPerWindow * p.hopFrames;
    // A signal shorter than one window needs a model only as long as itself.
    const DamageModel::Plan model =
        DamageModel::plan(static_cast<std::uint32_t>(channels),
                          static_cast<std::uint64_t>(p.frames < windowFrames ? p.frames : windowFrames));
    if (!model.ok)
        return p;
    std::int64_t modelBytes = 0;
    std::int64_t complexBytes = 0;
    if (!timesBytes(8, model.doubles, modelBytes) || !timesBytes(16, model.complexValues, complexBytes) ||
        !addBytes(modelBytes, complexBytes))
        return p;

    const double blocks = static_cast<double>(p.frames) / 4800.0;
    if (!(blocks <= 2147483639.0))
        return p;
    // Whole 4800-frame blocks counted once rounded down and once rounded up: 12000 frames are 2.5
    // blocks, so 2 + 3 = 5.
    const std::int64_t pair = static_cast<std::int64_t>(std::trunc(blocks)) + static_cast<std::int64_t>(std::ceil(blocks));

    std::int64_t workBytes = 0;
    std::int64_t resamplerBytes = 0;
    if (p.resample) {
        // The bracket equals DamageResampler::maxOutputs() for 1024 input frames, at 12 bytes per
        // frame and channel. From 44100 Hz that is 163840 / 147 + 2 = 1116 frames; without
        // resampling it is 1024 frames, hence 12288 below.
        workBytes = channels * (static_cast<std::int64_t>(p.shape.up) * 1024 / p.shape.down + 2) * 12;
        // Mirrors the two arrays of doubles that DamageResampler::prepare() allocates, the
        // coefficients and the history. Change both places together.
        resamplerBytes = 8 * (p.shape.totalTaps + 2 * channels * static_cast<std::int64_t>(p.shape.tapsPerPhase));
    } else {
        workBytes = channels * std::int64_t{12288};
    }

    std::int64_t bytes = 0;
    std::int64_t twoChains = 0;
    std::int64_t models = 0;
    // The total holds two chains and one model per hop of the window, since that many windows
    // overlap at a time. Any step that passes byteLimit ends the plan.
    if (!timesBytes(2, chainBytes, twoChains) || !addBytes(bytes, twoChains) ||
        !timesBytes(p.hopsPerWindow, modelBytes, models) || !addBytes(bytes, models) || !addBytes(bytes, 48) ||
        !addBytes(bytes, 16 * pair + 192) || !addBytes(bytes, workBytes) || !addBytes(bytes, resamplerBytes))
        return p;
    // A further 65536 bytes go on top, so a total of 2^53 - 65536 or more is refused.
    if ((bytes & ~std::int64_t{65535}) == (std::int64_t{1} << 53) - 65536 || !addBytes(bytes, 65536))
        return p;
    p.bytes = bytes;

    std::int64_t scratch = modelBytes;
    // Scratch is the largest single need, not the sum.
    const std::int64_t candidates[4] = {chainBytes, 8 * pair + 96, workBytes, p.resample ? 8 * p.shape.totalTaps : 0};
    for (std::int64_t c : candidates)
        if (c > scratch)
            scratch = c;
    p.scratchBytes = scratch;
    p.replayPeakBytes = channels * p.frames * 4;
    p.replayBytes = channels * p.frames * 8 + 8192;
    p.possible = 1;
    p.reason = code(MeasurementReason::none);
    return p;
}

// Reports the best grade with zero loss, yet still counts windows so that the record has the same
// shape as a measured one.
void Damage::identical(std::uint32_t rate, std::uint64_t frames, MasterDamage& damage)
{
    const DamageSettings s = configured();
    damage.windowSeconds = s.windowSeconds;
    damage.hopSeconds = s.hopSeconds;
    std::int64_t n = static_cast<std::int64_t>(frames < 2147483647u ? frames : 2147483647u);
    if (rate != 48000) {
        const DamageResampler::Shape shape = DamageResampler::shapeFor(rate, s.resamplerTaps);
        n = shape.ok ? DamageResampler::outFrames(shape, n) : 0;
    }
    std::uint32_t windows = n > 0 ? 1 : 0;
    if (std::isfinite(s.windowSeconds) && std::isfinite(s.hopSeconds) && s.hopSeconds > 0.0 && n > 0) {
        const std::int64_t hopFrames = hopFramesOf(s.hopSeconds);
        const double k = std::floor(s.windowSeconds / s.hopSeconds + 0.5);
        if (hopFrames > 0 && k > 0.0 && k < 2147483648.0) {
            // The first window covers k hops and each later one adds a hop, until the signal is
            // covered; a partial tail counts as a window. With 12000-frame hops and k = 4, 48000
            // frames give 1 window and 50000 give 2.
            std::int64_t covered = static_cast<std::int64_t>(k) * hopFrames;
            while (covered < n) {
                covered += hopFrames;
                ++windows;
            }
        }
    }
    // Empty input or a refused rate still reports one window.
    if (windows < 1)
        windows = 1;
    damage.state = code(DamageState::graded);
    damage.reason = code(MeasurementReason::none);
    damage.basis = 2;
    damage.grade = 5;
    damage.odg = 0.0;
    damage.distortionIndex.reset();
    damage.worstStartSeconds = 0.0;
    damage.windowsGraded = windows;
    damage.windowsAudible = 0;
    damage.windowsFailed = 0;
    damage.audibleShare = 0.0;
    damage.loudnessGapLu = 0.0;
}

// A recorded failure overrides everything gathered and clears the optional values, so no partial
// figures are shown beside it.
void Damage::publish(MasterDamage& damage) const
{
    damage.windowSeconds = jobPlan.settings.windowSeconds;
    damage.hopSeconds = jobPlan.settings.hopSeconds;
    if (failure != MeasurementReason::none) {
        damage.state = code(DamageState::notGraded);
        damage.reason = failure;
        damage.basis = 0;
        damage.grade = 0;
        damage.windowsGraded = 0;
        damage.windowsAudible = 0;
        damage.windowsFailed = 0;
        damage.odg.reset();
        damage.distortionIndex.reset();
        damage.worstStartSeconds.reset();
        damage.audibleShare.reset();
        damage.loudnessGapLu.reset();
        return;
    }
    damage.windowsGraded = windowsGraded;
    damage.windowsAudible = windowsAudible;
    damage.windowsFailed = windowsFailed;
    // The gap needs both loudness values and a finished job; otherwise the field is left as the
    // caller passed it.
    if (std::isfinite(masterLufs) && std::isfinite(referenceLufs) && state == DamageJobState::finished)
        damage.loudnessGapLu = masterLufs - referenceLufs;
    if (windowsGraded > 0) {
        damage.state = code(DamageState::graded);
        damage.reason = code(MeasurementReason::none);
        damage.basis = worst.status == WindowStatus::transparent ? 2 : 1;
        const double c = worst.gradeOdg;
        const double* floors = jobPlan.settings.gradeFloorsOdg;
        // The first floor reached decides, so the floors must run from high to low. With floors of
        // -0.5, -1.5, -2.5 and -3.5, a value of -1.2 misses the first, meets the second and gets
        // grade 4.
        damage.grade = c >= floors[0] ? 5 : c >= floors[1] ? 4 : c >= floors[2] ? 3 : c >= floors[3] ? 2 : 1;
        damage.odg = c;
        if (std::isfinite(worst.distortionIndex))
            damage.distortionIndex = worst.distortionIndex;
        // worstStart counts hops, not frames: hop 10 at 12000 frames per hop is 120000 / 48000 =
        // 2.5 s.
        damage.worstStartSeconds = static_cast<double>(jobPlan.hopFrames * worstStart) / 48000.0;
        damage.audibleShare = static_cast<double>(windowsAudible) / static_cast<double>(windowsGraded);
        return;
    }
    damage.state = code(DamageState::notGraded);
    // Nothing could be graded, so the causes are tried in a fixed order, and non-finite data wins
    // when several were seen.
    if (sawNonFinite) {
        damage.reason = code(MeasurementReason::nonFinite);
        damage.basis = 4;
    } else if (sawOverRange) {
        damage.reason = code(MeasurementReason::unsupported);
        damage.basis = 6;
    } else if (sawNoValue) {
        // 24000 frames are half a second at 48 kHz; anything shorter is blamed on length rather
        // than on a lack of signal.
        damage.reason = jobPlan.frames < 24000 ? code(MeasurementReason::tooShort) : code(MeasurementReason::noSignal);
        damage.basis = 5;
    } else {
        damage.reason = code(MeasurementReason::noSignal);
        damage.basis = 3;
    }
}

} // namespace korvane::session::detail
