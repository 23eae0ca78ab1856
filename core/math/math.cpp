/*
 * Computes elementary functions from fixed binary64 steps: each scalar function filters its
 * special inputs, reduces the argument to a small range, evaluates a polynomial there and rebuilds
 * the result from the exponent or quadrant. On x86-64 with GNU extensions, a second set of kernels
 * repeats the same operations on four doubles at once for the array functions. Those kernels cover
 * only an ordinary range of inputs, and a mask sends the other lanes back to the scalar function.
 * Scalar and vector versions must therefore change together, down to the order of additions, or
 * the two paths stop agreeing bit for bit.
 */
#include "core/math/math.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__FAST_MATH__)
#error "the deterministic maths must never be built with fast-math"
#endif

namespace korvane::math {
namespace {

constexpr double fromBits(std::uint64_t b) { return std::bit_cast<double>(b); }
constexpr std::uint64_t toBits(double d) { return std::bit_cast<std::uint64_t>(d); }

constexpr double kQuietNaN = fromBits(0x7ff8000000000000ull);
constexpr double kTwoOverPi = fromBits(0x3fe45f306dc9c883ull);
// Pi/2 in three parts, largest first. kP1 and kP2 end in zero bits, so their products with a
// moderate quadrant count are exact and the subtraction in reduce loses little.
constexpr double kP1 = fromBits(0x3ff921fb54400000ull);
constexpr double kP2 = fromBits(0x3dd0b4611a600000ull);
constexpr double kP3 = fromBits(0x3ba3198a2e037073ull);
constexpr double kTrigLimit = fromBits(0x4170000000000000ull);

// Coefficients for r^3 up to r^15, stored by rising power; the kernels start from the last one.
constexpr double kS[7] = {
    fromBits(0xbfc5555555555555ull), fromBits(0x3f81111111111111ull), fromBits(0xbf2a01a01a01a01aull),
    fromBits(0x3ec71de3a556c734ull), fromBits(0xbe5ae64567f544e4ull), fromBits(0x3de6124613a86d09ull),
    fromBits(0xbd6ae7f3e733b81full)};
// C2..C8; C5 is deliberately one unit above the nearest double of -1/10!.
constexpr double kC[7] = {
    fromBits(0x3fa5555555555555ull), fromBits(0xbf56c16c16c16c17ull), fromBits(0x3efa01a01a01a01aull),
    fromBits(0xbe927e4fb7789f5dull), fromBits(0x3e21eed8eff8d898ull), fromBits(0xbda93974a8c07c9dull),
    fromBits(0x3d2ae7f3e733b81full)};

constexpr double kSmallestNormal = fromBits(0x0010000000000000ull);
constexpr double kTwo54 = fromBits(0x4350000000000000ull);
constexpr double kSqrtHalf = fromBits(0x3fe6a09e667f3bcdull);
constexpr double kInvLn2 = fromBits(0x3ff71547652b82feull);
constexpr double kInvLn10 = fromBits(0x3fdbcb7b1526e50eull);
// log10(2) in two parts. The high part has so many trailing zero bits that its product with any
// binary exponent is exact, which leaves the rounding to the small terms.
constexpr double kLog10Of2Hi = fromBits(0x3fd3441300000000ull);
constexpr double kLog10Of2Lo = fromBits(0x3e7427de7fbcc47cull);
constexpr double kLog10SubnormalComp = fromBits(0xc03041704c068eefull);
constexpr double kL[10] = {
    fromBits(0x3fd5555555555555ull), fromBits(0x3fc999999999999aull), fromBits(0x3fc2492492492492ull),
    fromBits(0x3fbc71c71c71c71cull), fromBits(0x3fb745d1745d1746ull), fromBits(0x3fb3b13b13b13b14ull),
    fromBits(0x3fb1111111111111ull), fromBits(0x3fae1e1e1e1e1e1eull), fromBits(0x3faaf286bca1af28ull),
    fromBits(0x3fa8618618618618ull)};

constexpr double kLn2 = fromBits(0x3fe62e42fefa39efull);
constexpr double kHalfLn2 = fromBits(0x3fd62e42fefa39efull);
constexpr double kExp2Over = fromBits(0x4090000000000000ull);
constexpr double kExp2Under = fromBits(0xc090cc0000000000ull);
constexpr double kE[12] = {
    fromBits(0x3fe0000000000000ull), fromBits(0x3fc5555555555555ull), fromBits(0x3fa5555555555555ull),
    fromBits(0x3f81111111111111ull), fromBits(0x3f56c16c16c16c17ull), fromBits(0x3f2a01a01a01a01aull),
    fromBits(0x3efa01a01a01a01aull), fromBits(0x3ec71de3a556c734ull), fromBits(0x3e927e4fb7789f5cull),
    fromBits(0x3e5ae64567f544e4ull), fromBits(0x3e21eed8eff8d898ull), fromBits(0x3de6124613a86d09ull)};
constexpr double kExp10Over = fromBits(0x40734428f5c28f5cull);
constexpr double kExp10Under = fromBits(0xc074400000000000ull);
constexpr double kSplitter = fromBits(0x41a0000002000000ull);
constexpr double kLog2Of10Hi = fromBits(0x400a934f08000000ull);
constexpr double kLog2Of10Lo = fromBits(0x3e479a3715fc9258ull);

// Result of the argument reduction: x is about k * pi/2 + r, with r within roughly pi/4 of zero.
// The low two bits of k name the quadrant.
struct Reduced
{
    double r;
    std::int64_t k;
};

Reduced reduce(double x)
{
    // The cast truncates toward zero, so half is added away from zero first to get the nearest
    // integer. For x = 3, b is about 1.91, k is 2 and r is about -0.1416.
    const double b = x * kTwoOverPi;
    const double rounded = (b >= 0.0) ? b + 0.5 : b - 0.5;
    const auto k = static_cast<std::int64_t>(rounded);
    const double d = static_cast<double>(k);
    // The largest part goes first: it cancels most of x, and the smaller parts then correct the
    // remainder. Merging the three steps into one product would lose those low bits.
    double r = x + (-kP1 * d);
    r = r + (-kP2 * d);
    r = r + (-kP3 * d);
    return {r, k};
}

// Odd polynomial r + p * r^3. Adding the small correction to r last keeps most of the precision.
// An input of -0 comes back as +0, because the correction term is then +0.
double sineKernel(double r)
{
    const double z = r * r;
    double p = kS[6] * z;
    // Stops at index 1 because kS[0] is added without a further factor of z; that factor is
    // already in w.
    for (int i = 5; i >= 1; --i)
        p = (p + kS[i]) * z;
    p = p + kS[0];
    const double w = z * r;
    return r + p * w;
}

// Even polynomial 1 - z/2 + ..., with the 1 added last so that the small terms are summed before
// the final rounding.
double cosineKernel(double r)
{
    const double z = r * r;
    double p = kC[6] * z;
    for (int i = 5; i >= 0; --i)
        p = (p + kC[i]) * z;
    p = (p - 0.5) * z;
    return p + 1.0;
}

// Flips the sign bit only, so it also turns +0 into -0.
double negate(double v) { return fromBits(toBits(v) ^ 0x8000000000000000ull); }

// Written as a negated less-than so that NaN, for which every ordered comparison is false, counts
// as outside. This also keeps reduce from casting a value too large for its integer.
bool outsideTrigDomain(double x) { return !(std::fabs(x) < kTrigLimit); }

// ln of the mantissa m and the binary exponent e of a positive normal x.
struct LogParts
{
    double t;
    double e;
};

// Splits x into m * 2^e with m between sqrt(1/2) and sqrt(2), and returns t = ln(m) beside e. For
// 6 the mantissa is 0.75 and e is 3; for 8 it starts as 0.5, is doubled to 1, and e is again 3.
// Zero, subnormal, negative and non-finite inputs must be handled by the caller, since their
// exponent field does not fit this scheme.
LogParts logParts(double x)
{
    const std::uint64_t bits = toBits(x);
    double m = fromBits((bits & 0x000fffffffffffffull) | 0x3fe0000000000000ull);
    auto e = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
    // Doubling a small mantissa centres m around 1, which keeps s small and the series short. The
    // exponent drops by one to match.
    if (m < kSqrtHalf)
    {
        m = m + m;
        e = e - 1023;
    }
    else
    {
        e = e - 1022;
    }
    // Uses ln(m) = 2 * (s + s^3/3 + s^5/5 + ...). For m = 1, s is 0 and so is t, which makes
    // logarithms of powers of two exact in log2.
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = kL[9] * z;
    for (int i = 8; i >= 0; --i)
        p = (p + kL[i]) * z;
    double t = (1.0 + p) * s;
    t = t + t;
    return {t, static_cast<double>(e)};
}

std::int64_t roundHalfAway(double x)
{
    return static_cast<std::int64_t>(x >= 0.0 ? x + 0.5 : x - 0.5);
}

// Veltkamp split of v into a high half and an exact remainder.
struct Split
{
    double hi;
    double lo;
};

// The high half is short enough that the product of two high halves is exact; pow and exp10 rely
// on this. The grouping t - (t - v) must stay as it is, although in real arithmetic it is just v.
Split split(double v)
{
    const double t = v * kSplitter;
    const double hi = t - (t - v);
    return {hi, v - hi};
}

} // namespace

double sin(double x)
{
    if (outsideTrigDomain(x))
        return kQuietNaN;
    const Reduced red = reduce(x);
    // Masking works for negative k too: k = -1 gives 3, so an x near -pi/2 takes the default case
    // and yields -cos(r), close to -1.
    switch (red.k & 3)
    {
    case 0: return sineKernel(red.r);
    case 1: return cosineKernel(red.r);
    case 2: return negate(sineKernel(red.r));
    default: return negate(cosineKernel(red.r));
    }
}

double cos(double x)
{
    if (outsideTrigDomain(x))
        return kQuietNaN;
    const Reduced red = reduce(x);
    // The same quadrants as in sin, moved on by one.
    switch (red.k & 3)
    {
    case 0: return cosineKernel(red.r);
    case 1: return negate(sineKernel(red.r));
    case 2: return negate(cosineKernel(red.r));
    default: return sineKernel(red.r);
    }
}

double tan(double x)
{
    if (outsideTrigDomain(x))
        return kQuietNaN;
    const Reduced red = reduce(x);
    const double s = sineKernel(red.r);
    const double c = cosineKernel(red.r);
    // An odd quadrant turns the tangent into -cos(r)/sin(r). Since r stays near zero, c never
    // comes close to zero in the even case.
    return (red.k & 1) == 0 ? s / c : negate(c) / s;
}

double log2(double x)
{
    if (std::isnan(x))
        return x;
    if (x < 0.0)
        return kQuietNaN;
    // This test also catches -0, which passes the negative test above.
    if (x == 0.0)
        return -INFINITY;
    if (std::isinf(x))
        return INFINITY;
    // Scaling by 2^54 is exact and makes any subnormal normal, so the recursion goes one level
    // deep. For 2^-1074 the inner call returns -1020 and the sum is -1074.
    if (x < kSmallestNormal)
        return log2(x * kTwo54) + (-54.0);
    const LogParts parts = logParts(x);
    const double scaled = parts.t * kInvLn2;
    return parts.e + scaled;
}

double log10(double x)
{
    if (std::isnan(x))
        return x;
    if (x < 0.0)
        return kQuietNaN;
    if (x == 0.0)
        return -INFINITY;
    if (std::isinf(x))
        return INFINITY;
    if (x < kSmallestNormal)
        return log10(x * kTwo54) + kLog10SubnormalComp;
    const LogParts parts = logParts(x);
    double a = parts.t * kInvLn10;
    // The small terms are added to each other before the exact high product joins them; another
    // order would round differently.
    const double low = parts.e * kLog10Of2Lo;
    a = a + low;
    const double high = parts.e * kLog10Of2Hi;
    return a + high;
}

double exp2(double x)
{
    // NaN must leave here: it would fail both range tests below and then reach an integer cast
    // that is undefined for it.
    if (std::isnan(x))
        return x;
    if (x >= kExp2Over)
        return INFINITY;
    if (x <= kExp2Under)
        return 0.0;
    const std::int64_t n = roundHalfAway(x);
    // With n the nearest integer, r is at most about 0.35 in magnitude, and 2^x = 2^n * e^r. The
    // polynomial builds e^r - 1, and the 1 is added last.
    const double r = (x - static_cast<double>(n)) * kLn2;
    double p = kE[11] * r;
    for (int i = 10; i >= 0; --i)
        p = (p + kE[i]) * r;
    const double q = (p + 1.0) * r;
    const double v = 1.0 + q;
    double scale;
    // Inputs from 1023.5 up to 1024 pass the guard but round to n = 1024, so they become infinite
    // here.
    if (n > 1023)
        scale = INFINITY;
    else if (n >= -1022)
        scale = fromBits(static_cast<std::uint64_t>(n + 1023) << 52);
    else if (n >= -1074)
        scale = fromBits(std::uint64_t{1} << (n + 1074));
    else
        scale = 0.0;
    return v * scale;
}

double exp10(double x)
{
    if (std::isnan(x))
        return x;
    if (x >= kExp10Over)
        return INFINITY;
    if (x <= kExp10Under)
        return 0.0;
    // Multiplies x by log2(10) in pieces. The product of the two high parts is exact, and the
    // three smaller products are collected in b.
    const Split parts = split(x);
    const double a = parts.hi * kLog2Of10Hi;
    double b = parts.lo * kLog2Of10Lo;
    b = b + parts.lo * kLog2Of10Hi;
    b = b + parts.hi * kLog2Of10Lo;
    const double y = a + b;
    // Recovers what rounding a + b into y dropped. Because b is much smaller than a, this
    // difference is exact.
    const double f = (a - y) + b;
    const double g = f * kLn2;
    const double h = f * kHalfLn2;
    // Approximates 2^f by 1 + g + g^2/2 with g = f * ln 2, which is enough for so tiny an f.
    const double corr = 1.0 + (h + 1.0) * g;
    return exp2(y) * corr;
}

double pow(double x, double y)
{
    // The order of these tests decides the special cases: NaN wins over a zero exponent, and a
    // zero exponent wins over a non-positive base.
    if (std::isnan(x) || std::isnan(y))
        return kQuietNaN;
    if (y == 0.0)
        return 1.0;
    if (x <= 0.0)
        return kQuietNaN;
    const double l = log2(x);
    const Split ys = split(y);
    const Split ls = split(l);
    const double p = ys.hi * ls.hi;
    // The product y * log2(x) in two parts: p is the exact product of the high halves and err
    // gathers the rest. An error in the exponent is magnified by exp2, so t keeps what s lost and
    // g multiplies it back in. For pow(2, 10), s is 10, t is 0 and g is 1.
    const double err = ((ys.lo * ls.lo) + (ls.hi * ys.lo)) + (ls.lo * ys.hi);
    const double s = p + err;
    const double t = (p - s) + err;
    const double g = 1.0 + ((t * kHalfLn2) + 1.0) * (kLn2 * t);
    return exp2(s) * g;
}

double atan(double x)
{
    if (std::isnan(x))
        return x;
    const double a = std::fabs(x);
    // For a above 1, atan(a) = pi/2 - atan(1/a) is used, so d never exceeds 1. Infinity gives d =
    // 0 and ends as pi/2.
    double d = a > 1.0 ? 1.0 / a : a;
    // Each pass replaces the tangent of an angle by the tangent of half of it. After two passes d
    // is below 0.2, and the sum is multiplied by 4 to undo them.
    for (int i = 0; i < 2; ++i)
        d = d / (std::sqrt(d * d + 1.0) + 1.0);
    const double e = d * d;
    double term = d;
    double sum = 0.0 + d;
    for (int i = 1; i <= 21; ++i)
    {
        term = e * term;
        // The sign of the alternating series sits in the divisor: -3, 5, -7 and so on.
        const double divisor = (i % 2 == 1) ? -(2.0 * i + 1.0) : (2.0 * i + 1.0);
        sum = sum + term / divisor;
    }
    double result = sum * 4.0;
    if (a > 1.0)
        result = 1.5707963267948966 - result;
    // Reads the sign bit instead of comparing with zero, so that -0 gives -0.
    return std::signbit(x) ? negate(result) : result;
}

#if defined(__GNUC__) && defined(__x86_64__)

namespace {

typedef double Double4 __attribute__((vector_size(32)));
typedef long long Long4 __attribute__((vector_size(32)));
typedef int Int4 __attribute__((vector_size(16)));

// Forced inlining puts these helpers inside the AVX2 functions that call them, so no 32-byte
// vector has to pass through an ordinary call.
#define KORVANE_LANES __attribute__((target("avx2"), always_inline)) inline

KORVANE_LANES Double4 broadcast(double v)
{
    return Double4{v, v, v, v};
}

KORVANE_LANES Double4 asDouble(Long4 v)
{
    return reinterpret_cast<Double4>(v);
}

KORVANE_LANES Long4 asLong(Double4 v)
{
    return reinterpret_cast<Long4>(v);
}

/** An integer below 2^51 in magnitude as a double, exactly, by the bits of 2^52 + 2^51. */
KORVANE_LANES Double4 integerToDouble(Long4 e)
{
    // Neighbouring doubles are 1 apart at this size, so adding e to the bits adds e to the value,
    // also when e is negative. AVX2 has no direct conversion from 64-bit integers to double.
    const Long4 magic = {0x4338000000000000LL, 0x4338000000000000LL, 0x4338000000000000LL,
                         0x4338000000000000LL};
    return asDouble(e + magic) - asDouble(magic);
}

struct LogPartsLanes
{
    Double4 t;
    Double4 e;
};

/** `logParts` of positive normal finite lanes. */
KORVANE_LANES LogPartsLanes logPartsLanes(Double4 x)
{
    const Long4 bits = asLong(x);
    const Long4 mantissa = {0x000fffffffffffffLL, 0x000fffffffffffffLL, 0x000fffffffffffffLL,
                            0x000fffffffffffffLL};
    const Long4 half = {0x3fe0000000000000LL, 0x3fe0000000000000LL, 0x3fe0000000000000LL,
                        0x3fe0000000000000LL};
    Double4 m = asDouble((bits & mantissa) | half);
    const Long4 e0 = (bits >> 52) & 0x7ff;
    // A vector comparison yields all ones or all zeros per lane, and the selections below pick by
    // lane. Both alternatives are computed, unlike in the scalar branch.
    const Long4 low = m < broadcast(kSqrtHalf);
    m = low ? m + m : m;
    const Long4 e = low ? e0 - 1023 : e0 - 1022;
    const Double4 s = (m - 1.0) / (m + 1.0);
    const Double4 z = s * s;
    Double4 p = broadcast(kL[9]) * z;
    for (int i = 8; i >= 0; --i)
        p = (p + kL[i]) * z;
    Double4 t = (1.0 + p) * s;
    t = t + t;
    return {t, integerToDouble(e)};
}

/** log2 of positive normal finite lanes, the operations of `log2`. */
KORVANE_LANES Double4 log2Lanes(Double4 x)
{
    const LogPartsLanes parts = logPartsLanes(x);
    const Double4 scaled = parts.t * kInvLn2;
    return parts.e + scaled;
}

/** log10 of positive normal finite lanes, the operations of `log10`. */
KORVANE_LANES Double4 log10Lanes(Double4 x)
{
    const LogPartsLanes parts = logPartsLanes(x);
    Double4 a = parts.t * kInvLn10;
    const Double4 low = parts.e * kLog10Of2Lo;
    a = a + low;
    const Double4 high = parts.e * kLog10Of2Hi;
    return a + high;
}

/** Lanes that `log2Lanes` computes as `log2` does: positive normal finite values. */
KORVANE_LANES Long4 log2Domain(Double4 x)
{
    // NaN fails both comparisons, so it falls to the scalar function along with zeros, negatives,
    // subnormals and infinities.
    return (x >= broadcast(kSmallestNormal)) & (x <= broadcast(0x1.fffffffffffffp1023));
}

/** exp2 of lanes in [-1022, 1023], where the scale is a normal power of two: the operations of
    `exp2`. */
KORVANE_LANES Double4 exp2Lanes(Double4 x)
{
    const Double4 rounded = x >= 0.0 ? x + 0.5 : x - 0.5;
    // The conversion truncates like the scalar cast. It goes through 32-bit integers, which AVX2
    // can convert directly; lanes outside exp2Domain give values that callers must discard.
    const Int4 n = __builtin_convertvector(rounded, Int4);
    const Double4 r = (x - __builtin_convertvector(n, Double4)) * kLn2;
    Double4 p = broadcast(kE[11]) * r;
    for (int i = 10; i >= 0; --i)
        p = (p + kE[i]) * r;
    const Double4 q = (p + 1.0) * r;
    const Double4 v = 1.0 + q;
    const Double4 scale = asDouble((__builtin_convertvector(n, Long4) + 1023) << 52);
    return v * scale;
}

KORVANE_LANES Long4 exp2Domain(Double4 x)
{
    return (x >= -1022.0) & (x <= 1023.0);
}

struct SplitLanes
{
    Double4 hi;
    Double4 lo;
};

KORVANE_LANES SplitLanes splitLanes(Double4 v)
{
    const Double4 t = v * kSplitter;
    const Double4 hi = t - (t - v);
    return {hi, v - hi};
}

/** pow of lanes whose x is in `log2Domain`, y finite, nonzero and below 2^996 in magnitude
    (its split does not overflow), and whose exponent s ends in `exp2Domain`: the operations of
    `pow`. `fast` receives the lanes that met all of it. */
KORVANE_LANES Double4 powLanes(Double4 x, Double4 y, Long4& fast)
{
    // Clears the sign so that one pair of comparisons covers both signs. Zero and NaN fail ay > 0,
    // and infinity fails the upper bound.
    const Double4 ay = asDouble(asLong(y) & 0x7fffffffffffffffLL);
    const Double4 l = log2Lanes(x);
    const SplitLanes ys = splitLanes(y);
    const SplitLanes ls = splitLanes(l);
    const Double4 p = ys.hi * ls.hi;
    const Double4 err = ((ys.lo * ls.lo) + (ls.hi * ys.lo)) + (ls.lo * ys.hi);
    const Double4 s = p + err;
    const Double4 t = (p - s) + err;
    const Double4 g = 1.0 + ((t * kHalfLn2) + 1.0) * (kLn2 * t);
    fast = log2Domain(x) & (ay > 0.0) & (ay < 0x1p996) & exp2Domain(s);
    return exp2Lanes(s) * g;
}

// Copying through memcpy lets p have any double alignment, not the 32 bytes of the vector type.
KORVANE_LANES Double4 load4(const double* p)
{
    Double4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Computes whole groups of four, then the remaining zero to three values singly. All four results
// are stored in r before out is written, and a scalar fallback reads x[i + k] before that same
// index is overwritten, so out may equal x. A shifted overlap would destroy inputs that are still
// needed.
__attribute__((target("avx2"))) void log2EachAvx2(const double* x, double* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Double4 v = load4(x + i);
        const Long4 fast = log2Domain(v);
        double r[4];
        const Double4 lanes = log2Lanes(v);
        std::memcpy(r, &lanes, sizeof r);
        for (int k = 0; k < 4; ++k)
            out[i + k] = fast[k] ? r[k] : log2(x[i + k]);
    }
    for (; i < n; ++i)
        out[i] = log2(x[i]);
}

__attribute__((target("avx2"))) void log10EachAvx2(const double* x, double* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Double4 v = load4(x + i);
        const Long4 fast = log2Domain(v);
        double r[4];
        const Double4 lanes = log10Lanes(v);
        std::memcpy(r, &lanes, sizeof r);
        for (int k = 0; k < 4; ++k)
            out[i + k] = fast[k] ? r[k] : log10(x[i + k]);
    }
    for (; i < n; ++i)
        out[i] = log10(x[i]);
}

__attribute__((target("avx2"))) void exp2EachAvx2(const double* x, double* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Double4 v = load4(x + i);
        const Long4 fast = exp2Domain(v);
        double r[4];
        const Double4 lanes = exp2Lanes(v);
        std::memcpy(r, &lanes, sizeof r);
        for (int k = 0; k < 4; ++k)
            out[i + k] = fast[k] ? r[k] : exp2(x[i + k]);
    }
    for (; i < n; ++i)
        out[i] = exp2(x[i]);
}

__attribute__((target("avx2"))) void powEachAvx2(const double* x, double y, double* out, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Long4 fast;
        double r[4];
        // Unlike the other loops, the mask comes out of the kernel, because it depends on the
        // exponent s computed inside.
        const Double4 lanes = powLanes(load4(x + i), broadcast(y), fast);
        std::memcpy(r, &lanes, sizeof r);
        for (int k = 0; k < 4; ++k)
            out[i + k] = fast[k] ? r[k] : pow(x[i + k], y);
    }
    for (; i < n; ++i)
        out[i] = pow(x[i], y);
}

#undef KORVANE_LANES

// Must be asked before any AVX2 function runs, as those instructions fault on a processor without
// them. The static keeps the answer after the first call.
bool hasLanes()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

} // namespace

void log2Each(const double* x, double* out, std::size_t n)
{
    if (hasLanes())
        log2EachAvx2(x, out, n);
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = log2(x[i]);
}

void log10Each(const double* x, double* out, std::size_t n)
{
    if (hasLanes())
        log10EachAvx2(x, out, n);
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = log10(x[i]);
}

void exp2Each(const double* x, double* out, std::size_t n)
{
    if (hasLanes())
        exp2EachAvx2(x, out, n);
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = exp2(x[i]);
}

void powEach(const double* x, double y, double* out, std::size_t n)
{
    if (hasLanes())
        powEachAvx2(x, y, out, n);
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = pow(x[i], y);
}

#else

void log2Each(const double* x, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = log2(x[i]);
}

void log10Each(const double* x, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = log10(x[i]);
}

void exp2Each(const double* x, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = exp2(x[i]);
}

void powEach(const double* x, double y, double* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = pow(x[i], y);
}

#endif

bool builtWithoutContraction()
{
    // Under contraction a * b + c becomes one fused operation and this sum
    // keeps the low bits that a separate rounding of the product drops.
    volatile double a = 1.0 + 0x1p-30;
    // The exact square of a is 1 + 2^-29 + 2^-60. Rounded on its own it loses 2^-60 and the sum is
    // 0; fused, 2^-60 survives. The volatile variables stop the compiler from working this out in
    // advance.
    volatile double c = -(1.0 + 0x1p-29);
    // Plain copies leave the compiler free to fuse the expression below if its settings allow it.
    const double av = a;
    const double cv = c;
    return av * av + cv == 0.0;
}

} // namespace korvane::math
