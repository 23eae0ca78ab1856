#pragma once

#include <array>
#include <cstdint>

namespace korvane::dsp {

/** The shape of a half-band cascade for one factor and rate, as `HalfbandCascade::plan`
    derives it: stage 0 is a long general low-pass, the later stages short half-band filters. */
struct HalfbandPlan
{
    /** S = log2(factor), 1..6. */
    std::int32_t stages = 0;
    /** 2, 4, 8, 16, 32 or 64. */
    std::int32_t factor = 0;
    /** min(0.45351473922902497 x rate, 20000). */
    double passbandHz = 0.0;
    /** A, 16..1024: the taps of each branch of the first stage. */
    std::int32_t firstHalfLength = 0;
    /** rate / 2 - (1.6 / A + 3.01) x rate / A. */
    double cutoffHz = 0.0;
    /** cutoffHz / (2 x rate): the first stage's cutoff as a fraction of its output rate. */
    double cutoff = 0.0;
    /** Taps per stage: stage 0 has 2A, stage k >= 1 has 4 g_k + 3; 0 beyond the last stage. */
    std::array<std::int32_t, 6> taps{};
    /** Per stage 0 or 1: which input phase the decimator runs through its filter. */
    std::array<std::int32_t, 6> phaseFlags{};
    /** The up-and-down round trip in base-rate frames. */
    std::int32_t latency = 0;
    /** The round trip without phase flags, in top-rate samples. */
    std::int32_t roundTrip = 0;
};

} // namespace korvane::dsp
