/*
 * Derives one lane's attack and release times in milliseconds from its frequency, its Q, two knobs
 * and a table of twelve tuning values. A base time comes from the frequency and the filter's
 * ringing, is limited, scaled up into a release base and then bent by the knobs.
 */
#include "core/dynamiceq/LaneTiming.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::dynamiceq {

namespace {

double limited(double v, double lo, double hi) { return v < lo ? lo : std::min(hi, v); }

} // namespace

std::pair<double, double> laneTimes(const LaneTiming& timing, double fs, double f, double q, double a, double r)
{
    const LaneTiming defaults;
    std::array<double, 12> T{};
    for (std::size_t i = 0; i < T.size(); ++i)
        T[i] = std::isfinite(timing.values[i]) ? timing.values[i] : defaults.values[i];

    if (!std::isfinite(fs) || !(fs > 0.0))
        fs = 48000.0;
    if (!std::isfinite(f))
        f = 1000.0;
    if (!std::isfinite(q))
        q = 1.0;
    if (!std::isfinite(a))
        a = 0.5;
    if (!std::isfinite(r))
        r = 0.5;

    const double fw = f < 1.0 ? 1.0 : std::min(std::max(0.49 * fs, 1.0), f);
    const double s = std::sin(6.283185307179586 * (f < 1.0 ? 1.0 : std::min(0.49 * fs, f)) / fs);
    const double Qt = q < 0.05 ? 219.72245773362198 : std::min(q, 100.0) * 4394.449154672439;
    // Together the constants make this 2000 * Q / (fs * s): about 0.32 ms for Q 1 at 1000 Hz and
    // 48000. A sine near 0 takes the fixed value instead of being divided by.
    const double ring = s > 1e-12 ? (Qt / (fs * s)) / 2.1972245773362196 : 455.11961331341865;
    const double ringPart = (T[1] > 0.0 ? T[1] : 0.0) * ring;
    const double base = std::max(std::max(T[0], 0.0) * 1000.0 / fw, ringPart);

    const double shortestAttack = std::max(T[3], 0.001);
    const double baseAttack = base < shortestAttack ? shortestAttack : std::min(std::max(T[4], shortestAttack), base);
    const double c = baseAttack * (T[2] > 1.0 ? T[2] : 1.0);
    const double shortestRelease = std::max(T[5], 0.001);
    const double baseRelease = c < shortestRelease ? shortestRelease : std::min(std::max(T[6], shortestRelease), c);

    const double o = T[11] > 0.0 ? T[11] : 0.0;
    // A knob at 0.5 gives a factor of 1; with o = 2, a knob at 0 halves the time and one at 1
    // doubles it.
    const double attackFactor = std::exp2((a < 0.0 ? -0.5 : std::min(1.0, a) - 0.5) * o);
    const double releaseFactor = std::exp2(o * (r < 0.0 ? -0.5 : std::min(1.0, r) - 0.5));

    // These limits always contain the range of the base time, so a knob in the middle leaves that
    // time as it is.
    const double attack = limited(baseAttack * attackFactor, std::min(std::max(T[7], 0.001), shortestAttack),
                                  std::max(T[8], std::max(T[4], shortestAttack)));
    const double release = limited(baseRelease * releaseFactor, std::min(std::max(T[9], 0.001), shortestRelease),
                                   std::max(T[10], std::max(T[6], shortestRelease)));
    return {attack, std::max(attack, release)};
}

} // namespace korvane::dynamiceq
