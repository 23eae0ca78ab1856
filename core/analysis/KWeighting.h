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

} // namespace korvane::analysis
