/*
 * Computes the coefficients of second- and first-order equaliser sections and of a swept filter's
 * solver, and measures finished sections. The gain-matching designs share one path: matchedPoles
 * maps the analogue poles to digital ones and evaluates the squared denominator, then the design
 * chooses squared numerator values that hit its target gains and takes roots to get b0, b1 and b2.
 * Cuts in the bell and shelf reuse the boost design through invert. matchedShelf checks its curve
 * with ratioRange and turns to fittedShelf when the curve strays. No function here keeps state
 * between calls.
 */
#include "core/eq/FilterDesign.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace korvane::eq {
namespace {

constexpr double kPi = 3.141592653589793;

// Squared magnitudes that come out slightly negative, through rounding or an unreachable target,
// become 0 instead of NaN. A NaN argument still passes through.
double rootOf(double x) { return std::sqrt(std::max(x, 0.0)); }
double squared(double x) { return x * x; }

/** The matched poles and the magnitude terms shared by the second-order designs. */
struct MatchedPoles
{
    // w is the design frequency in radians per sample and zeta is 1/(2q). A0, A1 and R1 are the
    // squared denominator at DC, at Nyquist and at w, so the numerator targets can be stated as
    // gain squared times these values.
    double w, zeta, a1, a2, phi0, phi1, phi2, A0, A1, A2, R1;
};

// The poles are exp() of the analogue ones, so there is no bilinear warping. Above q = 0.5 they
// are a complex pair (cos); below it zeta exceeds 1, the poles are real and cosh takes over. The
// rate and q must be non-zero.
MatchedPoles matchedPoles(double f, double rate, double q)
{
    MatchedPoles m{};
    m.w = (f * (2.0 * kPi)) / rate;
    m.zeta = 1.0 / (q + q);
    const double c = m.zeta <= 1.0 ? std::cos(std::sqrt(1.0 - m.zeta * m.zeta) * m.w)
                                   : std::cosh(std::sqrt(m.zeta * m.zeta - 1.0) * m.w);
    m.a1 = (std::exp(-m.zeta * m.w) * -2.0) * c;
    m.a2 = std::exp((m.zeta * -2.0) * m.w);
    // phi1 is sin^2(w/2), phi0 is cos^2(w/2) and phi2 is sin^2(w). In these terms a section's
    // squared numerator or denominator is the plain sum X0*phi0 + X1*phi1 + X2*phi2, which makes
    // the matching equations linear.
    m.phi1 = squared(std::sin(m.w * 0.5));
    m.phi0 = 1.0 - m.phi1;
    m.phi2 = (m.phi0 * 4.0) * m.phi1;
    m.A0 = squared(m.a2 + (m.a1 + 1.0));
    m.A1 = squared(m.a2 + (1.0 - m.a1));
    m.A2 = m.a2 * -4.0;
    m.R1 = (m.A1 * m.phi1 + m.A0 * m.phi0) + m.A2 * m.phi2;
    return m;
}

// Inverts a section: poles become zeros and zeros poles, normalised to a0 = 1.
void invert(Biquad& out, const Biquad& t)
{
    // The caller must pass two different objects, since t.b1 and t.b2 are read after out.b1 and
    // out.b2 are written. t.b0 must not be 0, and the result is stable only when the zeros of t
    // lie inside the unit circle.
    const double b0 = 1.0 / t.b0;
    out.b0 = b0;
    out.b1 = t.a1 * b0;
    out.b2 = t.a2 * b0;
    out.a1 = t.b1 * b0;
    out.a2 = t.b2 * b0;
}

// Series of the band-pass numerator terms below w = 0.02, where the closed form cancels.
void bandPassSeries(double w, double z, double& B1, double& B2)
{
    // The closed form divides by 4*phi1^2, about 4e-8 at w = 0.02, so rounding in its nearly equal
    // terms would be hugely magnified. Here z is zeta, and each sum runs up to w^6.
    const double z2 = z * z, z3 = z2 * z, z4 = z2 * z2, z5 = z4 * z, z6 = z2 * z4, z7 = z6 * z, z8 = z4 * z4;
    const double w2 = w * w, w3 = w2 * w, w4 = w2 * w2, w5 = w4 * w, w6 = w2 * w4;
    double s1 = (32.0 / 3.0) * z2;
    s1 = s1 + (w * (-64.0 / 3.0)) * z3;
    s1 = s1 + ((-128.0 / 45.0) * z2 + (1168.0 / 45.0) * z4) * w2;
    s1 = s1 + ((256.0 / 45.0) * z3 + (-352.0 / 15.0) * z5) * w3;
    s1 = s1 + (((82.0 / 315.0) * z2 + (-6088.0 / 945.0) * z4) + (1072.0 / 63.0) * z6) * w4;
    s1 = s1 + (((-164.0 / 315.0) * z3 + (5008.0 / 945.0) * z5) + (-1952.0 / 189.0) * z7) * w5;
    s1 = s1 + ((((-46.0 / 4725.0) * z2 + (8131.0 / 14175.0) * z4) + (-49376.0 / 14175.0) * z6) + (76528.0 / 14175.0) * z8) * w6;
    double s2 = (4.0 / 3.0) * z2;
    s2 = s2 + (w * (-8.0 / 3.0)) * z3;
    s2 = s2 + ((2.0 / 45.0) * z2 + (128.0 / 45.0) * z4) * w2;
    s2 = s2 + ((-4.0 / 45.0) * z3 + (-32.0 / 15.0) * z5) * w3;
    s2 = s2 + (((1.0 / 630.0) * z2 + (94.0 / 945.0) * z4) + (44.0 / 35.0) * z6) * w4;
    s2 = s2 + (((-1.0 / 315.0) * z3 + (-76.0 / 945.0) * z5) + (-584.0 / 945.0) * z7) * w5;
    s2 = s2 + ((((1.0 / 18900.0) * z2 + (209.0 / 56700.0) * z4) + (734.0 / 14175.0) * z6) + (3728.0 / 14175.0) * z8) * w6;
    // The common factor w^2 is applied last, so the leading terms are B1 = (32/3)*z^2*w^2 and B2 =
    // (4/3)*z^2*w^2.
    B1 = s1 * w2;
    B2 = s2 * w2;
}

// Tests that both poles lie strictly inside the unit circle. With a1 = -1.8, an a2 of 0.9 passes
// because it exceeds 0.8, while 0.75 fails. NaN coefficients fail every comparison and count as
// unstable.
bool stable(const Biquad& s) { return std::fabs(s.a1) < 2.0 && s.a2 > std::fabs(s.a1) - 1.0 && s.a2 < 1.0; }

void fittedShelf(Biquad& out, bool high, double f, double rate, double G)
{
    // nu is the frequency as a share of Nyquist. The core design is a high shelf with gain 1 at
    // DC; a low shelf is the same design for gain 1/G, scaled by G at the end.
    const double nu = (f + f) / rate;
    double d = high ? G : 1.0 / G;
    // At unity gain Hp, Hq and H0 would all be 1 and the solution for X and Y would be 0/0, so a
    // tiny gain step keeps the equations solvable.
    if (std::fabs(1.0 - G) < 1e-6)
        d = 1.00001;
    const double di = 1.0 / d;
    const double nu2 = nu * nu;
    const double nu4 = nu2 * nu2;
    // p and q are two matching frequencies, again as shares of Nyquist. For small nu they are
    // about 2.5 and 1.03 times nu, and the nu2 terms under the roots hold both below 1 as nu
    // grows, which keeps 1 - sp and 1 - sq above zero.
    const double p = nu / std::sqrt(1.543 * nu2 + 0.16);
    const double p4 = ((p * p) * p) * p;
    const double sp = squared(std::sin(p * 1.5707963267948966));
    const double q = nu / std::sqrt(nu2 * 3.806 + 0.947);
    const double q4 = ((q * q) * q) * q;
    const double sq = squared(std::sin(q * 1.5707963267948966));
    // Squared gain of the target curve at Nyquist; Hp and Hq are the same curve at p and q. With d
    // = 4 and nu = 0.5, H0 is 4.0625 / 0.3125 = 13, while for small nu it approaches d^2 = 16.
    const double H0 = (d + nu4) / (di + nu4);
    const double Hp = (d * p4 + nu4) / (p4 * di + nu4);
    const double Hq = (d * q4 + nu4) / (q4 * di + nu4);
    const double Ap = (1.0 - sp) * (Hp - 1.0);
    const double Bp = -sp * Ap;
    const double Cp = (H0 - Hp) * (sp * sp);
    const double Aq = (Hq - 1.0) * (1.0 - sq);
    const double Bq = -sq * Aq;
    const double Cq = (H0 - Hq) * (sq * sq);
    // Each matching point gives one linear equation, A - B*X = C*Y. X and Y solve the pair, with Y
    // being the squared denominator at Nyquist and H0*Y the squared numerator there.
    const double X = (Ap * Cq - Aq * Cp) / (Bp * Cq - Bq * Cp);
    const double Y = (Ap - Bp * X) / Cp;
    const double E2 = (X - Y) * 0.25;
    const double u2 = (rootOf(Y) + 1.0) * 0.5;
    const double r2 = (u2 + rootOf(u2 * u2 + E2)) * 0.5;
    const double ia = 1.0 / r2;
    out.a1 = (1.0 - u2) * ia;
    out.a2 = ((E2 * -0.25) * ia) * ia;
    const double E1 = (X - H0 * Y) * 0.25;
    const double u1 = (rootOf(H0 * Y) + 1.0) * 0.5;
    const double r1 = (rootOf(u1 * u1 + E1) + u1) * 0.5;
    if (high)
    {
        out.b0 = r1 * ia;
        out.b1 = ia * (1.0 - u1);
        out.b2 = (((E1 * -0.25) / out.b0) * ia) * ia;
    }
    else
    {
        const double s = ia * di;
        out.b0 = s * r1;
        out.b1 = (1.0 - u1) * s;
        out.b2 = s * ((E1 * -0.25) / r1);
    }
}

void firstOrderShelf(Biquad& out, bool high, double f, double rate, double gainDb)
{
    const double A = mastering::libraryExp10(gainDb / 20.0);
    // As in fittedShelf, one shape serves both: the formulas below build a low shelf of gain D,
    // and the high shelf multiplies it by A afterwards, giving 1 at DC.
    const double D = high ? 1.0 / A : A;
    // The cap keeps r above 1, since (0.5/0.495)^2 is about 1.0203. K divides by r - 1, which
    // would reach 0 at Nyquist.
    const double fc = std::min(0.495 * rate, f);
    const double r = squared((0.5 * rate) / fc);
    // m is the gain at Nyquist, read off the analogue shelf. With D = 2 and r = 4 it is
    // sqrt(12/9), about 1.155, and it tends to 1 for low corners.
    const double m = std::sqrt(((D + r) * D) / (D * r + 1.0));
    const double K = std::sqrt((D * r + 1.0) / (r - 1.0)) / std::tan((fc * kPi) / rate);
    const double g = 1.0 / (K + 1.0);
    out.b0 = g * (D + m * K);
    out.b1 = g * (D - m * K);
    out.a1 = (1.0 - K) * g;
    out.b2 = 0.0;
    out.a2 = 0.0;
    if (high)
    {
        out.b0 = out.b0 * A;
        out.b1 = out.b1 * A;
    }
}

} // namespace

// The numerator is b0*(1 - z^-1)^2, a double zero at DC. Its magnitude at w is 4*phi1*b0, so this
// b0 makes the gain at freq exactly q.
void matchedHighPass(Biquad& out, double freq, double rate, double q)
{
    const MatchedPoles m = matchedPoles(freq, rate, q);
    out.b0 = q * rootOf(m.R1) / (m.phi1 * 4.0);
    out.b1 = -2.0 * out.b0;
    out.b2 = out.b0;
    out.a1 = m.a1;
    out.a2 = m.a2;
}

void matchedLowPass(Biquad& out, double freq, double rate, double q)
{
    const MatchedPoles m = matchedPoles(freq, rate, q);
    const double l = (m.a1 + 1.0) + m.a2;
    // B1 is the squared numerator at Nyquist that gives gain q at freq, with b2 fixed at 0. If it
    // is negative, rootOf makes it 0: the gain at DC stays 1 because b0 + b1 = l, but the gain at
    // freq is then no longer q.
    const double B1 = (m.R1 * q * q - m.A0 * m.phi0) / m.phi1;
    out.b0 = (rootOf(B1) + l) * 0.5;
    out.b1 = l - out.b0;
    out.b2 = 0.0;
    out.a1 = m.a1;
    out.a2 = m.a2;
}

void matchedBandPass(Biquad& out, double freq, double rate, double q)
{
    const MatchedPoles m = matchedPoles(freq, rate, q);
    double B1, B2;
    if (m.w < 0.02)
    {
        bandPassSeries(m.w, m.zeta, B1, B2);
    }
    else
    {
        // R2 is the slope of the squared denominator with respect to phi1. Giving the numerator
        // the same value and slope at w makes the gain there 1 and flat, which puts the peak at
        // freq.
        const double R2 = ((m.phi0 - m.phi1) * 4.0) * m.A2 + (m.A1 - m.A0);
        B2 = (m.R1 - m.phi1 * R2) / ((m.phi1 * 4.0) * m.phi1);
        B1 = ((m.phi1 - m.phi0) * 4.0) * B2 + R2;
    }
    // b1 comes first because b0 needs it. The last coefficient then makes the three sum to 0, so
    // DC is fully blocked, and the magnitude at Nyquist becomes sqrt(B1).
    out.b1 = rootOf(B1) * -0.5;
    out.b0 = (rootOf(B2 + out.b1 * out.b1) - out.b1) * 0.5;
    out.b2 = -out.b0 - out.b1;
    out.a1 = m.a1;
    out.a2 = m.a2;
}

// The factor 2 - 2*cos(w) is the zero pair's value at DC, and dividing by it gives unity gain
// there. It is 0 at w = 0, so freq must be above zero.
void matchedNotch(Biquad& out, double freq, double rate, double q)
{
    const MatchedPoles m = matchedPoles(freq, rate, q);
    const double c = std::cos(m.w);
    out.b0 = ((m.a1 + 1.0) + m.a2) / (2.0 - (c + c));
    out.b1 = (-2.0 * out.b0) * c;
    out.b2 = out.b0;
    out.a1 = m.a1;
    out.a2 = m.a2;
}

// The numerator is the denominator with its coefficients reversed, which gives magnitude 1 at
// every frequency and changes only the phase.
void matchedAllPass(Biquad& out, double freq, double rate, double q)
{
    const MatchedPoles m = matchedPoles(freq, rate, q);
    out.b0 = m.a2;
    out.b1 = m.a1;
    out.b2 = 1.0;
    out.a1 = m.a1;
    out.a2 = m.a2;
}

void matchedBell(Biquad& out, double freq, double rate, double q, double G)
{
    // A cut is the inverted boost, so G = 0.5 designs a gain of 2 and swaps poles with zeros. The
    // recursion is one level deep because 1/G exceeds 1, and G > 0 keeps out a division by zero.
    if (G > 0.0 && G < 1.0)
    {
        Biquad t;
        matchedBell(t, freq, rate, q, 1.0 / G);
        invert(out, t);
        return;
    }
    const MatchedPoles m = matchedPoles(freq, rate, q);
    const double G2 = G * G;
    const double R1g = m.R1 * G2;
    const double R2g = ((m.A1 - m.A0) + ((m.phi0 - m.phi1) * 4.0) * m.A2) * G2;
    // Solves for gain 1 at DC, gain G at w and a flat slope at w. With G = 1 the terms reduce to
    // the denominator's own, giving b0 = 1, b1 = a1 and b2 = a2 up to rounding.
    const double B2 = ((R1g - m.phi1 * R2g) - m.A0) / ((m.phi1 * 4.0) * m.phi1);
    const double B1 = ((m.phi1 - m.phi0) * 4.0) * B2 + (R2g + m.A0);
    const double s0 = rootOf(m.A0);
    const double s1 = rootOf(B1);
    const double W = (s0 + s1) * 0.5;
    out.b0 = (rootOf(W * W + B2) + W) * 0.5;
    out.b1 = (s0 - s1) * 0.5;
    out.b2 = out.b0 == 0.0 ? 0.0 : -B2 / (out.b0 * 4.0);
    out.a1 = m.a1;
    out.a2 = m.a2;
}

void matchedShelf(Biquad& out, bool high, double freq, double rate, double G, double q)
{
    if (G > 0.0 && G < 1.0)
    {
        Biquad t;
        matchedShelf(t, high, freq, rate, 1.0 / G, q);
        Biquad inverse;
        invert(inverse, t);
        // Inversion turns the boost's zeros into poles, so it is used only if they lie inside the
        // unit circle. Otherwise the code falls through and designs the cut directly with G below
        // 1.
        if (stable(inverse))
        {
            out = inverse;
            return;
        }
    }
    const MatchedPoles m = matchedPoles(freq, rate, q);
    const double G2 = G * G;
    // Squared numerator targets at DC and Nyquist: the shelf side gets G^2 and the other side
    // keeps gain 1.
    const double T0 = high ? m.A0 : G2 * m.A0;
    const double T1 = high ? G2 * m.A1 : m.A1;
    const double R = (m.A1 * m.phi1 + m.A0 * m.phi0) - m.phi2 * (4.0 * m.a2);
    // Squared gain of the analogue shelf at freq, which depends on q. With G = 2 and q^2 = 0.5 it
    // is 0.5 + 2 = 2.5.
    const double K = ((G - 1.0) * (q * q)) * (G - 1.0) + G;
    const double B2 = ((R * K - m.phi0 * T0) - T1 * m.phi1) / m.phi2;
    const double s0 = rootOf(T0);
    const double s1 = rootOf(T1);
    const double W = (s0 + s1) * 0.5;
    const double t = W * W + B2;
    // Without a positive t there is no usable real b0. The negated test also catches NaN. The
    // fitted shelf takes no q, so the requested q has no effect on this path.
    if (!(t > 0.0))
    {
        fittedShelf(out, high, freq, rate, G);
        return;
    }
    Biquad s;
    s.b0 = (W + std::sqrt(t)) * 0.5;
    s.b2 = s.b0 == 0.0 ? 0.0 : -B2 / (4.0 * s.b0);
    s.b1 = (s0 - s1) * 0.5;
    s.a1 = m.a1;
    s.a2 = m.a2;

    // Range of the analogue shelf's squared gain, with x the squared frequency relative to freq.
    // K2 is above -2, so the denominator x^2 + K2*x + 1 has no zero for x >= 0.
    const double K2 = 1.0 / (q * q) - 2.0;
    const auto [amin, amax] = ratioRange(high ? G2 : 1.0, G * K2, high ? 1.0 : G2, 1.0, K2, 1.0, 0.0,
                                         std::numeric_limits<double>::infinity());
    // Range of the digital section's squared gain, written as a quadratic ratio in x = cos(omega),
    // hence the limits -1 and 1.
    const auto [dmin, dmax] = ratioRange(4.0 * s.b0 * s.b2, (s.b0 + s.b2) * (s.b1 + s.b1),
                                         s.b1 * s.b1 + squared(s.b0 - s.b2), 4.0 * s.a2,
                                         (s.a2 + 1.0) * (s.a1 + s.a1), s.a1 * s.a1 + squared(1.0 - s.a2), -1.0, 1.0);
    // The section is dropped when it overshoots or undershoots the analogue range by more than a
    // factor of 2 in power, about 3 dB. For G = 2 and q^2 = 0.5 the range is 1 to 4, so the limits
    // are 0.5 and 8.
    if (dmax > amax + amax || amin * 0.5 > dmin)
        fittedShelf(out, high, freq, rate, G);
    else
        out = s;
}

void fittedLowShelf(Biquad& out, double freq, double rate, double G) { fittedShelf(out, false, freq, rate, G); }
void fittedHighShelf(Biquad& out, double freq, double rate, double G) { fittedShelf(out, true, freq, rate, G); }

void firstOrderLowShelf(Biquad& out, double freq, double rate, double gainDb)
{
    firstOrderShelf(out, false, freq, rate, gainDb);
}

void firstOrderHighShelf(Biquad& out, double freq, double rate, double gainDb)
{
    firstOrderShelf(out, true, freq, rate, gainDb);
}

void designSvf(SvfCoefficients& svf, int type, double freq, double q, double gainDb)
{
    const double gain = std::clamp(gainDb, -60.0, 60.0);
    // Dividing by 40 makes A the square root of the linear gain, so A * A is the full gain: 12 dB
    // gives A near 1.995 and A * A near 3.98.
    const double A = mastering::libraryExp10(gain / 40.0);
    freq = std::max(1.0, freq);
    // svf.sampleRate must be set before the call. The cap at 0.49 of it keeps the tangent finite
    // and positive, as it runs away at half the rate.
    double g = std::tan((std::min(0.49 * svf.sampleRate, freq) * kPi) / svf.sampleRate);
    q = std::max(0.001, q);
    double k = 1.0 / q;
    constexpr double kRoot2 = 1.4142135623730951;
    switch (type)
    {
    case 0:
        k = 1.0 / (q * A);
        svf.m0 = 1.0, svf.m1 = (A * A - 1.0) * k, svf.m2 = 0.0;
        break;
    case 1:
        // This case and the next use a fixed k and ignore q. They shift g in opposite directions
        // by the square root of A.
        g = g / std::sqrt(A);
        k = kRoot2;
        svf.m0 = 1.0, svf.m1 = (A - 1.0) * kRoot2, svf.m2 = A * A - 1.0;
        break;
    case 2:
        g = g * std::sqrt(A);
        k = kRoot2;
        svf.m0 = A * A, svf.m1 = ((1.0 - A) * kRoot2) * A, svf.m2 = 1.0 - A * A;
        break;
    case 3: svf.m0 = 1.0, svf.m1 = -k, svf.m2 = -1.0; break;
    case 4: svf.m0 = 0.0, svf.m1 = 0.0, svf.m2 = 1.0; break;
    case 5: svf.m0 = 0.0, svf.m1 = k, svf.m2 = 0.0; break;
    case 6: svf.m0 = 1.0, svf.m1 = -k, svf.m2 = 0.0; break;
    case 7: svf.m0 = 1.0, svf.m1 = -2.0 * k, svf.m2 = 0.0; break;
    case 8: svf.m0 = 1.0, svf.m1 = 0.0, svf.m2 = 0.0; break;
    // Another type leaves m0, m1 and m2 as the caller had them, while a1 to a3 are still computed
    // below.
    default: break;
    }
    const double h = (k + g) * g + 1.0;
    svf.a1 = 1.0 / h;
    svf.a2 = svf.a1 * g;
    svf.a3 = svf.a2 * g;
}

double biquadMagnitude(const Biquad& s, double omega)
{
    std::complex<double> z1;
    // A non-finite omega gives a NaN magnitude without calling cos or sin on it.
    if (std::isinf(omega) || std::isnan(omega))
        z1 = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    else
        z1 = {std::cos(omega), std::sin(-omega)};
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> n(s.b2 * z2.real() + (s.b1 * z1.real() + s.b0), s.b2 * z2.imag() + s.b1 * z1.imag());
    const std::complex<double> d(s.a2 * z2.real() + (s.a1 * z1.real() + 1.0), s.a2 * z2.imag() + s.a1 * z1.imag());
    const std::complex<double> r = n / d;
    return std::hypot(r.real(), r.imag());
}

std::pair<double, double> ratioRange(double a, double b, double c, double d, double e, double f, double lo, double hi)
{
    // The start values are reversed on purpose. If lo exceeds a finite hi nothing is taken and
    // (1e300, -1e300) comes back. NaN values fail both comparisons and are ignored.
    double mn = 1e300, mx = -1e300;
    auto take = [&](double v) {
        if (v < mn)
            mn = v;
        if (mx < v)
            mx = v;
    };
    auto r = [&](double x) { return (((a * x) * x + b * x) + c) / (((d * x) * x + e * x) + f); };
    if (lo <= hi)
        take(r(lo));
    if (std::isinf(hi))
    {
        // As x grows without bound the ratio tends to a/d; with d = 0 no limit is taken.
        if (d != 0.0)
            take(a / d);
    }
    else if (lo <= hi)
    {
        take(r(hi));
    }
    // The derivative's numerator is W*x^2 + P*x + S, so its roots are the interior extremes. For x
    // / (x^2 + 1) over 0 to infinity, W = -1, P = 0 and S = 1 give roots -1 and 1; only 1 is in
    // range, and the result is (0, 0.5).
    const double W = a * e - b * d;
    const double P = (a * f - c * d) * 2.0;
    const double S = b * f - c * e;
    if (std::fabs(W) < 1e-300)
    {
        if (std::fabs(P) > 1e-300)
        {
            const double x = -S / P;
            if (lo <= x && x <= hi)
                take(r(x));
        }
    }
    else
    {
        const double D = -4.0 * W * S + P * P;
        if (D >= 0.0)
        {
            const double x1 = (std::sqrt(D) - P) / (W * 2.0);
            const double x2 = (-P - std::sqrt(D)) / (W * 2.0);
            if (lo <= x1 && x1 <= hi)
                take(r(x1));
            if (lo <= x2 && x2 <= hi)
                take(r(x2));
        }
    }
    return {mn, mx};
}

} // namespace korvane::eq
