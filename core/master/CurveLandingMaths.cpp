/*
 * Does the arithmetic behind a curve landing without keeping state: planning the limiter, glue and
 * needle cut, mapping the lever to clipper settings, and choosing what follows a try. Reductions
 * are positive dB and become linear gains wherever wet and dry paths are blended. The needle
 * functions run in order: columns are sized, filled by the scan, then ranked in place, which
 * destroys their time order. The decision treats the tries as points of limiter reduction against
 * saturation and searches for the saturation that meets the plan. Many tests have the form !(x >
 * 0) so that NaN takes the fallback branch too.
 */
#include "core/master/CurveLandingMaths.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {
namespace {

constexpr double kLn10 = 2.302585092994045684;

double gainOfDb(double reductionDb) { return math::exp10(-reductionDb / 20.0); }

double dbOfGain(double gain) { return -20.0 * math::log10(gain); }

/** min(v, cap) that leaves v when cap is NaN. */
double capped(double v, double cap) { return std::isnan(cap) ? v : std::min(v, cap); }

} // namespace

bool curveComparable(const CurveTry& a, const CurveTry& b)
{
    if (!(a.cutDb > 0) && !(b.cutDb > 0))
        return true;
    // What has to agree is the clip threshold, peak minus cut: -1 less 2 and -0.5 less 2.5 both
    // give -3 dB and are comparable. A NaN makes the tries not comparable.
    return std::fabs((a.cutPeakDb - a.cutDb) - (b.cutPeakDb - b.cutDb)) <= 0.01;
}

double curveLimiterDb(const CurveRules& rules, double needDb)
{
    if (!(needDb > 0))
        return 0.0;
    // This is limiterA times the natural logarithm of 1 + need / limiterB, so the reduction grows
    // ever more slowly. With both constants at 2, a need of 4 dB plans about 2.2 dB; the minimum
    // keeps the plan from exceeding the need.
    const double planned = rules.limiterA * kLn10 * math::log10(1.0 + needDb / rules.limiterB);
    return std::min(planned, needDb);
}

double curveGlueKnobDb(double blendDb, double mix, double capDb)
{
    if (!(blendDb > 0) || !(mix > 0))
        return 0.0;
    // Solves the blend for the wet gain: 3 dB at mix 0.5 needs (0.708 - 0.5) / 0.5 = 0.416, or
    // about 7.6 dB. When the dry path alone is already too loud, w is not positive and the cap is
    // returned.
    const double w = (gainOfDb(blendDb) - (1.0 - mix)) / mix;
    if (!(w > 0))
        return capDb;
    return capped(dbOfGain(std::min(w, 1.0)), capDb);
}

double curveBlendDb(double knobDb, double mix)
{
    const double g = (1.0 - mix) + mix * gainOfDb(knobDb);
    if (!(g > 0))
        return 0.0;
    return dbOfGain(g);
}

double curveMixFor(double knobDb, double blendDb)
{
    if (!(blendDb > 0))
        return 0.0;
    // A wet path with no more reduction than wanted is used in full. Returning here also keeps the
    // divisor below from being zero.
    if (!(knobDb > blendDb))
        return 1.0;
    const double m = (1.0 - gainOfDb(blendDb)) / (1.0 - gainOfDb(knobDb));
    if (!(m > 0))
        return 0.0;
    return std::min(m, 1.0);
}

double curveKnobDb(const CurveSaturation& sat, double u)
{
    if (std::isnan(u))
        return u;
    // Up to 1 the lever moves only the mix and the knob stays fixed; above 1 the mix is full and
    // the knob grows. With knobDb 4, a lever of 0.5 gives 4 dB and 1.5 gives 6 dB.
    return u > 1.0 ? u * sat.knobDb : sat.knobDb;
}

mastering::ClipperParams curveSaturationAt(const CurveSaturation& sat, double u)
{
    mastering::ClipperParams p = sat.clipper;
    const double mix = std::isnan(u) ? u : (u < 0 ? 0.0 : std::min(u, 1.0));
    const double k = curveKnobDb(sat, u);
    // The scale acts on the linear gain above 1, not on the dB value: a knob of 6 dB at scale 0.5
    // drives about 3.5 dB.
    const double drive = 20.0 * math::log10(1.0 + sat.driveScale * (math::exp10(k / 20.0) - 1.0));
    p.mix = static_cast<float>(mix);
    p.driveDb = static_cast<float>(drive);
    return p;
}

std::int64_t needlesWidth(double rate)
{
    const double w = std::floor(rate * 0.01 + 0.5);
    // The upper bound keeps the conversion to a 64-bit integer in range; NaN and rates too low for
    // one frame give a width of 1.
    if (!(w >= 1.0) || !(w < 9.0e18))
        return 1;
    return static_cast<std::int64_t>(w);
}

std::int64_t needlesColumns(std::int64_t frames, std::int64_t width)
{
    if (frames < 1 || width < 1)
        return 0;
    return frames / width + (frames % width != 0 ? 1 : 0);
}

void needlesScan(const float* const* channels, int channelCount, std::int64_t from, std::int64_t to,
                 std::int64_t width, float* columns)
{
    if (from >= to || width < 1 || columns == nullptr)
        return;
    for (std::int64_t f = from; f < to; ++f) {
        float& column = columns[f / width];
        // A column is cleared only at its first frame, so a scan can stop mid-column and resume
        // there later, provided the ranges follow one another without gaps.
        if (f % width == 0)
            column = 0.0f;
        for (int c = 0; c < channelCount; ++c) {
            const float a = std::fabs(channels[c][f]);
            if (a > column)
                column = a;
        }
    }
}

double needlesDb(float* columns, std::int64_t count)
{
    if (count <= 0 || columns == nullptr)
        return 0.0;
    const auto at99 = static_cast<std::int64_t>(0.99 * static_cast<double>(count - 1));
    const auto at999 = static_cast<std::int64_t>(0.999 * static_cast<double>(count - 1));
    // NaN orders below every number, so the heap keeps a strict weak order.
    const auto less = [](float a, float b) { return std::isnan(a) ? !std::isnan(b) : a < b; };
    std::make_heap(columns, columns + count, less);
    // Each pop puts the largest remaining value at the end, so stopping at the 99% rank sorts just
    // the top part, which includes the 99.9% rank. For 1001 columns these are indices 990 and 999.
    for (std::int64_t end = count; end > at99; --end)
        std::pop_heap(columns, columns + end, less);
    const double q99 = columns[at99];
    const double q999 = columns[at999];
    if (!(q99 > 0) || !std::isfinite(q999))
        return 0.0;
    return std::max(0.0, 20.0 * math::log10(q999 / q99));
}

double curveCutDb(const CurveRules& rules, double needlesDb, double budgetDb, double limiterDb, double glueDb)
{
    if (!(needlesDb > 0) || !std::isfinite(needlesDb))
        return 0.0;
    // The cut gets only what limiter and glue leave of the budget: 6 - 3 - 1 leaves 2 dB, even if
    // the needles are 5 dB high. A room that is not finite allows no cut.
    double room = budgetDb - limiterDb - glueDb;
    if (!std::isfinite(room))
        room = 0.0;
    return std::max(0.0, std::min({needlesDb, rules.cutMaxDb, room}));
}

namespace {

/** True when the candidate c replaces the best b. */
bool curveReplaces(const CurveRules& rules, double planDb, const CurveTry& c, const CurveTry& b)
{
    // The tests run by rank: a held cut, a finite reading, being within tolerance, lying at or
    // below the plan, and last the distance. Equal distances favour the candidate, which is the
    // later try.
    if (c.cutHeld != b.cutHeld)
        return c.cutHeld;
    const double d = c.limiterDb - planDb;
    const double e = b.limiterDb - planDb;
    if (!std::isfinite(d))
        return !std::isfinite(e);
    if (!std::isfinite(e))
        return true;
    const bool dIn = std::fabs(d) <= rules.toleranceDb;
    const bool eIn = std::fabs(e) <= rules.toleranceDb;
    if (dIn != eIn)
        return dIn;
    if (!dIn && (d > 0) != (e > 0))
        return d <= 0;
    return std::fabs(d) <= std::fabs(e);
}

} // namespace

std::int32_t curveBest(const CurveRules& rules, double planDb, const CurveTry* tries, std::int32_t count)
{
    std::int32_t best = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const CurveTry& t = tries[i];
        if (!t.underCeiling || !t.met)
            continue;
        if (best < 0 || curveReplaces(rules, planDb, t, tries[best]))
            best = i;
    }
    return best;
}

CurveDecision curveDecide(const CurveRules& rules, double planDb, double budgetDb, const CurveTry* tries,
                          std::int32_t count, double uMax)
{
    CurveDecision out;
    if (count < 1 || tries == nullptr)
        return CurveDecision{.stop = 1};
    const bool more = count < rules.renders;
    const std::int32_t o = curveBest(rules, planDb, tries, count);
    const CurveTry& last = tries[count - 1];
    const auto stopWith = [](std::uint8_t stop, std::int32_t best) {
        CurveDecision d;
        d.stop = stop;
        d.best = best;
        return d;
    };
    // Runs the same lever again when the try missed its target or its cut, since such a reading is
    // no ground for moving the lever.
    const auto sameLever = [&] {
        CurveDecision d;
        d.goOn = true;
        d.nextU = last.u;
        d.best = o;
        return d;
    };
    const double diff = last.limiterDb - planDb;
    if (!last.underCeiling || !std::isfinite(diff))
        return stopWith(1, o);
    // Without a budget there is no plan to search for; tries repeat only until one meets its
    // target with the cut held, or the renders run out.
    if (!(budgetDb > 0)) {
        if (last.met)
            return (last.cutHeld || !more) ? stopWith(6, -1) : sameLever();
        return more ? sameLever() : stopWith(6, -1);
    }
    if (!last.met)
        return more ? sameLever() : stopWith(1, o);
    if (last.cutHeld && std::fabs(diff) <= rules.toleranceDb)
        return stopWith(0, count - 1);
    if (diff > 0 && last.u >= uMax)
        return (last.cutHeld || !more) ? stopWith(2, o) : sameLever();
    if (diff < 0 && last.u <= 0)
        return (last.cutHeld || !more) ? stopWith(3, o) : sameLever();
    if (!more)
        return stopWith(5, -1);

    const double v = last.saturationDb;
    // With one try the slope is taken from the rules: at -0.5, a limiter 1 dB over plan asks for 2
    // dB more saturation.
    double w = diff / rules.lever;
    if (count >= 2) {
        const CurveTry& p = tries[count - 2];
        const double dp = p.limiterDb - planDb;
        const double ds = v - p.saturationDb;
        if (p.underCeiling && p.met && curveComparable(p, last) && std::isfinite(dp) && std::isfinite(ds)
            && std::fabs(ds) >= 0.05) {
            const double slope = (diff - dp) / ds;
            // Extra saturation that barely lowers the limiter reduction, or raises it, makes
            // further steps useless.
            if (slope > -rules.minLever)
                return stopWith(4, -1);
            w = diff / slope;
            // Looks for the newest comparable try on the other side of the plan and interpolates
            // between the two, which keeps the step inside the bracket. Without one, the secant
            // step above stands.
            for (std::int32_t j = count - 2; j >= 0; --j) {
                const CurveTry& t = tries[j];
                const double dj = t.limiterDb - planDb;
                if (!t.underCeiling || !t.met || !curveComparable(t, last) || !std::isfinite(dj))
                    continue;
                if (diff > 0 ? !(dj <= 0) : !(dj > 0))
                    continue;
                // Illinois step: halve a stale bracket end while the previous try sits on
                // the latest's side.
                const bool pSameSide = (dp > 0) == (diff > 0);
                // Example: the bracket end is +1 at 2 dB and the latest is -0.5 at 3.5 dB. Halving
                // the end to 0.5 moves the next aim from 3 dB to 2.75 dB.
                const double djUsed = (pSameSide && j != count - 2) ? dj / 2.0 : dj;
                const double span = v - t.saturationDb;
                if (diff - djUsed != 0 && std::isfinite(span))
                    w = diff * span / (diff - djUsed);
                break;
            }
        }
    }
    const double next = v - w;
    out.goOn = true;
    out.nextSaturationDb = std::isfinite(next) ? std::max(next, 0.0) : 0.0;
    out.best = o;
    return out;
}

} // namespace korvane::session::detail
