#pragma once

#include <cstdint>

namespace korvane::analysis {

/**
    The two second-order sections of the BS.1770 K-weighting for one sample
    rate: the high-shelf pre-filter, then the high-pass. Coefficients are
    normalised so that a0 = 1; the design uses only the core's deterministic
    maths, so a rate yields the same coefficients on every machine.
*/
struct KWeighting
{
    /** One second-order section, a0 = 1. */
    struct Section
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    /** Rate in Hz the sections were designed for (a copy of the meter's). */
    double rate = 48000.0;
    /** Channel count of the meter that owns this weighting. */
    std::int32_t channels = 2;
    /** The high-shelf pre-filter. */
    Section shelf;
    /** The high-pass (b0 = 1, b1 = -2, b2 = 1). */
    Section highPass;

    /** Fills both sections for a sample rate fs in Hz (fs > 0). */
    void design(double fs);
};

/** One sample x through both sections (transposed direct form II: shelf states s1, s2, high-pass
    states h1, h2); returns the weighted sample. T is a double, or a vector of doubles whose lanes
    each take the same operations in the same order, so every meter weights to the same bits. */
template <typename T>
inline T kWeightedStep(const KWeighting::Section& sh, const KWeighting::Section& hp, T x, T& s1, T& s2, T& h1, T& h2)
{
    const T y1 = sh.b0 * x + s1;
    s1 = (sh.b1 * x - y1 * sh.a1) + s2;
    s2 = x * sh.b2 - y1 * sh.a2;
    const T y2 = y1 * hp.b0 + h1;
    h1 = (y1 * hp.b1 - y2 * hp.a1) + h2;
    h2 = y1 * hp.b2 - y2 * hp.a2;
    return y2;
}

} // namespace korvane::analysis
