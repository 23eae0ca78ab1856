/*
 * Converts a single glue amount into compressor settings and back. The engine's laws map a depth
 * to ratio, threshold offset, knee, attack and release divisor; glueFor inverts that mapping by
 * searching for the depth whose static loss matches the knob. The release is worked out separately
 * from a tempo, which tempoChoice takes from the measurement or from the engine's fallback. All
 * functions are pure readings of the rules and their arguments.
 */
#include "core/planner/GlueCurve.h"

#include "core/mastering/compressor/CompressorCurve.h"
#include "core/math/math.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

#include <cmath>

namespace korvane::session::detail {

namespace {

using toml::embedded::View;

// One glue law at a depth: "linear" and "geometric" between from and to, "byDepth" moving
// linearly in 1 - 1/ratio up to a ratio of 1000.
double lawAt(const Rules& rules, std::string_view name, double depth)
{
    const View law = rules.engine.find("glue").find(name);
    const double from = numberAt(law.find("from"));
    const double to = numberAt(law.find("to"));
    const std::string_view word = textAt(law.find("law"));
    if (word == "linear")
        return from + depth * (to - from);
    // Equal depth steps multiply by equal factors: from 10 to 40, depth 0.5 gives 20. Both ends
    // must be non-zero and of the same sign for the logarithm to be finite.
    if (word == "geometric")
        return from * math::exp2(math::log2(to / from) * depth);
    if (word == "byDepth") {
        // Interpolates the slope 1 - 1/ratio rather than the ratio. From 2 to 4 the slopes are 0.5
        // and 0.75, so depth 0.5 gives 0.625 and a ratio of about 2.67. Depth 1.5 goes past the
        // end to 0.875, a ratio of 8.
        const double a = 1.0 - 1.0 / to;
        const double b = 1.0 - 1.0 / from;
        const double m = b + depth * (a - b);
        // The cap keeps the divisor away from zero and from changing sign when the depth runs
        // beyond 1.
        return 1.0 / (1.0 - (m < 0.999 ? m : 0.999));
    }
    storageOverflow();
}

} // namespace

double clampToLimits(const Rules& rules, std::string_view name, double value)
{
    const View limits = rules.engine.find("compressor").find("limits").find(name);
    const double lo = numberAt(limits.find("min"));
    const double hi = numberAt(limits.find("max"));
    if (value < lo)
        return lo;
    if (value > hi)
        return hi;
    return value;
}

TempoChoice tempoChoice(const Rules& rules, const MeasurementResult& tempo)
{
    TempoChoice c;
    // A tempo still pending or stopped yields no choice at all, so the caller can wait. A result
    // that will not come goes on to the fallback tempo instead.
    if (tempo.status == MeasurementStatus::pending || tempo.status == MeasurementStatus::stopped) {
        c.reason = tempo.reason;
        return c;
    }
    MeasurementReason reason = tempo.reason;
    if (tempo.status == MeasurementStatus::ready) {
        bool high = false;
        std::optional<double> bpm;
        for (std::size_t i = 0; tempo.numbers != nullptr && i < tempo.numberCount; ++i) {
            const MeasurementNumber& n = tempo.numbers[i];
            if (n.name == nullptr || !n.hasValue)
                continue;
            const std::string_view name(n.name, n.nameLength);
            // The first usable BPM is kept, whereas a repeated label overwrites the earlier one.
            // The numbers may come in either order because both are judged after the loop.
            if (name == "headlineLabel")
                high = n.value == 3.0;
            else if (name == "headlineBpm" && !bpm && std::isfinite(n.value) && n.value > 0.0)
                bpm = n.value;
        }
        if (bpm && high) {
            c.has = true;
            c.heard = true;
            c.bpm = *bpm;
            return c;
        }
        reason = bpm ? MeasurementReason::none : MeasurementReason::noSignal;
    }
    c.has = true;
    c.heard = false;
    c.bpm = glueBpmWhenUnsure(rules);
    c.reason = reason;
    return c;
}

std::optional<double> tempoHeard(const MeasurementResult& tempo)
{
    const std::optional<double> bpm = readingOf(tempo, "headlineBpm");
    if (bpm && *bpm > 0.0)
        return bpm;
    return std::nullopt;
}

double glueBpmWhenUnsure(const Rules& rules)
{
    return numberAt(rules.engine.find("compressor").find("tempo").find("bpmWhenUnsure"));
}

GlueCurve glueAt(const Rules& rules, double depth)
{
    GlueCurve c;
    c.depth = depth;
    // The ratio and the divisor are used as the laws give them; the other three settings are held
    // in the compressor limits.
    c.ratio = lawAt(rules, "ratio", depth);
    c.threshOffsetDb = clampToLimits(rules, "threshOffset", lawAt(rules, "threshOffset", depth));
    c.kneeDb = clampToLimits(rules, "knee", lawAt(rules, "knee", depth));
    c.attackMs = clampToLimits(rules, "attack", lawAt(rules, "attack", depth));
    c.divisor = lawAt(rules, "divisor", depth);
    return c;
}

double glueStaticLossDb(const GlueCurve& curve)
{
    // The curve is evaluated at 0 dB input, so the threshold offset stands in directly for the
    // threshold. Non-finite settings fall back to ones that stay computable, such as a ratio of 1.
    mastering::CompressorCurve c;
    c.thresholdDb = std::isfinite(curve.threshOffsetDb) ? curve.threshOffsetDb : 0.0;
    c.ratio = std::isfinite(curve.ratio) && curve.ratio > 1.0 ? curve.ratio : 1.0;
    c.kneeDb = std::isfinite(curve.kneeDb) && curve.kneeDb >= 0.0 ? curve.kneeDb : 0.0;
    c.rangeDb = 400.0;
    c.mode = 0;
    return -c.gainDb(0.0);
}

GlueCurve glueFor(const Rules& rules, double knobDb)
{
    // The negated test also sends a NaN knob to depth 0.
    if (!(knobDb > 0.0))
        return glueAt(rules, 0.0);
    // The bisection relies on the loss not falling as depth grows. The first probe is 0.75; if its
    // loss is below the knob, the next is 1.125.
    double lo = 0.0;
    double hi = 1.5;
    for (int i = 0; i < 200; ++i) {
        const double mid = lo + (hi - lo) / 2.0;
        // Ends the search once no double lies strictly between the bounds.
        if (!(lo < mid && mid < hi))
            break;
        const double loss = glueStaticLossDb(glueAt(rules, mid));
        if (knobDb > loss)
            lo = mid;
        else
            hi = mid;
    }
    // The upper bound is the side that reached the knob. If even depth 1.5 loses too little, this
    // bound never moved and 1.5 is used.
    return glueAt(rules, hi);
}

double glueReleaseMs(const Rules& rules, const GlueCurve& curve, double bpm)
{
    return clampToLimits(rules, "release", 60000.0 / bpm / curve.divisor);
}

double glueTakenDb(double reductionDb, double mix)
{
    if (mix == 1.0)
        return reductionDb;
    // Sums the dry and reduced signals as amplitudes, then converts back to dB. A 20 dB reduction
    // at mix 0.5 gives 0.5 + 0.05 = 0.55, about 5.2 dB taken.
    return -20.0 * math::log10((1.0 - mix) + mix * math::exp10(-reductionDb / 20.0));
}

} // namespace korvane::session::detail
