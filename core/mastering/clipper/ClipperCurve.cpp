/*
 * Derives a saturation setting and evaluates its curve, for one sample or a whole run. Setting up
 * has a fixed order: type, bias and drive first, then normalise for the DC offset and the
 * normaliser, and last the compensation gain, whose slope reads both. transfer is the scalar
 * reference; transferEach sends groups of four through AVX2 lanes and the rest through transfer. A
 * sample must come out the same on either path, so a change to a scalar formula or its order of
 * operations belongs in its lane twin too.
 */
#include "core/mastering/clipper/ClipperCurve.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvane::mastering {

namespace {

using session::SaturationType;

SaturationType typeOf(std::int32_t t) { return static_cast<SaturationType>(t); }

// A NaN comes out as 0.95: it fails the first test, and std::min returns its first argument when
// the comparison is false.
float clampBias(float b) { return b < -0.95f ? -0.95f : std::min(0.95f, b); }

float linearDrive(float driveDb)
{
    // The subtraction runs in double, before rounding: 6.02 dB gives about 1.0. The floor takes
    // over for 0 dB, negative values and NaN, which keeps the normaliser's divisor away from 0.
    const auto d = static_cast<float>(libraryExp10(static_cast<double>(driveDb) / 20.0) - 1.0);
    return d > 0.0001f ? d : 0.0001f;
}

float compensation(const ClipperCurve& c, double exponent)
{
    // The floor keeps a zero slope from turning a negative exponent into infinity, and a NaN slope
    // lands on it too. A slope of 4 with an autoComp of 0.5 gives 4^-0.5 = 0.5.
    const float s = ClipperCurve::slope(c);
    return static_cast<float>(std::pow(static_cast<double>(s > 1e-6f ? s : 1e-6f), exponent));
}

// Hides the library's tanhf from unqualified calls, so that the curve and its normaliser use the
// same approximation.
float tanhf(float u) { return static_cast<float>(tanhApprox(u)); }

#if defined(__GNUC__) && defined(__x86_64__)

typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

Float4 splat(float v) { return Float4{v, v, v, v}; }

__attribute__((target("avx2"), always_inline)) inline Double4 splatDouble(double v)
{
    return Double4{v, v, v, v};
}

/** `tanhApprox` of four values, each lane the scalar's double operations in the same order
    (no fused multiply-add), rounded to float as the callers round it. */
__attribute__((target("avx2"), always_inline)) inline Float4 tanhLanes(Float4 u)
{
    const Double4 low = {-9.125, -9.125, -9.125, -9.125};
    const Double4 high = {9.125, 9.125, 9.125, 9.125};
    Double4 c = __builtin_convertvector(u, Double4);
    // A NaN fails both tests and stays NaN, as in the scalar code.
    c = c < low ? low : c;
    c = c > high ? high : c;
    const Double4 s = c * c;
    const Double4 s2 = s * s;
    const Double4 s4 = s2 * s2;
    // Grouped exactly as in tanhApprox, since another grouping rounds differently. The target
    // names avx2 without fma; adding it would let the compiler fuse these products and sums and
    // change the bits.
    const Double4 n = (splatDouble(3.637289818797459e-11) * s + splatDouble(1.1059426263290107e-07)) * s4 +
                      ((splatDouble(4.217407119797596e-05) * s + splatDouble(0.004422115826264805)) * s2 +
                       (splatDouble(0.14096341119562483) * s + splatDouble(1.0)));
    const Double4 d = (splatDouble(2.9293746670811006e-09) * s + splatDouble(2.59452635149698e-06)) * s4 +
                      ((splatDouble(0.0005000942146649553) * s + splatDouble(0.02918769789632787)) * s2 +
                       (splatDouble(0.4742967442233895) * s + splatDouble(1.0)));
    return __builtin_convertvector((c * n) / d, Float4);
}

typedef std::int32_t Int4 __attribute__((vector_size(16)));

/** `ClipperCurve::cubicShape` of four values: the polynomial in every lane, then the holds. A
    NaN fails both holds and stays NaN, as in the scalar code. */
__attribute__((target("avx2"), always_inline)) inline Float4 cubicLanes(Float4 u)
{
    const Float4 one = splat(1.0f);
    const Float4 minusOne = splat(-1.0f);
    Float4 r = ((splat(-0.5f) * u) * u) * u + splat(1.5f) * u;
    // The holds test u rather than r: for an infinite u the polynomial yields NaN, which the hold
    // then replaces by 1 or -1.
    r = u >= one ? one : r;
    return u <= minusOne ? minusOne : r;
}

/** `ClipperCurve::transistorShape` of four values; square roots round exactly, as the scalar
    ones do. */
__attribute__((target("avx2"), always_inline)) inline Float4 transistorLanes(Float4 u)
{
    const Int4 sign = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const Float4 magnitude = reinterpret_cast<Float4>(reinterpret_cast<Int4>(u) & ~sign);
    // std::min(64, |u|): a NaN magnitude fails the test and takes 64.
    const Float4 m = magnitude < splat(64.0f) ? magnitude : splat(64.0f);
    const Float4 q = (m * m) * (m * m) + splat(1.0f);
    Float4 root = {};
    for (int l = 0; l < 4; ++l)
        root[l] = __builtin_sqrtf(__builtin_sqrtf(q[l]));
    const Float4 v = m / root;
    // v has its sign bit clear here, so OR-ing in that of u is enough to negate it; this also
    // keeps the sign of -0, like signbit in the scalar code.
    return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) | (reinterpret_cast<Int4>(u) & sign));
}

/** `ClipperCurve::transfer` of four samples for every shape but atan. */
__attribute__((target("avx2"), always_inline)) inline Float4 shapeLanes(const ClipperCurve& c, Float4 x)
{
    switch (typeOf(c.type))
    {
    case SaturationType::cubic:
        return cubicLanes(x * splat(c.drive)) * splat(c.normaliser);
    case SaturationType::transistor:
        return transistorLanes(x * splat(c.drive)) * splat(c.normaliser);
    case SaturationType::asym:
        return (tanhLanes((x + splat(c.bias)) * splat(c.drive)) - splat(c.dcOffset)) * splat(c.normaliser);
    case SaturationType::tube:
    {
        const Float4 t = tanhLanes(x * splat(c.drive));
        return ((t * splat(0.91513693f)) / (splat(0.2913126f) * t + splat(1.0f))) * splat(c.normaliser);
    }
    // Reached for tanh, transformer and tape. hasShapeLanes keeps atan and unknown types away,
    // which would otherwise be bent as tanh here.
    default:
        return tanhLanes(x * splat(c.drive)) * splat(c.normaliser);
    }
}

/** The run of `transferEach` in vector registers; returns how many leading samples it bent
    (a multiple of 4), leaving the rest to the scalar curve. */
__attribute__((target("avx2"))) std::int32_t transferLanesAvx2(const ClipperCurve& c, float* x, std::int32_t n)
{
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 v;
        std::memcpy(&v, x + i, sizeof v);
        v = shapeLanes(c, v);
        std::memcpy(x + i, &v, sizeof v);
    }
    return i;
}

bool hasTransferLanes()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/** True for the shapes whose transfer the vector path computes: all of the eight but atan,
    whose library arc tangent has no lane form of the same bits. */
bool hasShapeLanes(std::int32_t type)
{
    switch (typeOf(type))
    {
    case SaturationType::tanh:
    case SaturationType::cubic:
    case SaturationType::asym:
    case SaturationType::tube:
    case SaturationType::transistor:
    case SaturationType::transformer:
    case SaturationType::tape:
        return true;
    default:
        return false;
    }
}

#endif

} // namespace

// The quotient is odd in c, since n and d depend only on its square. c x n is of degree 11 and d
// of degree 10, so without the clamp the result would grow with c instead of staying near 1.
double tanhApprox(float u)
{
    double c = static_cast<double>(u);
    if (u < -9.125f)
        c = -9.125;
    else if (c > 9.125)
        c = 9.125;
    const double s = c * c;
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double n = (3.637289818797459e-11 * s + 1.1059426263290107e-07) * s4 +
                     ((4.217407119797596e-05 * s + 0.004422115826264805) * s2 +
                      (0.14096341119562483 * s + 1.0));
    const double d = (2.9293746670811006e-09 * s + 2.59452635149698e-06) * s4 +
                     ((0.0005000942146649553 * s + 0.02918769789632787) * s2 +
                      (0.4742967442233895 * s + 1.0));
    return (c * n) / d;
}

// The slope 1.5 - 1.5u^2 is 0 at |u| = 1, so the polynomial meets the holds without a corner. An
// input of 0.5 gives -0.0625 + 0.75 = 0.6875.
float ClipperCurve::cubicShape(float u)
{
    if (u >= 1.0f)
        return 1.0f;
    if (u <= -1.0f)
        return -1.0f;
    return ((-0.5f * u) * u) * u + 1.5f * u;
}

// The negative side swings further: t = 1 gives about 0.709 and t = -1 about -1.291, which is why
// normalise measures this curve at -1. For t in -1..1 the denominator stays above 0.7.
float ClipperCurve::tubeShape(float t)
{
    return (t * 0.91513693f) / (0.2913126f * t + 1.0f);
}

float ClipperCurve::transistorShape(float u)
{
    // The limit keeps m^4 from overflowing and turns NaN into 64. At 64, m^4 is 2^24, where adding
    // 1 is lost in float rounding, so the result is exactly 1.
    const float m = std::min(64.0f, std::fabs(u));
    const float v = m / std::sqrt(std::sqrt((m * m) * (m * m) + 1.0f));
    return std::signbit(u) ? -v : v;
}

void ClipperCurve::normalise(ClipperCurve& c)
{
    // Comes first because the asym case below subtracts it.
    c.dcOffset = tanhf(c.drive * c.bias);
    float h = 1.0f;
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::tape:
        h = tanhf(c.drive);
        break;
    case SaturationType::atan:
        h = ::atanf(c.drive);
        break;
    case SaturationType::cubic:
        h = cubicShape(c.drive);
        break;
    case SaturationType::asym:
    {
        // Both full-scale ends are measured and the larger one scales to 1. With drive 1 and bias
        // 0.5 the offset is 0.462, p is 0.443 and n is -0.924, so -1 maps to -1 and +1 to about
        // 0.479.
        const float p = tanhf(c.drive * (c.bias + 1.0f)) - c.dcOffset;
        const float n = tanhf(c.drive * (c.bias - 1.0f)) - c.dcOffset;
        h = std::max(std::fabs(n), std::fabs(p));
        break;
    }
    case SaturationType::tube:
        h = std::fabs(tubeShape(tanhf(-c.drive)));
        break;
    case SaturationType::transistor:
        h = transistorShape(c.drive);
        break;
    case SaturationType::transformer:
        // A normaliser of 1 / drive gives tanh(drive x v) / drive a slope of 1 at 0, so the
        // transformer's band passes small signals at unity gain.
        h = c.drive;
        break;
    default:
        break;
    }
    c.normaliser = h > 1e-12f ? 1.0f / h : 1.0f;
}

ClipperCurve ClipperCurve::configure(const ClipperParams& p)
{
    const ClipperTarget t = ClipperTarget::from(p);
    ClipperCurve c;
    c.type = p.shape;
    c.bias = clampBias(t.bias);
    c.drive = linearDrive(t.driveDb);
    normalise(c);
    c.autoCompGain = compensation(c, -static_cast<double>(t.autoComp));
    c.mix = t.mix;
    // Held in double here; stageCurve rounds it to float, which is the value derive puts into its
    // point.
    c.outputGain = libraryExp10(static_cast<double>(t.outputDb) / 20.0);
    return c;
}

// The gains held in c keep their old values; the new ones are only in the returned point, so
// stageCurve on c alone would pair the new shape with the previous gains.
ClipperPoint ClipperCurve::derive(session::SaturationType shape, const ClipperTarget& t, ClipperCurve& c)
{
    c.type = static_cast<std::int32_t>(shape);
    c.bias = clampBias(t.bias);
    c.drive = linearDrive(t.driveDb);
    normalise(c);
    ClipperPoint point;
    point.drive = c.drive;
    point.bias = c.bias;
    point.dcOffset = c.dcOffset;
    point.normaliser = c.normaliser;
    point.autoCompGain = compensation(c, -static_cast<double>(t.autoComp));
    point.mix = t.mix;
    point.outputGain = static_cast<float>(libraryExp10(static_cast<double>(t.outputDb) / 20.0));
    return point;
}

float ClipperCurve::slope(const ClipperCurve& c)
{
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::atan:
    case SaturationType::transistor:
    case SaturationType::tape:
        return c.drive * c.normaliser;
    case SaturationType::cubic:
        return (c.normaliser * 1.5f) * c.drive;
    case SaturationType::asym:
        // The derivative of tanh at drive x bias is 1 - tanh^2, and dcOffset already holds that
        // tanh.
        return (c.drive * c.normaliser) * (1.0f - c.dcOffset * c.dcOffset);
    case SaturationType::tube:
        return (c.normaliser * c.drive) * 0.91513693f;
    default:
        return 1.0f;
    }
}

float ClipperCurve::transfer(const ClipperCurve& c, float x)
{
    switch (typeOf(c.type))
    {
    case SaturationType::tanh:
    case SaturationType::transformer:
    case SaturationType::tape:
        return tanhf(x * c.drive) * c.normaliser;
    case SaturationType::atan:
        return ::atanf(x * c.drive) * c.normaliser;
    case SaturationType::cubic:
        return cubicShape(x * c.drive) * c.normaliser;
    case SaturationType::asym:
        return (tanhf((x + c.bias) * c.drive) - c.dcOffset) * c.normaliser;
    case SaturationType::tube:
        return tubeShape(tanhf(x * c.drive)) * c.normaliser;
    case SaturationType::transistor:
        return transistorShape(x * c.drive) * c.normaliser;
    default:
        return x;
    }
}

void ClipperCurve::transferEach(const ClipperCurve& c, float* x, std::int32_t n)
{
    std::int32_t i = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (n >= 4 && hasShapeLanes(c.type) && hasTransferLanes())
        i = transferLanesAvx2(c, x, n);
#endif
    for (; i < n; ++i)
        x[i] = transfer(c, x[i]);
}

float ClipperCurve::stageCurve(const ClipperCurve& c, float x)
{
    return ((transfer(c, x) * c.autoCompGain) * c.mix + (1.0f - c.mix) * x) * static_cast<float>(c.outputGain);
}

} // namespace korvane::mastering
