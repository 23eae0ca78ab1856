/*
 * Turns the first lane of a band's parameters into a cascade of filter sections. designLane
 * replaces non-finite values, limits the rest, then picks a route by band type: unswept high-pass
 * and low-pass bands become Butterworth cascades, unswept notch and band-pass bands go to their
 * own cascade builders, a tilt becomes two shelves, and the remaining cases get one matched
 * section. The slope sets the order in the cascades and the shelf shape in a tilt.
 */
#include "core/eq/BandCascades.h"
#include "core/eq/BandParams.h"
#include "core/eq/FilterDesign.h"

#include "core/mastering/chain/LibraryExp10.h"

#include <algorithm>
#include <cmath>

namespace korvane::eq {
namespace {

constexpr double kPi = 3.141592653589793;

void butterworth(Cascade& out, bool highPass, int order, double fc, double rate)
{
    int n = 0;
    // An odd order has one real pole, which takes a first-order section placed ahead of the pairs.
    if (order % 2 == 1)
    {
        Biquad& s = out.sections[0];
        if (highPass)
        {
            const double u = std::tan((kPi * fc) / rate);
            const double v = 1.0 / (u + 1.0);
            s = {v, -v, 0.0, (u - 1.0) * v, 0.0};
        }
        else
        {
            const double f1 = std::min(0.495 * rate, fc);
            const double ratio = (0.5 * rate) / f1;
            // k is the analogue first-order gain at Nyquist, and the section reproduces it there
            // instead of falling to zero.
            const double k = 1.0 / std::sqrt(ratio * ratio + 1.0);
            const double c = std::cos((2.0 * kPi * f1) / rate);
            const double P = ((0.5 * k) * k) * (1.0 - c);
            const double W = 0.5 * (c + 1.0);
            const double A = (W + P) - 0.5;
            const double V = 2.0 * (P - W) + c;
            // The pole r solves A*r^2 + V*r + A = 0, the condition for half power at f1. The two
            // roots multiply to 1, so the form below picks the one inside the unit circle. At f1 =
            // rate/4, A = 0.1 and V = -0.8, so B is about 1.575 and r about 0.127.
            const double D = (-4.0 * A) * A + V * V;
            const double B = std::sqrt(std::max(D, 0.0)) - V;
            const double r = B > 1e-12 ? (A + A) / B : 0.0;
            s = {((1.0 - r) + k * (r + 1.0)) * 0.5, ((1.0 - r) - k * (r + 1.0)) * 0.5, 0.0, -r, 0.0};
        }
        n = 1;
    }
    // Counting down gives the lowest Q first. Order 4 yields theta = 3*pi/8 and then pi/8, so Q is
    // 0.541 and then 1.307. Order 16 fills all eight sections.
    for (int k = order / 2 - 1; k >= 0 && n < 8; --k)
    {
        const double theta = ((k + k + 1) * kPi) / (2.0 * order);
        const double qk = 1.0 / (std::sin(theta) + std::sin(theta));
        Biquad& s = out.sections[static_cast<std::size_t>(n++)];
        if (highPass)
            matchedHighPass(s, fc, rate, qk);
        else
            matchedLowPass(s, fc, rate, qk);
    }
    out.count = n;
}

int cascadeOrder(int slope)
{
    if (slope < 6)
        return 1;
    // Halves the order, rounding up, because the count here is for two-sided shapes: 12 gives 1,
    // 18 and 24 give 2, and 96 or more gives 8.
    const int m = (std::min(slope / 6, 16) + 1) / 2;
    return m < 2 ? 1 : m;
}

} // namespace

void designLane(Cascade& out, const BandParams& band, double rate)
{
    out = Cascade{};
    out.count = 1;
    const LaneParams& lane = band.lanes[0];
    // Non-finite values must be replaced before limiting. NaN fails the < test and std::min then
    // returns its first argument, so a NaN gain would otherwise become +30 dB and a NaN frequency
    // 0.49 of the rate.
    double f = std::isfinite(lane.freq) ? lane.freq : 1000.0;
    const double fc = f < 10.0 ? 10.0 : std::min(0.49 * rate, f);
    const double Q = std::isfinite(lane.Q) ? lane.Q : 1.0;
    const double gainDb = std::isfinite(lane.gainDb) ? lane.gainDb : 0.0;
    const double q = Q < 0.05 ? 0.05 : std::min(40.0, Q);
    const double g = gainDb < -30.0 ? -30.0 : std::min(30.0, gainDb);
    const int s = lane.slope;
    const auto type = static_cast<BandType>(band.type);

    // The lane's Q is not used here, since each Butterworth pair has its own. A swept band skips
    // these cascades and gets a single section with the lane's Q below.
    if ((type == BandType::highPass || type == BandType::lowPass) && !band.swept)
    {
        const int order = s < 6 ? 1 : std::min(s / 6, 16);
        butterworth(out, type == BandType::highPass, order, fc, rate);
        return;
    }
    if (type == BandType::notch && !band.swept)
    {
        out.count = notchCascade(cascadeOrder(s), out, fc, rate, q);
        return;
    }
    if (type == BandType::bandPass && !band.swept)
    {
        out.count = bandPassCascade(cascadeOrder(s), out, fc, rate, q);
        return;
    }
    Biquad& s0 = out.sections[0];
    const double linear = mastering::libraryExp10(g / 20.0);
    switch (type)
    {
    case BandType::bell: matchedBell(s0, fc, rate, q, linear); break;
    case BandType::lowShelf: matchedShelf(s0, false, fc, rate, linear, q); break;
    case BandType::highShelf: matchedShelf(s0, true, fc, rate, linear, q); break;
    case BandType::highPass: matchedHighPass(s0, fc, rate, q); break;
    case BandType::lowPass: matchedLowPass(s0, fc, rate, q); break;
    case BandType::bandPass: matchedBandPass(s0, fc, rate, q); break;
    case BandType::notch: matchedNotch(s0, fc, rate, q); break;
    case BandType::allPass: matchedAllPass(s0, fc, rate, q); break;
    case BandType::tilt:
        // The low end moves by -g and the high end by +g, so 3 dB gives -3 dB at the bottom and +3
        // dB at the top. Q plays no part. The first-order shelves take dB, while the fitted ones
        // take linear gain.
        if (s == 6)
        {
            firstOrderLowShelf(out.sections[0], fc, rate, -g);
            firstOrderHighShelf(out.sections[1], fc, rate, g);
        }
        else
        {
            fittedLowShelf(out.sections[0], fc, rate, mastering::libraryExp10(g / -20.0));
            fittedHighShelf(out.sections[1], fc, rate, mastering::libraryExp10(g / 20.0));
        }
        out.count = 2;
        break;
    // An unknown type keeps the single identity section set at the start.
    default: break;
    }
}

} // namespace korvane::eq
