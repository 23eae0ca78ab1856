/*
 * Turns a frequency, gain and Q or slope into coefficients of first- and second-order sections
 * whose leading denominator coefficient is 1. The main designs take their poles from the analogue
 * prototype and then fit a numerator so that the digital magnitude meets the analogue one at 0 Hz,
 * at the corner and, for shelves, at half the sample rate. Shelf designs are checked against the
 * analogue range and give way to a fallback shelf without Q when they stray. Frequencies are
 * expected above 0 and below half the rate, and gains are linear and positive.
 */
#include "core/planner/EqDesigns.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::session::detail {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kLog2E = 1.4426950408889634;

// Computes e^x as 2^(x * log2 e), so that exp2 is the one exponential needed.
double expE(double x)
{
    return math::exp2(x * kLog2E);
}

/** The analogue prototype's poles at `hz` and `q`, with the squared-magnitude terms the
    numerator fits are built from. */
struct Poles {
    double a1 = 0.0;
    double a2 = 0.0;
    // Squared cosine and sine of half the corner angle; they add up to 1.
    double p0 = 0.0;
    double p1 = 0.0;
    // Squared denominator magnitude at 0 Hz and at half the sample rate. With a2 they give the
    // denominator at the corner: A0 * p0 + A1 * p1 - 16 * a2 * p0 * p1.
    double A0 = 0.0;
    double A1 = 0.0;
};

Poles matchPoles(double hz, double rate, double q)
{
    Poles p;
    const double w0 = 2.0 * kPi * hz / rate;
    const double z = 1.0 / (2.0 * q);
    const double decay = expE(-z * w0);
    // z is the damping. Up to 1 the poles are a complex pair and the cosine applies; above 1 they
    // are real and the hyperbolic cosine takes over. The forms meet at q = 0.5, where z = 1 and
    // both factors are 1.
    if (z <= 1.0) {
        p.a1 = -2.0 * decay * math::cos(std::sqrt(1.0 - z * z) * w0);
    } else {
        const double y = std::sqrt(z * z - 1.0) * w0;
        p.a1 = -2.0 * decay * ((expE(y) + expE(-y)) / 2.0);
    }
    p.a2 = expE(-2.0 * z * w0);
    const double s = math::sin(w0 / 2.0);
    p.p1 = s * s;
    p.p0 = 1.0 - p.p1;
    const double sum = 1.0 + p.a1 + p.a2;
    const double difference = 1.0 - p.a1 + p.a2;
    p.A0 = sum * sum;
    p.A1 = difference * difference;
    return p;
}

/** The numerator whose squared magnitude has the terms B0, B1, B2; `clampRoot` takes a
    negative W^2 + B2 as 0. */
void fitNumerator(BandSection& s, double B0, double B1, double B2, bool clampRoot)
{
    // r0 and r1 are the wanted magnitudes at 0 Hz and half the rate. The result satisfies b0 + b1
    // + b2 = r0 and b0 - b1 + b2 = r1. With B0 = B1 = 1 and B2 = 0 it is b0 = 1, b1 = b2 = 0, a
    // flat section.
    const double r0 = std::sqrt(std::max(B0, 0.0));
    const double r1 = std::sqrt(std::max(B1, 0.0));
    const double W = (r0 + r1) / 2.0;
    double root = W * W + B2;
    if (clampRoot && root < 0.0)
        root = 0.0;
    s.b0 = (W + std::sqrt(root)) / 2.0;
    s.b1 = (r0 - r1) / 2.0;
    s.b2 = s.b0 == 0.0 ? 0.0 : -B2 / (4.0 * s.b0);
}

// Swaps numerator and denominator and divides by b0 to bring the leading denominator coefficient
// back to 1. b0 must not be 0, and the old zeros become poles, so stability has to be judged anew.
BandSection inverse(const BandSection& c)
{
    BandSection s;
    s.b0 = 1.0 / c.b0;
    s.b1 = c.a1 / c.b0;
    s.b2 = c.a2 / c.b0;
    s.a1 = c.b1 / c.b0;
    s.a2 = c.b2 / c.b0;
    return s;
}

// The stability triangle of a second-order section: true exactly when both poles lie inside the
// unit circle.
bool stable(const BandSection& s)
{
    return std::fabs(s.a1) < 2.0 && s.a2 < 1.0 && s.a2 > std::fabs(s.a1) - 1.0;
}

double ratioAt(double a, double b, double c, double d, double e, double f, double x)
{
    return (a * x * x + b * x + c) / (d * x * x + e * x + f);
}

} // namespace

BandSection bellSection(double hz, double rate, double q, double gain)
{
    // A cut is the exact inverse of the matching boost, so gain 0.5 mirrors gain 2 and the two
    // cancel in series.
    if (gain > 0.0 && gain < 1.0)
        return inverse(bellSection(hz, rate, q, 1.0 / gain));
    const Poles p = matchPoles(hz, rate, q);
    const double g2 = gain * gain;
    // R1 fixes the squared gain at hz and R2 the slope there, which puts the peak on hz itself. B0
    // = A0 keeps 0 Hz at unity. With gain 1 the terms equal the denominator's and the response is
    // flat.
    const double R1 = g2 * (p.A0 * p.p0 + p.A1 * p.p1 - 16.0 * p.a2 * p.p0 * p.p1);
    const double R2 = g2 * (p.A1 - p.A0 - 16.0 * p.a2 * (p.p0 - p.p1));
    const double B0 = p.A0;
    const double B2 = (R1 - p.p1 * R2 - B0) / (4.0 * p.p1 * p.p1);
    const double B1 = R2 + B0 + 4.0 * (p.p1 - p.p0) * B2;
    BandSection s;
    s.a1 = p.a1;
    s.a2 = p.a2;
    fitNumerator(s, B0, B1, B2, true);
    return s;
}

BandSection shelfSection(ShelfKind kind, double hz, double rate, double gain, double q)
{
    if (gain > 0.0 && gain < 1.0) {
        const BandSection inverted = inverse(shelfSection(kind, hz, rate, 1.0 / gain, q));
        // An unstable inverse is dropped, and the cut is then designed directly by the code below.
        if (stable(inverted))
            return inverted;
    }
    const Poles p = matchPoles(hz, rate, q);
    const double g2 = gain * gain;
    const double B0 = kind == ShelfKind::low ? g2 * p.A0 : p.A0;
    const double B1 = kind == ShelfKind::low ? p.A1 : g2 * p.A1;
    // Squared gain of the analogue shelf at its corner. For gain 2 and q squared 0.5 it is 1 * 0.5
    // + 2 = 2.5, about 4 dB.
    const double atHz = (gain - 1.0) * (gain - 1.0) * q * q + gain;
    const double R1 = (p.A0 * p.p0 + p.A1 * p.p1 - 16.0 * p.a2 * p.p0 * p.p1) * atHz;
    const double B2 = (R1 - p.p0 * B0 - p.p1 * B1) / (4.0 * p.p0 * p.p1);
    const double r0 = std::sqrt(std::max(B0, 0.0));
    const double r1 = std::sqrt(std::max(B1, 0.0));
    const double W = (r0 + r1) / 2.0;
    // The numerator needs a real root here, so a non-positive value goes straight to the fallback;
    // that is why clampRoot is false below.
    if (W * W + B2 > 0.0) {
        BandSection s;
        s.a1 = p.a1;
        s.a2 = p.a2;
        fitNumerator(s, B0, B1, B2, false);
        // The analogue squared response is a ratio of quadratics in the squared frequency relative
        // to hz, running from gamma at 0 Hz to alpha at infinity.
        const double y = 1.0 / (q * q) - 2.0;
        const double alpha = kind == ShelfKind::low ? 1.0 : g2;
        const double gamma = kind == ShelfKind::low ? g2 : 1.0;
        const ValueRange analogue =
            ratioRange(alpha, gain * y, gamma, 1.0, y, 1.0, 0.0, std::numeric_limits<double>::infinity());
        // The digital squared response is the same kind of ratio in the cosine of the angle, hence
        // the interval from -1 to 1.
        const ValueRange digital =
            ratioRange(4.0 * s.b0 * s.b2, 2.0 * s.b1 * (s.b0 + s.b2), s.b1 * s.b1 + (s.b0 - s.b2) * (s.b0 - s.b2),
                       4.0 * s.a2, 2.0 * s.a1 * (1.0 + s.a2), s.a1 * s.a1 + (1.0 - s.a2) * (1.0 - s.a2), -1.0, 1.0);
        // The limits apply to squared magnitudes, so a factor of 2 is about 3 dB. If the analogue
        // range is 1 to 4, a digital range within 0.5 to 8 is accepted.
        if (digital.greatest <= 2.0 * analogue.greatest && digital.least >= analogue.least / 2.0)
            return s;
    }
    return kind == ShelfKind::high ? highShelfFallback(hz, rate, gain) : lowShelfFallback(hz, rate, gain);
}

ValueRange ratioRange(double a, double b, double c, double d, double e, double f, double lo, double hi)
{
    // An interval with lo above hi, or with a NaN bound, returns these start values, with least
    // greater than greatest.
    ValueRange r{1e300, -1e300};
    const auto take = [&r](double v) {
        r.least = std::min(r.least, v);
        r.greatest = std::max(r.greatest, v);
    };
    if (!(lo <= hi))
        return r;
    take(ratioAt(a, b, c, d, e, f, lo));
    if (std::isfinite(hi))
        take(ratioAt(a, b, c, d, e, f, hi));
    else if (d != 0.0)
        take(a / d);
    // P, S and T are the coefficients of the derivative's numerator, P * x^2 + S * x + T. Extremes
    // lie at its roots or at the ends of the interval.
    const double P = a * e - b * d;
    const double S = 2.0 * (a * f - c * d);
    const double T = b * f - c * e;
    const double disc = S * S - 4.0 * P * T;
    if (std::fabs(P) >= 1e-300) {
        if (disc >= 0.0) {
            const double root = std::sqrt(disc);
            const double x1 = (root - S) / (2.0 * P);
            const double x2 = (-S - root) / (2.0 * P);
            if (lo <= x1 && x1 <= hi)
                take(ratioAt(a, b, c, d, e, f, x1));
            if (lo <= x2 && x2 <= hi)
                take(ratioAt(a, b, c, d, e, f, x2));
        }
    } else if (std::fabs(S) > 1e-300) {
        // With P practically 0 the derivative is linear and has one root. If S vanishes too, the
        // values at the ends suffice.
        const double x = -T / S;
        if (lo <= x && x <= hi)
            take(ratioAt(a, b, c, d, e, f, x));
    }
    return r;
}

FallbackTerms fallbackShelfTerms(double n, double x)
{
    const double n4 = n * n * n * n;
    // Squared magnitude of the model shelf, with v and the corner n as fractions of half the
    // sample rate. At v = n it equals x, half the shelf's decibels: gain 2 gives 3 / 1.5 = 2,
    // about 3 dB of 6.
    const auto H = [x, n4](double v) {
        const double v4 = v * v * v * v;
        return (x * v4 + n4) / (v4 / x + n4);
    };
    const auto sin2 = [](double v) {
        const double s = math::sin(kPi * v / 2.0);
        return s * s;
    };
    const double H0 = H(1.0);
    // m and p are two further frequencies at which the response is matched, besides half the rate.
    // For n = 0.5 they are about 0.68 and 0.36, on either side of the corner, and both stay below
    // 1 however large n is.
    const double m = n / std::sqrt(1.543 * n * n + 0.16);
    const double Hm = H(m);
    const double sm = sin2(m);
    const double p = n / std::sqrt(3.806 * n * n + 0.947);
    const double Hp = H(p);
    const double sp = sin2(p);
    const double u0 = (Hm - 1.0) * (1.0 - sm);
    const double u1 = (Hp - 1.0) * (1.0 - sp);
    const double vm = (H0 - Hm) * sm * sm;
    const double vp = (H0 - Hp) * sp * sp;
    // With x = 1 the differences from H0 are 0 and this becomes 0 / 0, so callers must keep x away
    // from exactly 1.
    const double t = (vp * u0 - vm * u1) / (sp * u1 * vm - sm * u0 * vp);
    const double L = u0 * (1.0 + sm * t) / vm;
    FallbackTerms F;
    F.f3 = (t - L) / 4.0;
    F.f4 = (t - H0 * L) / 4.0;
    F.f0 = (1.0 + std::sqrt(std::max(L, 0.0))) / 2.0;
    F.f1 = (1.0 + std::sqrt(std::max(H0 * L, 0.0))) / 2.0;
    F.f2 = (F.f0 + std::sqrt(std::max(F.f0 * F.f0 + F.f3, 0.0))) / 2.0;
    return F;
}

namespace {

BandSection fallbackHighShelf(double hz, double rate, double x)
{
    const FallbackTerms F = fallbackShelfTerms(2.0 * hz / rate, x);
    const double P = (F.f1 + std::sqrt(std::max(F.f1 * F.f1 + F.f4, 0.0))) / 2.0;
    BandSection s;
    s.b0 = P / F.f2;
    s.b1 = (1.0 - F.f1) / F.f2;
    s.b2 = -F.f4 / (4.0 * P * F.f2);
    s.a1 = (1.0 - F.f0) / F.f2;
    s.a2 = -F.f3 / (4.0 * F.f2 * F.f2);
    return s;
}

} // namespace

BandSection highShelfFallback(double hz, double rate, double gain)
{
    // A gain of practically 1 is nudged to 1.00001 to keep the fit's divisors from vanishing.
    const double x = std::fabs(1.0 - gain) < 1e-6 ? 1.00001 : gain;
    return fallbackHighShelf(hz, rate, x);
}

BandSection lowShelfFallback(double hz, double rate, double gain)
{
    // A low shelf is a high shelf of the reciprocal gain, scaled back up. For gain 2 the high
    // shelf halves the treble, and the scale of 2 then gives 2 in the bass and 1 in the treble.
    const double x = std::fabs(1.0 - gain) < 1e-6 ? 1.00001 : 1.0 / gain;
    BandSection s = fallbackHighShelf(hz, rate, x);
    const double scale = 1.0 / x;
    s.b0 *= scale;
    s.b1 *= scale;
    s.b2 *= scale;
    return s;
}

BandSection lowShelfFirstOrder(double hz, double rate, double gain)
{
    // The cap keeps half above 1, so d - 1 below stays positive. Gain is met exactly at 0 Hz, and
    // F is the gain at half the rate: for gain 2 and hz at an eighth of the rate, d = 16 and F is
    // about 1.04.
    const double fm = std::min(0.495 * rate, hz);
    const double half = rate / (2.0 * fm);
    const double d = half * half;
    const double e = gain * d + 1.0;
    const double F = std::sqrt(gain * (gain + d) / e);
    const double g = std::sqrt(e / (d - 1.0)) / math::tan(kPi * fm / rate);
    const double l = 1.0 / (1.0 + g);
    BandSection s;
    s.b0 = l * (gain + F * g);
    s.b1 = l * (gain - F * g);
    s.a1 = l * (1.0 - g);
    return s;
}

// Unity at 0 Hz and gain * g at half the rate; with gain 2 and e = 16 that is about 1.91. The
// frequency cap serves the same purpose as in the low shelf, here for e - 1.
BandSection highShelfFirstOrder(double hz, double rate, double gain)
{
    const double fm = std::min(0.495 * rate, hz);
    const double d = 1.0 / gain;
    const double half = rate / (2.0 * fm);
    const double e = half * half;
    const double F = d * e + 1.0;
    const double g = std::sqrt(d * (d + e) / F);
    const double h = std::sqrt(F / (e - 1.0)) / math::tan(kPi * fm / rate);
    const double m = 1.0 / (1.0 + h);
    BandSection s;
    s.b0 = gain * m * (d + g * h);
    s.b1 = gain * m * (d - g * h);
    s.a1 = m * (1.0 - h);
    return s;
}

// Builds a Butterworth high-pass. Slope 18 is order 3, one first-order section and one with Q 1;
// slope 24 is order 4, two sections with Q about 0.54 and 1.31. A slope below 6 appends nothing.
void highPassSections(int slopeDbPerOct, double hz, double rate, std::span<BandSection> store, std::size_t& count)
{
    const auto append = [&](const BandSection& s) {
        if (count < store.size())
            store[count++] = s;
    };
    const int order = slopeDbPerOct / 6;
    if (order % 2 != 0) {
        const double K = math::tan(kPi * hz / rate);
        const double g = 1.0 / (K + 1.0);
        BandSection s;
        s.b0 = g;
        s.b1 = -g;
        s.a1 = (K - 1.0) * g;
        append(s);
    }
    if (slopeDbPerOct < 12)
        return;
    for (int k = slopeDbPerOct / 12 - 1; k >= 0; --k) {
        const double qk = 1.0 / (2.0 * math::sin((2.0 * k + 1.0) * kPi / (2.0 * order)));
        const Poles p = matchPoles(hz, rate, qk);
        BandSection s;
        s.a1 = p.a1;
        s.a2 = p.a2;
        // Two zeros at 0 Hz give the numerator 1, -2, 1, and b0 scales it so that the gain at hz
        // equals qk. For slope 24 the product 0.54 * 1.31 is about 0.71, the usual 3 dB loss at
        // the cutoff.
        s.b0 = qk * std::sqrt(std::max(p.A1 * p.p1 + p.A0 * p.p0 - 16.0 * p.a2 * p.p0 * p.p1, 0.0)) / (4.0 * p.p1);
        s.b1 = -2.0 * s.b0;
        s.b2 = s.b0;
        append(s);
    }
}

} // namespace korvane::session::detail
