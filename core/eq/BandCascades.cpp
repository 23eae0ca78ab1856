/*
 * Maps Butterworth low-pass poles through a quadratic in s and then into the z-plane, giving
 * `order` biquads for orders 2 to 8 and a single matched section below that. Both designs take
 * their poles from prototypePoles and split each one with rootsOf; the band-pass then goes through
 * bilinear, the notch through exponential. The notch works in a NotchDesign, corrects marked
 * sections against the analogue response and copies the result out last. Both return their section
 * count and do not write out.count.
 */
#include "core/eq/BandCascades.h"

#include "core/eq/FilterDesign.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <complex>

namespace korvane::eq {
namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;

struct PrototypePole
{
    double c, s;
    bool real;
};

// Left-half-plane Butterworth poles with non-negative imaginary part, highest Q first.
int prototypePoles(int order, std::array<PrototypePole, 8>& poles)
{
    int n = 0;
    for (int i = 2; i <= 2 * order; i += 2)
    {
        // Order 3 gives angles of 120, 180 and 240 degrees: a complex pole, the real pole, and one
        // that is skipped because its conjugate already stands for it.
        const double t = ((i - 1) * kPi) / (2.0 * order) + 1.5707963267948966;
        const double s = std::sin(t);
        // The tolerance keeps the real pole of an odd order, whose computed sine can land slightly
        // either side of zero.
        if (s < -1e-12)
            continue;
        poles[static_cast<std::size_t>(n++)] = {std::cos(t), s, std::fabs(s) < 1e-12};
    }
    return n;
}

Complex principalRoot(Complex z)
{
    return std::polar(std::sqrt(std::hypot(z.real(), z.imag())), std::atan2(z.imag(), z.real()) * 0.5);
}

Complex exponential(Complex z)
{
    const double m = std::exp(z.real());
    return {m * std::cos(z.imag()), m * std::sin(z.imag())};
}

// Roots of s^2 + q s + P: the larger-magnitude candidate first, its partner from the product.
void rootsOf(Complex q, double P, Complex& r1, Complex& r2)
{
    const Complex D = q * q - Complex(4.0 * P, 0.0);
    const Complex S = principalRoot(D);
    // Taking the larger candidate avoids the cancellation that would cost the smaller root its
    // digits. With q = 3 and P = 2 the candidates are -2 and -4, so r1 = -2 and r2 = 2 / -2 = -1.
    const Complex first = S - q;
    const Complex second = -q - S;
    const Complex pick = std::hypot(first.real(), first.imag()) >= std::hypot(second.real(), second.imag()) ? first : second;
    r1 = pick * 0.5;
    r2 = Complex(P, 0.0) / r1;
}

Complex bilinear(Complex r) { return (Complex(1.0, 0.0) + r) / (Complex(1.0, 0.0) - r); }

/** The notch's working data: sections, their analogue poles, pole frequencies and marks. */
struct NotchDesign
{
    std::array<Biquad, 8> sections{};
    std::array<Complex, 8> p1{}, p2{};
    // Pole angle in radians per sample, before any wrapping at pi.
    std::array<double, 8> nu{};
    std::array<bool, 8> marked{};
    // h is -a1 / 2. Old holds the matched denominator and New the refitted one, the two ends
    // between which rebuild blends.
    std::array<double, 8> hOld{}, a2Old{}, hNew{}, a2New{};
    int count = 0;
    // d0 = 2 - 2 c0 is the numerator's value at DC when b0 = 1, with c0 the cosine of the notch
    // angle.
    double omega0 = 0, ts = 0, c0 = 0, d0 = 0;
};

// Analogue section magnitude at Omega (radians per second).
double analogueMagnitude(const NotchDesign& d, int i, double omega)
{
    const Complex p1 = d.p1[static_cast<std::size_t>(i)];
    const Complex p2 = d.p2[static_cast<std::size_t>(i)];
    const Complex product = p1 * p2;
    const Complex j(0.0, omega);
    const Complex d1 = j - p1;
    const Complex d2 = j - p2;
    return ((std::hypot(product.real(), product.imag()) / (d.omega0 * d.omega0)) * std::fabs(d.omega0 * d.omega0 - omega * omega))
           / (std::hypot(d2.real(), d2.imag()) * std::hypot(d1.real(), d1.imag()));
}

// Analogue over digital gain of the sections that stay fixed, with omega in radians per sample;
// the marked sections have to make up this factor.
double unmarkedRatio(const NotchDesign& d, double omega)
{
    const double bigOmega = omega / d.ts;
    double product = 1.0;
    for (int i = 0; i < d.count; ++i)
        if (!d.marked[static_cast<std::size_t>(i)])
            product = product * (analogueMagnitude(d, i, bigOmega) / biquadMagnitude(d.sections[static_cast<std::size_t>(i)], omega));
    return product;
}

// Moves each marked denominator from Old (t = 0) to New (t = 1); `first` takes New outright and
// ignores t. The stable region of (a1, a2) is a triangle, hence convex, so a blend of two stable
// denominators is stable too.
void rebuild(NotchDesign& d, double t, bool first)
{
    for (int i = 0; i < d.count; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        if (!d.marked[k])
            continue;
        Biquad& s = d.sections[k];
        if (first)
        {
            s.a2 = (d.a2New[k] - d.a2Old[k]) + d.a2Old[k];
            s.a1 = ((d.hNew[k] - d.hOld[k]) + d.hOld[k]) * -2.0;
        }
        else
        {
            s.a2 = (d.a2New[k] - d.a2Old[k]) * t + d.a2Old[k];
            s.a1 = ((d.hNew[k] - d.hOld[k]) * t + d.hOld[k]) * -2.0;
        }
        // The numerator must follow the denominator: b0 restores unity gain at DC and b1 keeps the
        // zeros on the notch angle.
        s.b0 = ((s.a1 + 1.0) + s.a2) / d.d0;
        s.b1 = (s.b0 * -2.0) * d.c0;
        s.b2 = s.b0;
    }
}

// Denominator of a marked section meeting targets at Nyquist (tn) and at wm (tm).
void refitSection(NotchDesign& d, int i, double tn, double tm, double cm)
{
    const auto k = static_cast<std::size_t>(i);
    const double c0 = d.c0;
    // With unity DC gain, the Nyquist target fixes g = (1 + a1 + a2) / (1 - a1 + a2). Writing x =
    // 1 + a2 and h = -a1 / 2 turns that into h = rho * x. For c0 = 0.5 and tn = 1, g = 1/3 and rho
    // = 0.25, so a1 = -0.5 x.
    const double g = (tn * (1.0 - c0)) / (c0 + 1.0);
    const double rho = (1.0 - g) / ((g + 1.0) + (g + 1.0));
    const double alpha = ((1.0 - (rho + rho)) * (1.0 - (rho + rho)) * 4.0 * (cm - c0) * (cm - c0)) / (d.d0 * d.d0);
    const double beta = (rho * (rho * 4.0) + 1.0) - (rho * 4.0) * cm;
    // With h tied to x, the squared gain at wm is alpha x^2 / (beta x^2 + K5 x - K5); equating it
    // to tm^2 leaves A x^2 + B x + C = 0.
    const double A = alpha - beta * (tm * tm);
    const double K5 = (cm * cm - 1.0) * 4.0;
    const double B = (-tm * tm) * K5;
    const double C = (tm * tm) * K5;

    bool have = false;
    double x = 0.0;
    auto usable = [](double v) { return v > 0.0 && v < 2.0; };
    if (std::fabs(A) > 1e-300)
    {
        const double disc = C * (A * -4.0) + B * B;
        if (disc >= 0.0)
        {
            const double x1 = (std::sqrt(disc) - B) / (A + A);
            const double x2 = (-B - std::sqrt(disc)) / (A + A);
            const bool u1 = usable(x1), u2 = usable(x2);
            if (u1 && u2)
            {
                // For a conjugate pair e * e is the matched a2, so the root closest to the
                // original pole radius wins.
                const double e = std::exp(d.p1[k].real() * d.ts);
                const double aim = e * e + 1.0;
                x = std::fabs(x1 - aim) < std::fabs(x2 - aim) ? x1 : x2;
                have = true;
            }
            else if (u1 || u2)
            {
                x = u1 ? x1 : x2;
                have = true;
            }
        }
    }
    else if (std::fabs(B) > 1e-300)
    {
        x = -C / B;
        have = usable(x);
    }
    if (have)
    {
        // y is |a1|, so this rejects denominators outside the stability triangle |a1| < 1 + a2, a2
        // < 1.
        const double y = std::fabs((rho * x) * -2.0);
        if (y >= 2.0 || x - 1.0 >= 1.0 || x - 1.0 <= y - 1.0)
            have = false;
    }
    if (have)
    {
        d.hNew[k] = rho * x;
        d.a2New[k] = x - 1.0;
    }
    else
    {
        // Without a usable root, a double real pole at -r keeps the Nyquist target and gives up
        // the one at wm. For g = 0.25, sq = 0.5 and r = -1/3, so h = 1/3 and a2 = 1/9.
        const double sq = std::sqrt(std::max(g, 0.0));
        const double r = (sq - 1.0) / (sq + 1.0);
        d.hNew[k] = -r;
        d.a2New[k] = r * r;
    }
}

} // namespace

bool cascadeOvershoots(const Biquad* sections, int count)
{
    if (count <= 0)
        return false;
    for (int i = 0; i < 48; ++i)
    {
        const double omega = std::pow(0.002, i / -47.0 + 1.0) * kPi;
        double product = 1.0;
        for (int s = 0; s < count; ++s)
            product = product * biquadMagnitude(sections[s], omega);
        if (product > 1.0006)
            return true;
    }
    return false;
}

int bandPassCascade(int order, Cascade& out, double freq, double rate, double q)
{
    order = std::min(order, 8);
    if (order < 2)
    {
        matchedBandPass(out.sections[0], freq, rate, q);
        return 1;
    }
    // The unclamped edges multiply to freq squared and differ by freq / q: q = 2/3 at 1000 Hz
    // gives zq = 0.75, l = 1.25 and edges of 500 and 2000 Hz.
    const double zq = 1.0 / (q + q);
    const double l = std::sqrt(zq * zq + 1.0);
    double fl = (l - zq) * freq;
    const double flClamped = std::min(0.49 * rate, fl);
    // Both edges must stay below rate / 2, where the tangent blows up, and fh above fl, or the
    // band would have no width.
    fl = fl < 1.0 ? 1.0 : flClamped;
    double fh = (zq + l) * freq;
    const double fhClamped = std::min(0.4999 * rate, fh);
    fh = fh < 1.0001 * fl ? 1.0001 * fl : fhClamped;

    const double wl = std::tan((fl * kPi) / rate);
    const double wh = std::tan((fh * kPi) / rate);
    const double P = wl * wh;
    // Negated because rootsOf solves s^2 + q s + P, while the band-pass mapping of pole p is s^2 -
    // p (wh - wl) s + wl wh.
    const double B = -(wh - wl);

    std::array<PrototypePole, 8> poles{};
    const int poleCount = prototypePoles(order, poles);
    int n = 0;
    auto section = [&](Complex z, Complex zc) {
        Biquad& s = out.sections[static_cast<std::size_t>(n++)];
        s.a1 = -(z.real() + zc.real());
        s.a2 = (z * zc).real();
        s.b0 = 1.0;
        s.b1 = 0.0;
        s.b2 = -1.0;
    };
    for (int i = 0; i < poleCount; ++i)
    {
        const PrototypePole& p = poles[static_cast<std::size_t>(i)];
        Complex r1, r2;
        rootsOf(Complex(p.c * B, p.s * B), P, r1, r2);
        if (p.real)
        {
            // The real pole's two roots are both real or conjugates of each other, so they share
            // one section.
            section(bilinear(r1), bilinear(r2));
        }
        else
        {
            // Each root of a complex pole needs its own conjugate for real coefficients; those
            // conjugates belong to the pole prototypePoles skipped.
            section(bilinear(r1), bilinear(std::conj(r1)));
            section(bilinear(r2), bilinear(std::conj(r2)));
        }
    }
    const double w0 = (freq * (2.0 * kPi)) / rate;
    double G = 1.0;
    for (int i = 0; i < n; ++i)
        G = G * biquadMagnitude(out.sections[static_cast<std::size_t>(i)], w0);
    // Section 0 carries the whole gain correction; its b1 is zero, so scaling b0 and b2 is enough.
    if (G > 0.0)
    {
        out.sections[0].b0 = out.sections[0].b0 * (1.0 / G);
        out.sections[0].b2 = (1.0 / G) * out.sections[0].b2;
    }
    return n;
}

int notchCascade(int order, Cascade& out, double freq, double rate, double q)
{
    order = std::min(order, 8);
    if (order < 2)
    {
        matchedNotch(out.sections[0], freq, rate, q);
        return 1;
    }
    NotchDesign d;
    d.omega0 = freq * (2.0 * kPi);
    const double w0 = d.omega0 / rate;
    d.ts = 1.0 / rate;
    d.c0 = std::cos(w0);
    const double bw = d.omega0 / q;
    d.d0 = 2.0 - (d.c0 + d.c0);
    const double P = d.omega0 * d.omega0;

    std::array<PrototypePole, 8> poles{};
    const int poleCount = prototypePoles(order, poles);
    auto finish = [&](Biquad& s) {
        s.b1 = (s.b0 * -2.0) * d.c0;
        s.b2 = s.b0;
    };
    for (int i = 0; i < poleCount; ++i)
    {
        const PrototypePole& p = poles[static_cast<std::size_t>(i)];
        Complex r1, r2;
        // The band-stop mapping divides by the prototype pole: s^2 - (bw / p) s + omega0^2.
        rootsOf(Complex(-bw, 0.0) / Complex(p.c, p.s), P, r1, r2);
        if (p.real)
        {
            const Complex z1 = exponential(Complex(r1.real() * d.ts, r1.imag() * d.ts));
            const Complex z2 = exponential(Complex(r2.real() * d.ts, r2.imag() * d.ts));
            const auto k = static_cast<std::size_t>(d.count++);
            Biquad& s = d.sections[k];
            const double m = z1.real() + z2.real();
            s.a1 = -m;
            s.a2 = (z1 * z2).real();
            s.b0 = ((1.0 - m) + s.a2) / d.d0;
            finish(s);
            d.p1[k] = r1;
            d.p2[k] = r2;
            d.nu[k] = std::fabs(r1.imag()) * d.ts;
        }
        else
        {
            for (Complex r : {r1, r2})
            {
                const Complex z = exponential(Complex(r.real() * d.ts, r.imag() * d.ts));
                const auto k = static_cast<std::size_t>(d.count++);
                Biquad& s = d.sections[k];
                s.a1 = -(z.real() + z.real());
                s.a2 = z.real() * z.real() + z.imag() * z.imag();
                s.b0 = ((1.0 - (z.real() + z.real())) + s.a2) / d.d0;
                finish(s);
                d.p1[k] = r;
                d.p2[k] = std::conj(r);
                d.nu[k] = std::fabs(r.imag()) * d.ts;
            }
        }
    }

    int marked = 0;
    for (int i = 0; i < d.count; ++i)
        if (d.nu[static_cast<std::size_t>(i)] > kPi)
        {
            // An angle beyond pi wraps in the matched transform: 1.2 pi lands at -0.8 pi, so the
            // digital pole no longer follows the analogue one.
            d.marked[static_cast<std::size_t>(i)] = true;
            ++marked;
        }

    bool final = false;
    if (marked == 0)
    {
        const double omegaN = kPi / d.ts;
        // Closed-form notch gain at Nyquist; the loop divides it by each section's gain at z = -1,
        // leaving analogue over digital.
        double ratio = 1.0 / std::sqrt(std::pow(std::fabs((bw * omegaN) / (P - omegaN * omegaN)), 2.0 * order) + 1.0);
        for (int i = 0; i < d.count; ++i)
        {
            const Biquad& s = d.sections[static_cast<std::size_t>(i)];
            const Complex num((s.b0 - s.b1) + s.b2, s.b2 * 2.4492935982947064e-16 - s.b1 * 1.2246467991473532e-16);
            const Complex den((1.0 - s.a1) + s.a2, s.a2 * 2.4492935982947064e-16 - s.a1 * 1.2246467991473532e-16);
            const Complex h = num / den;
            ratio = ratio / std::hypot(h.real(), h.imag());
        }
        // Within about 0.05 dB the matched poles stand; otherwise the section with the largest
        // pole angle takes the whole correction.
        if (ratio >= 0.9943 && ratio <= 1.0058)
        {
            final = true;
        }
        else
        {
            int largest = 0;
            for (int i = 1; i < d.count; ++i)
                if (d.nu[static_cast<std::size_t>(i)] > d.nu[static_cast<std::size_t>(largest)])
                    largest = i;
            d.marked[static_cast<std::size_t>(largest)] = true;
            marked = 1;
        }
    }

    if (!final)
    {
        const double wm = std::sqrt(w0 * kPi);
        const double cm = std::cos(wm);
        const double omegaM = wm / d.ts;
        const double omegaN = kPi / d.ts;
        // The root shares the correction equally: a ratio of 0.81 over two marked sections asks
        // 0.9 of each.
        const double dn = std::pow(unmarkedRatio(d, kPi), 1.0 / marked);
        const double dm = std::pow(unmarkedRatio(d, wm), 1.0 / marked);
        for (int i = 0; i < d.count; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            if (!d.marked[k])
                continue;
            d.hOld[k] = d.sections[k].a1 * -0.5;
            d.a2Old[k] = d.sections[k].a2;
            const double tn = analogueMagnitude(d, i, omegaN) * dn;
            const double tm = analogueMagnitude(d, i, omegaM) * dm;
            refitSection(d, i, tn, tm, cm);
        }
        rebuild(d, 1.0, true);
        if (cascadeOvershoots(d.sections.data(), d.count))
        {
            // Bisects the blend: lo is the largest fraction accepted so far, starting from 0 for
            // the matched poles, and hi one that overshoots. Five halvings shrink the 0.5 bracket
            // to 1/64.
            double lo, hi, t;
            rebuild(d, 0.5, false);
            if (!cascadeOvershoots(d.sections.data(), d.count))
                lo = 0.5, hi = 1.0, t = 0.75;
            else
                lo = 0.0, hi = 0.5, t = 0.25;
            for (int step = 0; step < 5; ++step)
            {
                rebuild(d, t, false);
                if (!cascadeOvershoots(d.sections.data(), d.count))
                    lo = t;
                else
                    hi = t;
                t = (lo + hi) * 0.5;
            }
            rebuild(d, t, false);
            // The last midpoint is still untested, so lo replaces it if it overshoots. The
            // sections hold t here, hence the rebuild that follows.
            const double settled = cascadeOvershoots(d.sections.data(), d.count) ? lo : t;
            rebuild(d, settled, false);
        }
    }
    for (int i = 0; i < d.count; ++i)
        out.sections[static_cast<std::size_t>(i)] = d.sections[static_cast<std::size_t>(i)];
    return d.count;
}

} // namespace korvane::eq
