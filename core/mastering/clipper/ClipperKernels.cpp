/*
 * Bends one channel's run in place, either with a fixed curve or with one interpolated across a
 * glide segment. Both entry points choose among three recursive helpers: the DC blocker, the tape
 * emphasis pair and the transformer's band split. Each helper copies the channel's memory into
 * locals, loops, and stores it back through the references and pointer in State, so successive
 * runs continue seamlessly although State is passed by value. The filters must have been derived
 * for the type being run, because their flags steer the choice.
 */
#include "core/mastering/clipper/ClipperKernels.h"

#include <cmath>

namespace korvane::mastering {

namespace {

using session::SaturationType;

// NaN fails the comparison and passes through, so a poisoned recursion lasts until the run ends,
// where finiteOrZero lets the next run start from 0.
float flush(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

float tanhf(float u) { return static_cast<float>(tanhApprox(u)); }

/** The DC blocker over a run the curve has already bent. */
void dcBlock(const ClipperFilters& f, float* x, std::int32_t n, ClipperKernels::State& s)
{
    float z1 = s.dcIn;
    float y1 = s.dcOut;
    const float r = f.dcPole;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const float z = x[i];
        // A constant input dies away: with a pole of 0.9, a step from 0 to 1 gives 1, 0.9, 0.81
        // and so on.
        const float y = flush((r * y1) + (z - z1));
        z1 = z;
        y1 = y;
        x[i] = y;
    }
    s.dcIn = finiteOrZero(z1);
    s.dcOut = finiteOrZero(y1);
}

/** Runs `curve(i, x)` over the run, then the DC blocker when it is active: the curve is pure,
    so bending the whole run first gives the blocker the same values in the same order. */
template <typename Curve>
void withBlocker(const ClipperFilters& f, float* x, std::int32_t n, ClipperKernels::State& s, Curve curve)
{
    for (std::int32_t i = 0; i < n; ++i)
        x[i] = curve(i, x[i]);
    if (f.dcActive)
        dcBlock(f, x, n, s);
}

/** The tape type with emphasis: pre-emphasis, `curve(i, w)`, de-emphasis. */
template <typename Curve>
void tape(const ClipperFilters& f, float* x, std::int32_t n, ClipperKernels::State& s, Curve curve)
{
    const float b0 = f.preEmphasis[0], b1 = f.preEmphasis[1], a1 = f.preEmphasis[2];
    const float d0 = f.deEmphasis[0], d1 = f.deEmphasis[1], e1 = f.deEmphasis[2];
    float s1 = s.curve[0];
    float s2 = s.curve[1];
    for (std::int32_t i = 0; i < n; ++i)
    {
        const float in = x[i];
        // The output needs the state left by the previous sample, and the new state needs this
        // output, so the two lines cannot change places.
        const float w = b0 * in + s1;
        s1 = flush((b1 * in) - (a1 * w));
        const float u = curve(i, w);
        const float y = d0 * u + s2;
        s2 = flush((d1 * u) - (e1 * y));
        x[i] = y;
    }
    s.curve[0] = finiteOrZero(s1);
    s.curve[1] = finiteOrZero(s2);
}

/** The transformer: a 40 Hz band `lp` is saturated and the rest scaled by the relative slope
    1 - t^2; `wet(i, t)` scales the saturated band. */
template <typename Drive, typename Wet>
void transformer(const ClipperFilters& f, float* x, std::int32_t n, ClipperKernels::State& s, Drive drive,
                 Wet wet)
{
    const float k = f.transformerCoefficient;
    float lp = s.curve[0];
    for (std::int32_t i = 0; i < n; ++i)
    {
        const float in = x[i];
        lp = flush((in - lp) * k + lp);
        const float t = tanhf(drive(i) * lp);
        // 1 - t^2 is the slope of tanh at the band's current level, so the rest of the signal gets
        // quieter as the low band saturates: t = 0.5 scales it by 0.75.
        x[i] = (in - lp) * (1.0f - t * t) + wet(i, t);
    }
    s.curve[0] = finiteOrZero(lp);
}

} // namespace

void ClipperKernels::runFixed(const ClipperCurve& c, const ClipperFilters& f, float* x, std::int32_t n,
                              State s)
{
    if (n <= 0)
        return;
    // The flags decide here, not c.type: transferEach would bend a transformer or an emphasised
    // tape without its memory, so those two must be caught before the last branch.
    if (f.dcActive)
    {
        ClipperCurve::transferEach(c, x, n);
        dcBlock(f, x, n, s);
    }
    else if (f.tapeEmphasis)
        tape(f, x, n, s, [&](std::int32_t, float w) { return tanhf(w * c.drive) * c.normaliser; });
    else if (f.stateful)
        transformer(
            f, x, n, s, [&](std::int32_t) { return c.drive; },
            [&](std::int32_t, float t) { return c.normaliser * t; });
    else
        ClipperCurve::transferEach(c, x, n);
}

void ClipperKernels::runGliding(std::int32_t type, const Segment& g, const ClipperFilters& f, std::int32_t first,
                                float* x, std::int32_t n, State s)
{
    if (n <= 0)
        return;
    // Values come from the index inside the segment instead of a running sum, so a segment split
    // over several calls follows the same line without accumulated error: first = 32 and i = 5
    // evaluate at 37.
    const auto pos = [first](std::int32_t i) { return static_cast<float>(first + i); };
    const auto drive = [&](std::int32_t i) { return g.dDrive * pos(i) + g.drive; };
    // The reciprocal of the normaliser is what moves linearly, hence the curves below divide by it
    // where runFixed multiplies.
    const auto inv = [&](std::int32_t i) { return g.dInv * pos(i) + g.inv; };
    switch (static_cast<SaturationType>(type))
    {
    case SaturationType::tanh:
        withBlocker(f, x, n, s, [&](std::int32_t i, float v) { return tanhf(drive(i) * v) / inv(i); });
        break;
    case SaturationType::atan:
        withBlocker(f, x, n, s, [&](std::int32_t i, float v) { return ::atanf(drive(i) * v) / inv(i); });
        break;
    case SaturationType::cubic:
        withBlocker(f, x, n, s,
                    [&](std::int32_t i, float v) { return ClipperCurve::cubicShape(drive(i) * v) / inv(i); });
        break;
    case SaturationType::asym:
        withBlocker(f, x, n, s, [&](std::int32_t i, float v) {
            const float bias = g.dBias * pos(i) + g.bias;
            // The offset follows its own straight line and is not recomputed as tanh(drive x bias)
            // for each sample.
            const float dc = g.dDc * pos(i) + g.dcOffset;
            return (tanhf((bias + v) * drive(i)) - dc) / inv(i);
        });
        break;
    case SaturationType::tube:
        withBlocker(f, x, n, s,
                    [&](std::int32_t i, float v) { return ClipperCurve::tubeShape(tanhf(drive(i) * v)) / inv(i); });
        break;
    case SaturationType::transistor:
        withBlocker(f, x, n, s, [&](std::int32_t i, float v) {
            return ClipperCurve::transistorShape(drive(i) * v) / inv(i);
        });
        break;
    case SaturationType::transformer:
        transformer(f, x, n, s, drive, [&](std::int32_t i, float t) { return t / inv(i); });
        break;
    case SaturationType::tape:
        // Without emphasis the tape type is a plain tanh and leaves its curve state untouched.
        if (f.tapeEmphasis)
            tape(f, x, n, s, [&](std::int32_t i, float w) { return tanhf(drive(i) * w) / inv(i); });
        else
            withBlocker(f, x, n, s, [&](std::int32_t i, float v) { return tanhf(drive(i) * v) / inv(i); });
        break;
    // An unknown type leaves the samples unchanged, matching the identity that transfer returns
    // for it.
    default:
        break;
    }
}

} // namespace korvane::mastering
