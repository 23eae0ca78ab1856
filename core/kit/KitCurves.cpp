// The Kit's drawing curves: the equaliser response, the saturation transfer and the low end.
#include "core/kit/Kit.h"

#include "core/mastering/clipper/ClipperCurve.h"
#include "core/math/math.h"
#include "core/planner/ChainWriter.h"
#include "core/planner/EqCurve.h"
#include "core/planner/EqStage.h"
#include "core/planner/Rules.h"
#include "core/numbers/FloatingPointEnvironment.h"

#include <cmath>
#include <limits>

namespace korvane::session {

namespace {

// The equaliser curve fills exactly this many points, however long the caller's span is.
constexpr std::size_t kEqPoints = 128;
// 128 steps of 1/64 plus one closing point, so that -1, 0 and 1 are all sampled exactly.
constexpr std::size_t kSaturationPoints = 129;

// The finite test runs first, so a knob's own range check is never asked about NaN or infinity.
bool inDomain(const detail::Knob& knob, double value, unsigned rate)
{
    return std::isfinite(value) && knob.accepts(value, rate);
}

} // namespace

KitEqCurve Kit::eqCurve(const KitEq& eq, double sampleRate, std::span<EqPoint> points)
{
    if (detail::floatingPointEnvironmentUnfit())
        return {KitStatus::environment};
    if (points.size() < kEqPoints)
        return {KitStatus::tooSmall};
    // Written as a negated range so that NaN fails too. The upper bound is the largest 32-bit
    // unsigned value, which keeps the cast to `rate` below defined, and the floor test refuses
    // fractions such as 44100.5.
    if (!(sampleRate >= 8000.0 && sampleRate <= 4294967295.0) || sampleRate != std::floor(sampleRate))
        return {KitStatus::invalid};
    const detail::Rules rules = detail::rules();
    const auto rate = static_cast<unsigned>(sampleRate);
    const BandsFields<Value>& b = eq.bands;
    if (!inDomain(rules.hpfFq, eq.hpf.fq, rate) || !rules.slope(eq.hpf.slope) || !inDomain(rules.tiltDb, eq.tilt.db, rate)
        || !inDomain(rules.lowDb, eq.low.db, rate) || !inDomain(rules.bandsBody, b.body, rate)
        || !inDomain(rules.bandsMud, b.mud, rate) || !inDomain(rules.bandsForward, b.forward, rate)
        || !inDomain(rules.bandsBrightness, b.brightness, rate) || !inDomain(rules.bandsAir, b.air, rate))
        return {KitStatus::invalid};

    // The same stage feeds both the curve and the finding, so the two describe one filter chain.
    detail::EqStage stage;
    detail::resetStage(stage);
    detail::writeEq(eq.hpf, eq.tilt, eq.low, eq.bands, rules, stage);
    detail::eqCurve(stage, sampleRate, points.first(kEqPoints));
    return {KitStatus::ok, detail::eqFinding(stage, rules, sampleRate)};
}

KitCurve Kit::saturationCurve(SaturationType type, double driveDb, double mix, std::span<double> out)
{
    if (detail::floatingPointEnvironmentUnfit())
        return {KitStatus::environment};
    const auto shape = static_cast<std::int32_t>(type);
    // Zero and 2 to 7 pass; 1 is refused like any number outside the enumeration.
    if (shape != 0 && !(shape >= 2 && shape <= 7))
        return {KitStatus::invalid};
    const detail::Rules rules = detail::rules();
    // -0.0 passes, because it does not compare less than zero.
    if (!std::isfinite(driveDb) || driveDb < 0.0 || !inDomain(rules.saturationMix, mix, 0))
        return {KitStatus::invalid};
    const mastering::ClipperCurve curve =
        mastering::ClipperCurve::configure(detail::clipperParams(rules, type, driveDb, mix));
    // 0 dB gives 0 and 20 dB gives 9. A finite but huge `driveDb` overflows to infinity here and
    // is refused before anything is written.
    const float drive = static_cast<float>(math::exp10(driveDb / 20.0) - 1.0);
    if (!std::isfinite(curve.drive) || !std::isfinite(drive))
        return {KitStatus::invalid};
    // The count returned is in x/y pairs, so the caller needs twice as many doubles.
    if (out.size() < 2 * kSaturationPoints)
        return {KitStatus::tooSmall, kSaturationPoints};
    for (std::size_t i = 0; i < kSaturationPoints; ++i) {
        // Index 0 gives -1, 64 gives 0 and 128 gives 1; multiples of 1/64 are exact in float.
        const auto x = static_cast<float>(static_cast<double>(i) / 64.0 - 1.0);
        out[2 * i] = x;
        out[2 * i + 1] = mastering::ClipperCurve::stageCurve(curve, x);
    }
    return {KitStatus::ok, kSaturationPoints};
}

KitCurve Kit::lowEndCurve(std::span<const double> hz, std::span<const double> power, double lowHz, double highHz,
                          std::span<double> out)
{
    if (detail::floatingPointEnvironmentUnfit())
        return {KitStatus::environment};
    if (hz.size() != power.size() || !std::isfinite(lowHz) || !std::isfinite(highHz) || !(lowHz <= highHz))
        return {KitStatus::invalid};
    // The first pass checks every bin, even those outside the band, so bad input leaves `out`
    // untouched.
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        if (!std::isfinite(hz[i]) || !(hz[i] > 0.0) || !std::isfinite(power[i]) || power[i] < 0.0)
            return {KitStatus::invalid};
        if (lowHz <= hz[i] && hz[i] <= highHz)
            ++count;
    }
    // A single point draws no line. This comes before the size check, so an empty `out` is fine
    // here.
    if (count < 2)
        return {KitStatus::ok, 0};
    // Halving the size rather than doubling the count cannot overflow; 7 doubles hold 3 pairs.
    if (out.size() / 2 < count)
        return {KitStatus::tooSmall, count};
    std::size_t at = 0;
    for (std::size_t i = 0; i < hz.size(); ++i) {
        // Must stay the same inclusive test as in the counting pass, or the writes could run past
        // the checked room.
        if (!(lowHz <= hz[i] && hz[i] <= highHz))
            continue;
        out[at++] = hz[i];
        // Silence is given as minus infinity explicitly; a power of 0.01 gives -20 dB.
        out[at++] = power[i] == 0.0 ? -std::numeric_limits<double>::infinity() : 10.0 * math::log10(power[i]);
    }
    return {KitStatus::ok, count};
}

} // namespace korvane::session
