/*
 * Evaluates the equaliser as a frequency response, finds its largest deviation, and converts
 * between a high-pass cutoff and the loss it causes. Bands are first designed into filter sections
 * in a fixed-size store, then levelDb() adds up the sections' decibels at each requested
 * frequency. The finding runs that path three times over one grid, for the total, the tilt and the
 * low shelf, so the three can be compared point by point. It relies on the stage order: high-pass
 * at index 0, tilt at 1, low shelf at 2, the bands after them.
 */
#include "core/planner/EqCurve.h"

#include "core/math/math.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace korvane::session::detail {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kCurveSections = 16;
constexpr std::size_t kLossSections = 9;
constexpr std::size_t kGridPoints = 128;

// Keeps designs clear of 0 Hz and of half the sample rate, where the tangent and sine terms break
// down. At 48000 Hz the ceiling is 23520 Hz.
double clampHz(double hz, double rate)
{
    if (hz < 10.0)
        return 10.0;
    return std::min(hz, 0.49 * rate);
}

double gainOf(double db)
{
    return math::exp10(db / 20.0);
}

/** Designs the enabled bands into `store`; sections beyond the store are dropped. */
std::size_t design(std::span<const eq::BandParams> bands, double rate, std::span<BandSection> store)
{
    std::size_t count = 0;
    const auto append = [&](const BandSection& s) {
        if (count < store.size())
            store[count++] = s;
    };
    for (const eq::BandParams& band : bands) {
        const auto type = static_cast<std::uint32_t>(band.type);
        // Bands that are off are skipped before the type is examined, so an unsupported type from
        // 4 to 7 traps just when it is on.
        if (!band.on || type > 8)
            continue;
        const eq::LaneParams& lane = band.lanes[0];
        const double hz = clampHz(lane.freq, rate);
        switch (type) {
        case 0:
            append(bellSection(hz, rate, lane.Q, gainOf(lane.gainDb)));
            break;
        case 1:
            append(shelfSection(ShelfKind::low, hz, rate, gainOf(lane.gainDb), lane.Q));
            break;
        case 2:
            append(shelfSection(ShelfKind::high, hz, rate, gainOf(lane.gainDb), lane.Q));
            break;
        case 3:
            // This design can add several sections, so it gets the store and the running count and
            // appends for itself.
            highPassSections(lane.slope, hz, rate, store, count);
            break;
        case 8:
            // A tilt is two opposite shelves at one frequency: +3 dB lowers the bass by 3 dB and
            // raises the treble by 3 dB.
            if (lane.slope == 6) {
                append(lowShelfFirstOrder(hz, rate, gainOf(-lane.gainDb)));
                append(highShelfFirstOrder(hz, rate, gainOf(lane.gainDb)));
            } else {
                append(lowShelfFallback(hz, rate, gainOf(-lane.gainDb)));
                append(highShelfFallback(hz, rate, gainOf(lane.gainDb)));
            }
            break;
        default:
            storageOverflow();
        }
    }
    return count;
}

void curveOfProject(const Project& project, const Rules& rules, double rate, std::span<EqPoint> points,
                    bool withHighPass)
{
    EqStage stage;
    resetStage(stage);
    writeEq(project.devices, rules, stage);
    if (!withHighPass)
        stage[0].on = false;
    eqCurve(stage, rate, points);
}

} // namespace

double levelDb(std::span<const BandSection> sections, double hz, double rate)
{
    // Evaluates the sections on the unit circle. The imaginary parts carry the opposite sign to
    // z^-1, which doesn't matter because they are squared. The sines and cosines depend on the
    // frequency alone, so they are computed once for the whole set.
    const double w = 2.0 * kPi * hz / rate;
    const double c1 = math::cos(w);
    const double s1 = math::sin(w);
    const double c2 = math::cos(2.0 * w);
    const double s2 = math::sin(2.0 * w);
    double level = 0.0;
    for (const BandSection& s : sections) {
        const double nr = s.b0 + s.b1 * c1 + s.b2 * c2;
        const double ni = s.b1 * s1 + s.b2 * s2;
        const double dr = 1.0 + s.a1 * c1 + s.a2 * c2;
        const double di = s.a1 * s1 + s.a2 * s2;
        const double ratio = (nr * nr + ni * ni) / (dr * dr + di * di);
        level += 10.0 * math::log10(std::max(ratio, 1e-24));
    }
    return level;
}

void eqCurve(std::span<const eq::BandParams> bands, double rate, std::span<EqPoint> points)
{
    std::array<BandSection, kCurveSections> store{};
    const std::size_t count = design(bands, rate, store);
    const std::span<const BandSection> sections(store.data(), count);
    const double top = std::min(0.49 * rate, 20000.0);
    const double span = math::log2(top / 20.0);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Equal steps in octaves: three points up to 20 kHz fall at 20, about 632 and 20000 Hz. A
        // single point is handled apart because n - 1 would be a zero divisor.
        const double hz = n == 1 ? 20.0 : 20.0 * math::exp2(static_cast<double>(i) * span / static_cast<double>(n - 1));
        points[i].hz = hz;
        points[i].db = count == 0 ? 0.0 : levelDb(sections, hz, rate);
    }
}

void eqCurve(const Project& project, const Rules& rules, double rate, std::span<EqPoint> points)
{
    curveOfProject(project, rules, rate, points, true);
}

void eqOnlyCurve(const Project& project, const Rules& rules, double rate, std::span<EqPoint> points)
{
    curveOfProject(project, rules, rate, points, false);
}

EqFinding eqFinding(const Devices& devices, const Rules& rules, double rate)
{
    EqStage stage;
    resetStage(stage);
    writeEq(devices, rules, stage);
    return eqFinding(stage, rules, rate);
}

EqFinding eqFinding(const EqStage& stage, const Rules& rules, double rate)
{
    std::array<EqPoint, kGridPoints> total{};
    std::array<EqPoint, kGridPoints> tilt{};
    std::array<EqPoint, kGridPoints> low{};
    const std::span<const eq::BandParams> bands(stage);
    eqCurve(bands.subspan(1), rate, total);
    eqCurve(bands.subspan(1, 1), rate, tilt);
    eqCurve(bands.subspan(2, 1), rate, low);
    EqFinding f;
    // Starting below zero makes the first grid point count even on a flat curve, which then
    // reports 20 Hz, 0 dB and tilt. A later point has to be strictly larger to replace it.
    double best = -1.0;
    for (std::size_t k = 0; k < kGridPoints; ++k) {
        const double t = total[k].db;
        if (!(std::fabs(t) > best))
            continue;
        best = std::fabs(t);
        f.hz = total[k].hz;
        f.db = t;
        const double tt = std::fabs(tilt[k].db);
        const double lo = std::fabs(low[k].db);
        // Decibels of cascaded sections add, so what remains after tilt and low shelf is the
        // bands' share. With a total of 5 dB, tilt 1 and low 1.5, the rest is 2.5 and the bands
        // are named. The bands must exceed both others; equal tilt and low shares go to tilt.
        const double rest = std::fabs(t - tilt[k].db - low[k].db);
        if (tt < rest && lo < rest)
            f.device = Device::bands;
        else if (lo > tt)
            f.device = Device::low;
        else
            f.device = Device::tilt;
    }
    // A deviation exactly at the warning level does not warn.
    f.warn = numberAt(rules.engine.find("eq").find("curve").find("warnDb")) < best;
    return f;
}

double highPassLossDb(double cutoffHz, int slopeDbPerOct, double rate, double atHz)
{
    std::array<BandSection, kLossSections> store{};
    std::size_t count = 0;
    highPassSections(slopeDbPerOct, clampHz(cutoffHz, rate), rate, store, count);
    if (count == 0)
        return 0.0;
    return -levelDb(std::span<const BandSection>(store.data(), count), atHz, rate);
}

// Bisects on the cutoff, relying on the loss at a fixed frequency growing as the cutoff rises.
double highPassCutoffFor(double atHz, double lossDb, int slopeDbPerOct, double rate)
{
    if (lossDb <= highPassLossDb(10.0, slopeDbPerOct, rate, atHz))
        return 10.0;
    double lo = 10.0;
    // The search stops at atHz, so a loss greater than the filter has at its own cutoff yields a
    // result close to atHz.
    double hi = std::max(10.0, std::min(0.49 * rate, atHz));
    for (int i = 0; i < 200; ++i) {
        const double mid = lo + (hi - lo) / 2.0;
        // Ends the loop once lo and hi are neighbouring doubles and no value fits between them.
        if (!(mid > lo && mid < hi))
            break;
        // lo moves just to cutoffs whose loss is below the limit, which is why lo and not hi is
        // returned.
        if (lossDb > highPassLossDb(mid, slopeDbPerOct, rate, atHz))
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace korvane::session::detail
