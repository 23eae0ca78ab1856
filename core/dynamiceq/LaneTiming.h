#pragma once

#include <array>
#include <utility>

namespace korvane::dynamiceq {

/** The constants from which a lane's attack and release follow: 0 cycles of the lane frequency
    in the attack, 1 share of the band-pass ring time, 2 release-to-attack ratio, 3/4 shortest and
    longest base attack (ms), 5/6 shortest and longest base release (ms), 7/8 shortest and longest
    attack (ms), 9/10 shortest and longest release (ms), 11 knob range (octaves). */
struct LaneTiming
{
    std::array<double, 12> values{2.5, 0.35, 3.0, 1.0, 300.0, 12.0, 500.0, 0.2, 1000.0, 3.0, 1000.0, 4.0};
};

/** The (attack, release) times in ms of a lane at `frequency` and `q` for the rate and the two
    knobs (0..1, 0.5 neutral): long enough for the cycles and the detector's ring time, clamped,
    and scaled by the knobs over the knob range. A non-finite constant takes its default. */
std::pair<double, double> laneTimes(const LaneTiming& timing, double rate, double frequency, double q,
                                    double attackKnob, double releaseKnob);

} // namespace korvane::dynamiceq
